#include "app/views/conversation/ConversationSymbolLabel.h"

#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/SymbolIcon.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace velko {

QColor conversationSecondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

void useConversationSecondaryColour(QWidget *text, const QWidget *from)
{
    const QColor colour = conversationSecondaryColour(from);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    text->setPalette(palette);
}

QLabel *conversationTextLabel(QWidget *parent, TextStyle style, bool secondary)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ScaledFont::apply(label, style);
    if (secondary)
        useConversationSecondaryColour(label, parent);
    return label;
}

ConversationSymbolLabel::ConversationSymbolLabel(const QString &symbol, const QString &text, TextStyle style,
                                                 bool secondary, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_secondary(secondary), m_icon(new QLabel(this)),
      m_text(new QLabel(text, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    ScaledFont::apply(m_text, style);
    hideFromAccessibility(m_icon);
    if (m_secondary)
        useConversationSecondaryColour(m_text, this);
    refreshIcon();
}

void ConversationSymbolLabel::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    refreshIcon();
}

void ConversationSymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
}

QString ConversationSymbolLabel::text() const
{
    return m_text->text();
}

void ConversationSymbolLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void ConversationSymbolLabel::refreshIcon()
{
    const int size = QFontMetrics(m_text->font()).height();
    const QColor colour = m_secondary ? conversationSecondaryColour(this) : palette().color(QPalette::WindowText);
    m_icon->setPixmap(symbolIcon(m_symbol, colour, size).pixmap(size, size));
    m_icon->setFixedSize(size, size);
}

} // namespace velko
