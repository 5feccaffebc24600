#pragma once

// The two sides of a conversation: the agent's message (a header with the
// agent's name and time over indented content) and the person's message (a
// filled bubble on the trailing side).

#include "app/agents/mascot/AgentFace.h"
#include "app/agents/mascot/DropAffectTracker.h"
#include "app/conversations/TranscriptEntry.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace velko {

class AgentAvatar;
struct InlineFileAccess;

class AgentMessageLayout : public QWidget
{
    Q_OBJECT
public:
    // The leading column (avatar or task icon, 28 points) and the 10 points after it.
    static constexpr int indent = 38;
    static constexpr int avatarSize = 28;

    // `face` is the conversation's agent; `isWithHeadAgent` adds the head
    // agent's role to a reply's header when its name lacks it.
    AgentMessageLayout(const QString &agentName, const std::optional<QDateTime> &date, bool isLive, bool isTaskResult,
                       const std::optional<AgentFace> &face, bool isWithHeadAgent, QWidget *parent = nullptr);

    // Where the content goes, under the header and indented.
    QVBoxLayout *content() const { return m_content; }
    void setHeader(const QString &agentName, const std::optional<QDateTime> &date, bool isLive, bool isTaskResult);
    // The mascot's mood; shown only while the reply is live.
    void setAffect(const std::optional<Affect> &affect);
    // The face of the conversation's agent changed.
    void setFace(const std::optional<AgentFace> &face);
    // The name part of the header ("Task result" for a task's result).
    QString nameText() const;
    // What follows the name ("· Chief of Staff · 9:41", "· Ada · 9:41"); may be empty.
    QString suffixText() const;
    // The avatar of the agent; none for a task result (a checklist icon stands there).
    AgentAvatar *avatar() const { return m_avatar; }

    // The header's parts for a reply, and what assistive technologies read.
    struct Header
    {
        QString name;
        QString suffix;
        QString label;       // the whole layout's
        QString headerLabel; // the header line's
    };
    static Header header(const QString &agentName, const std::optional<QDateTime> &date, bool isTaskResult,
                         bool isWithHeadAgent, const QDateTime &now);

private:
    QLabel *m_name = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_taskIcon = nullptr;
    AgentAvatar *m_avatar = nullptr;
    QVBoxLayout *m_content = nullptr;
    bool m_isLive = false;
    bool m_isWithHeadAgent = true;
    std::optional<Affect> m_affect;
};

class UserMessageRow : public QWidget
{
    Q_OBJECT
public:
    // Each attachment is a file view of `files` (its name alone without them).
    UserMessageRow(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                   const std::optional<QDateTime> &date, bool outlined = false, const InlineFileAccess *files = nullptr,
                   QWidget *parent = nullptr);

    QLabel *bubble() const { return m_bubble; }

private:
    QLabel *m_bubble = nullptr;
};

} // namespace velko
