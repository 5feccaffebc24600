#include "app/views/components/AgentStatusLabel.h"

#include "app/views/components/SymbolIcon.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace velko {

AgentStatusLabel::AgentStatusLabel(const AgentInfo::Status &status, QWidget *parent)
    : QWidget(parent), m_status(status), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    refresh();
}

void AgentStatusLabel::setStatus(const AgentInfo::Status &status)
{
    if (status == m_status)
        return;
    m_status = status;
    refresh();
}

QString AgentStatusLabel::text() const
{
    return m_text->text();
}

void AgentStatusLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        m_text->setFont(font());
        refresh();
    }
}

void AgentStatusLabel::refresh()
{
    const std::optional<QString> word = agentStatusWord(m_status);
    switch (m_status.kind()) {
    case AgentInfo::Status::Kind::inactive:
        m_symbol = QStringLiteral("minus.circle");
        break;
    case AgentInfo::Status::Kind::suspended:
        m_symbol = QStringLiteral("pause.circle");
        break;
    case AgentInfo::Status::Kind::terminated:
        m_symbol = QStringLiteral("xmark.circle");
        break;
    case AgentInfo::Status::Kind::deposed:
        m_symbol = QStringLiteral("arrow.triangle.2.circlepath.circle");
        break;
    default:
        m_symbol.clear();
        break;
    }
    if (!word) {
        m_symbol.clear();
        m_text->clear();
        setVisible(false);
        return;
    }
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const int side = QFontMetrics(font()).height();
    m_icon->setPixmap(symbolIcon(m_symbol, secondary, side).pixmap(side, side));
    m_text->setText(*word);
    setAccessibleName(*word);
    setVisible(true);
}

} // namespace velko
