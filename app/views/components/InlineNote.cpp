#include "app/views/components/InlineNote.h"

#include "app/views/components/SymbolIcon.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace velko {

InlineNote::InlineNote(const QString &text, Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_icon(new QLabel(this)), m_text(new QLabel(text, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    refreshIcon();
}

void InlineNote::setText(const QString &text)
{
    m_text->setText(text);
}

QString InlineNote::text() const
{
    return m_text->text();
}

void InlineNote::setKind(Kind kind)
{
    m_kind = kind;
    refreshIcon();
}

QString InlineNote::symbolName(Kind kind)
{
    switch (kind) {
    case Kind::error:
        return QStringLiteral("exclamationmark.circle.fill");
    case Kind::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::success:
        break;
    }
    return QStringLiteral("checkmark.circle.fill");
}

QColor InlineNote::symbolColour(Kind kind)
{
    switch (kind) {
    case Kind::error:
        return QColor(0xE5, 0x39, 0x35);
    case Kind::warning:
        return QColor(0xF5, 0x8F, 0x00);
    case Kind::success:
        break;
    }
    return QColor(0x2E, 0x9E, 0x44);
}

void InlineNote::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_text->setFont(font());
        refreshIcon();
    }
}

void InlineNote::refreshIcon()
{
    const int side = QFontMetrics(font()).height();
    m_icon->setPixmap(symbolIcon(symbolName(m_kind), symbolColour(m_kind), side).pixmap(side, side));
    m_icon->setAccessibleName(symbolName(m_kind));
}

} // namespace velko
