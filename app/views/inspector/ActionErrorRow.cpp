#include "app/views/inspector/ActionErrorRow.h"

#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/LoadStateRows.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

ActionErrorRow::ActionErrorRow(const AppError &error, std::function<void()> retry, std::function<void()> dismiss,
                               ErrorViewEnvironment environment, QWidget *parent, bool isInSettings)
    : QWidget(parent), m_error(errorShownIn(error, isInSettings))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->addWidget(
        inspectorSymbolTitle(m_error.symbolName(), m_error.title(), TextStyle::callout, QFont::DemiBold, this), 1);
    if (dismiss) {
        m_dismiss = new QToolButton(this);
        m_dismiss->setText(QStringLiteral("✕"));
        m_dismiss->setAutoRaise(true);
        m_dismiss->setMinimumSize(28, 28);
        //: Button
        m_dismiss->setToolTip(tr("Dismiss"));
        m_dismiss->setAccessibleName(tr("Dismiss"));
        connect(m_dismiss, &QToolButton::clicked, this, [dismiss]() { dismiss(); });
        top->addWidget(m_dismiss, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    column->addWidget(errorMessageText(m_error, TextStyle::caption, this));
    m_actions = new ErrorActionsView(m_error, true, std::move(retry), std::move(environment), this);
    column->addWidget(m_actions);
}

} // namespace velko
