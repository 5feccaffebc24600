#include "app/views/conversation/ActionBanner.h"

#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ErrorExplanationButton.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

QString ActionBanner::dismissTitle()
{
    //: Button
    return QCoreApplication::translate("ActionBanner", "Dismiss");
}

QString ActionBanner::announcement(const AppError &error)
{
    return error.title() + QStringLiteral(". ") + error.message();
}

ActionBanner::ActionBanner(const AppError &error, std::function<void()> retry, std::function<void()> dismiss,
                           ErrorViewEnvironment environment, AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_error(error), m_title(new QLabel(error.title(), this)),
      m_message(new QLabel(error.message(), this)), m_dismiss(new QToolButton(this)), m_actions(nullptr)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *symbol = new QLabel(this);
    const int size = QFontMetrics(ScaledFont::font(TextStyle::callout, 1)).height();
    symbol->setPixmap(symbolIcon(error.symbolName(), palette().color(QPalette::WindowText), size).pixmap(size, size));
    hideFromAccessibility(symbol);
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    ScaledFont::apply(m_title, TextStyle::callout, QFont::DemiBold);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setToolTip(error.message());
    ScaledFont::apply(m_message, TextStyle::callout);
    {
        useConversationSecondaryColour(m_message, this);
        // Two lines at most: the tooltip holds the rest.
        m_message->setMaximumHeight(QFontMetrics(m_message->font()).lineSpacing() * 2 + 2);
    }
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    row->addWidget(new ErrorExplanationButton(error, this), 0, Qt::AlignTop);

    m_dismiss->setIcon(symbolIcon(QStringLiteral("xmark"), palette().color(QPalette::WindowText), 12));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setMinimumSize(28, 28);
    m_dismiss->setToolTip(dismissTitle());
    m_dismiss->setAccessibleName(dismissTitle());
    connect(m_dismiss, &QToolButton::clicked, this, [dismiss = std::move(dismiss)]() {
        if (dismiss)
            dismiss();
    });
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    column->addLayout(row);

    m_actions = new ErrorActionsView(error, /*wraps=*/true, std::move(retry), std::move(environment), this);
    column->addWidget(m_actions, 0, Qt::AlignLeft);

    if (announcer)
        announcer->announce(announcement(error), AccessibilityAnnouncer::Priority::normal);
}

} // namespace velko
