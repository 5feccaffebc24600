#include "app/views/sidebar/ListErrorBanner.h"

#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/sidebar/SidebarSymbols.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace velko {

ListErrorBanner::ListErrorBanner(const AppError &error, std::function<void()> retry, ErrorViewEnvironment environment,
                                 QWidget *parent)
    : QWidget(parent), m_error(error)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 6);
    column->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *symbol = new QLabel(this);
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.55);
    symbol->setPixmap(sidebarSymbolIcon(error.symbolName(), secondary, 14).pixmap(14, 14));
    symbol->setAccessibleName(QString());
    symbol->setAlignment(Qt::AlignTop);
    titleLine->addWidget(symbol, 0, Qt::AlignTop);
    m_title = new QLabel(error.title(), this);
    m_title->setWordWrap(true);
    ScaledFont::apply(m_title, TextStyle::caption, QFont::DemiBold);
    titleLine->addWidget(m_title, 1);
    column->addLayout(titleLine);
    m_message = new QLabel(error.message(), this);
    m_message->setWordWrap(true);
    ScaledFont::apply(m_message, TextStyle::caption);
    column->addWidget(m_message);
    m_actions = new ErrorActionsView(
        error, true,
        [retry = std::move(retry)]() {
            if (retry)
                retry();
        },
        std::move(environment), this);
    ScaledFont::apply(m_actions, TextStyle::caption);
    column->addWidget(m_actions);
    setAutoFillBackground(false);
}

int ListErrorBanner::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

} // namespace velko
