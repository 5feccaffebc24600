#include "app/views/signin/SignInErrorLabel.h"

#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/signin/SignInSupport.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace velko {

SignInErrorLabel::SignInErrorLabel(const AppError &error, AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_error(error), m_announcer(announcer)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *label = new QWidget(this);
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(label);
    icon->setPixmap(symbolIcon(error.symbolName(), QColor(0xD7, 0x26, 0x2E), 16).pixmap(16, 16));
    icon->setAlignment(Qt::AlignTop);
    hideFromAccessibility(icon);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = signInText(error.title(), TextStyle::callout, label, QFont::DemiBold);
    m_title->setWordWrap(true);
    useErrorColour(m_title);
    m_message = signInText(error.message(), TextStyle::callout, label);
    m_message->setWordWrap(true);
    useSecondaryColour(m_message);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);
    // One element for screen readers: the title and the message together.
    label->setAccessibleName(errorAnnouncement(error));
    hideFromAccessibility(m_title);
    hideFromAccessibility(m_message);
    column->addWidget(label);

    auto *copy = new CopyDetailsButton(error, announcer, this);
    copy->setFont(ScaledFont::font(TextStyle::footnote, 1.0));
    ScaledFont::apply(copy, TextStyle::footnote);
    column->addWidget(copy, 0, Qt::AlignLeft);
}

QString SignInErrorLabel::titleText() const
{
    return m_title->text();
}

QString SignInErrorLabel::messageText() const
{
    return m_message->text();
}

void SignInErrorLabel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_inView)
        return;
    m_inView = true;
    announceError(m_announcer, m_error);
}

void SignInErrorLabel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!isVisible())
        m_inView = false;
}

} // namespace velko
