#include "app/views/transcript/MessageRows.h"

#include "app/agents/MentionRouting.h"
#include "app/foundation/text/DateText.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/components/mascot/AgentAvatar.h"
#include "app/views/transcript/InlineFileView.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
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
                                       bool isTaskResult, const std::optional<AgentFace> &face, bool isWithHeadAgent,
                                       QWidget *parent)
    : QWidget(parent), m_isWithHeadAgent(isWithHeadAgent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(indent - avatarSize);
    if (isTaskResult) {
        // A task another agent ran: a checklist on a faint disc instead of a face.
        m_taskIcon = new QLabel(this);
        m_taskIcon->setFixedSize(avatarSize, avatarSize);
        QPixmap disc(QSize(avatarSize, avatarSize) * devicePixelRatioF());
        disc.setDevicePixelRatio(devicePixelRatioF());
        disc.fill(Qt::transparent);
        {
            QPainter painter(&disc);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(0.06);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(QRectF(0, 0, avatarSize, avatarSize));
            painter.drawPixmap(QRectF(7, 7, 14, 14).toRect(),
                               symbolIcon(QStringLiteral("checklist"), transcript::secondaryColour(this), 14)
                                   .pixmap(QSize(14, 14), devicePixelRatioF()));
        }
        m_taskIcon->setPixmap(disc);
        hideFromAccessibility(m_taskIcon);
        row->addWidget(m_taskIcon, 0, Qt::AlignTop);
    } else {
        m_avatar = new AgentAvatar(face, avatarSize, this);
        row->addWidget(m_avatar, 0, Qt::AlignTop);
    }
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    m_name = transcript::label(QString(), int(TextStyle::caption));
    m_name->setWordWrap(false);
    ScaledFont::apply(m_name, TextStyle::caption, QFont::DemiBold);
    m_time = transcript::label(QString(), int(TextStyle::caption), true);
    m_time->setWordWrap(false);
    header->addWidget(m_name);
    header->addWidget(m_time);
    header->addStretch(1);
    column->addLayout(header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(8);
    column->addLayout(m_content);
    row->addLayout(column, 1);
    setHeader(agentName, date, isLive, isTaskResult);
}

AgentMessageLayout::Header AgentMessageLayout::header(const QString &agentName, const std::optional<QDateTime> &date,
                                                      bool isTaskResult, bool isWithHeadAgent, const QDateTime &now)
{
    Header out;
    const std::optional<QString> time =
        date ? std::optional<QString>(messageHeaderTime(*date, now, Calendar::current())) : std::nullopt;
    const QString dot = QStringLiteral("· ");
    if (isTaskResult) {
        //: Header of a reply that came from a task another agent ran, instead of the agent's name
        out.name = QCoreApplication::translate("TranscriptView", "Task result");
        QStringList pieces;
        if (!agentName.isEmpty())
            pieces.append(dot + agentName);
        if (time)
            pieces.append(dot + *time);
        out.suffix = pieces.join(QLatin1Char(' '));
        out.label = agentName.isEmpty()
                        ? out.name
                        //: Spoken header of a task's result; the argument is the agent that gave it
                        : QCoreApplication::translate("TranscriptView", "Task result from %1").arg(agentName);
        out.headerLabel = time ? out.label + QStringLiteral(", ") + *time : out.label;
        return out;
    }
    out.name = agentName;
    out.label = agentName;
    if (!isWithHeadAgent || nameCarriesHeadAgentTitle(agentName)) {
        out.suffix = time ? dot + *time : QString();
    } else {
        //: Message header role after the agent name
        const QString role = QCoreApplication::translate("TranscriptView", "Chief of Staff");
        out.suffix = time ? dot + role + QStringLiteral(" · ") + *time : dot + role;
    }
    // The suffix without its leading dot, its middle dots read as pauses.
    QString spoken = out.suffix;
    while (spoken.startsWith(QChar(0x00B7)) || spoken.startsWith(QLatin1Char(' ')))
        spoken.remove(0, 1);
    while (spoken.endsWith(QChar(0x00B7)) || spoken.endsWith(QLatin1Char(' ')))
        spoken.chop(1);
    out.headerLabel = spoken.isEmpty() ? out.name
                                       : out.name + QStringLiteral(", ")
                                             + spoken.replace(QStringLiteral(" · "), QStringLiteral(", "));
    return out;
}

void AgentMessageLayout::setHeader(const QString &agentName, const std::optional<QDateTime> &date, bool isLive,
                                   bool isTaskResult)
{
    m_isLive = isLive;
    const Header parts = header(agentName, date, isTaskResult, m_isWithHeadAgent, QDateTime::currentDateTime());
    m_name->setText(parts.name);
    m_time->setText(parts.suffix);
    m_time->setVisible(!parts.suffix.isEmpty());
    m_name->setAccessibleName(parts.headerLabel);
    setAccessibleName(parts.label);
    if (m_avatar) {
        m_avatar->setActive(isLive);
        m_avatar->setAffect(isLive ? m_affect : std::nullopt);
    }
}

void AgentMessageLayout::setAffect(const std::optional<Affect> &affect)
{
    m_affect = affect;
    if (m_avatar)
        m_avatar->setAffect(m_isLive ? affect : std::nullopt);
}

void AgentMessageLayout::setFace(const std::optional<AgentFace> &face)
{
    if (m_avatar)
        m_avatar->setFace(face);
}

QString AgentMessageLayout::nameText() const
{
    return m_name->text();
}

QString AgentMessageLayout::suffixText() const
{
    return m_time->text();
}

UserMessageRow::UserMessageRow(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                               const std::optional<QDateTime> &date, bool outlined, const InlineFileAccess *files,
                               QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto &attachment : attachments) {
        QWidget *file = files ? static_cast<QWidget *>(files->make(attachment.id, attachment.filename))
                              : transcript::iconLabel(QStringLiteral("doc"), attachment.filename,
                                                      int(TextStyle::callout), transcript::secondaryColour(this));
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
