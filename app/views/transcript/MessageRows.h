#pragma once

// The two sides of a conversation: the agent's message (a header with the
// agent's name and time over indented content) and the person's message (a
// filled bubble on the trailing side).

#include "app/conversations/TranscriptEntry.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace velko {

class AgentMessageLayout : public QWidget
{
    Q_OBJECT
public:
    static constexpr int indent = 38;

    AgentMessageLayout(const QString &agentName, const std::optional<QDateTime> &date, bool isLive, bool isTaskResult,
                       QWidget *parent = nullptr);

    // Where the content goes, under the header and indented.
    QVBoxLayout *content() const { return m_content; }
    void setHeader(const QString &agentName, const std::optional<QDateTime> &date, bool isLive, bool isTaskResult);
    QString nameText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_name = nullptr;
    QLabel *m_time = nullptr;
    QVBoxLayout *m_content = nullptr;
    QString m_agentName;
    bool m_isLive = false;
};

class UserMessageRow : public QWidget
{
    Q_OBJECT
public:
    UserMessageRow(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                   const std::optional<QDateTime> &date, bool outlined = false, QWidget *parent = nullptr);

    QLabel *bubble() const { return m_bubble; }

private:
    QLabel *m_bubble = nullptr;
};

} // namespace velko
