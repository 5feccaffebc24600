#include "app/views/transcript/MessageRows.h"

#include "app/foundation/text/DateText.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

// The person's words in a rounded bubble: filled for a sent message,
// outlined for one still on its way.
class TranscriptBubbleLabel : public QLabel
{
public:
    TranscriptBubbleLabel(const QString &text, bool outlined, QWidget *parent)
        : QLabel(text, parent), m_outlined(outlined)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContentsMargins(13, 9, 13, 9);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // As wide as the longest line wants; the row narrows it, and it wraps, when space is short.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const QRect natural = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text());
        const int width = natural.width() + margins.left() + margins.right() + 2;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {60, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath path;
            const qreal r = 16, small = 4;
            path.moveTo(box.left() + r, box.top());
            path.lineTo(box.right() - r, box.top());
            path.quadTo(box.right(), box.top(), box.right(), box.top() + r);
            path.lineTo(box.right(), box.bottom() - small);
            path.quadTo(box.right(), box.bottom(), box.right() - small, box.bottom());
            path.lineTo(box.left() + r, box.bottom());
            path.quadTo(box.left(), box.bottom(), box.left(), box.bottom() - r);
            path.lineTo(box.left(), box.top() + r);
            path.quadTo(box.left(), box.top(), box.left() + r, box.top());
            QColor ink = palette().color(QPalette::WindowText);
            if (m_outlined) {
                ink.setAlphaF(0.25);
                painter.setPen(QPen(ink, 1));
                painter.drawPath(path);
            } else {
                ink.setAlphaF(0.08);
                painter.fillPath(path, ink);
            }
        }
        QLabel::paintEvent(event);
    }

private:
    bool m_outlined;
};

} // namespace

AgentMessageLayout::AgentMessageLayout(const QString &agentName, const std::optional<QDateTime> &date, bool isLive,
                                       bool isTaskResult, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(indent, 0, 0, 0);
    header->setSpacing(8);
    m_name = transcript::label(QString(), int(TextStyle::subheadline));
    m_name->setWordWrap(false);
    ScaledFont::apply(m_name, TextStyle::subheadline, QFont::DemiBold);
    m_time = transcript::label(QString(), int(TextStyle::caption), true);
    m_time->setWordWrap(false);
    header->addWidget(m_name);
    header->addWidget(m_time);
    header->addStretch(1);
    column->addLayout(header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(indent, 0, 0, 0);
    m_content->setSpacing(8);
    column->addLayout(m_content);
    setHeader(agentName, date, isLive, isTaskResult);
}

void AgentMessageLayout::setHeader(const QString &agentName, const std::optional<QDateTime> &date, bool isLive,
                                   bool isTaskResult)
{
    m_agentName = agentName;
    m_isLive = isLive;
    QString name = agentName;
    if (isTaskResult)
        //: Header of a task's result in the transcript; the argument is the agent's name
        name = agentName.isEmpty() ? QCoreApplication::translate("TranscriptView", "Task result")
                                   : QCoreApplication::translate("TranscriptView", "%1 · Task result").arg(agentName);
    m_name->setText(name);
    m_time->setText(date ? messageHeaderTime(*date, QDateTime::currentDateTime(), Calendar::current()) : QString());
    m_time->setVisible(date.has_value());
    update();
}

QString AgentMessageLayout::nameText() const
{
    return m_name->text();
}

void AgentMessageLayout::paintEvent(QPaintEvent *)
{
    // The agent's mark: a filled circle with the first letter of its name.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF mark(0, 0, 26, 26);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(m_isLive ? 0.9 : 0.7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(mark);
    painter.setPen(palette().color(QPalette::HighlightedText));
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(mark, Qt::AlignCenter, m_agentName.left(1).toUpper());
}

UserMessageRow::UserMessageRow(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                               const std::optional<QDateTime> &date, bool outlined, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto &attachment : attachments) {
        auto *file = transcript::iconLabel(QStringLiteral("doc"), attachment.filename, int(TextStyle::callout),
                                           transcript::secondaryColour(this));
        auto *line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(file);
        column->addLayout(line);
    }
    if (!text.isEmpty()) {
        m_bubble = new TranscriptBubbleLabel(text, outlined, this);
        ScaledFont::apply(m_bubble, TextStyle::body);
        //: Spoken label of the person's own message
        m_bubble->setAccessibleName(QCoreApplication::translate("TranscriptView", "You: %1").arg(text));
        auto *line = new QHBoxLayout;
        line->setContentsMargins(80, 0, 0, 0);
        line->addStretch(1);
        line->addWidget(m_bubble, 0);
        column->addLayout(line);
    }
    if (date) {
        auto *time = transcript::label(messageHeaderTime(*date, QDateTime::currentDateTime(), Calendar::current()),
                                       int(TextStyle::caption), true);
        time->setAlignment(Qt::AlignRight);
        column->addWidget(time);
    }
}

} // namespace velko
