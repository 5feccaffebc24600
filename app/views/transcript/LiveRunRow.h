#pragma once

// The row of the run that is streaming: the reply as it arrives, the run's
// status line (or its decision card while it waits for the person), a note
// when the conversation ended under a running run, and the live reasoning
// when agent details are shown. The streamed text is read only by the text
// views, which follow the live text themselves: a published chunk touches
// the reply's tail, not the rest of the row.

#include "app/conversations/LiveRun.h"
#include "app/views/transcript/TranscriptRow.h"

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace velko {

class AgentMessageLayout;
class DecisionCard;
class MarkdownTextView;
class TranscriptDisclosure;

// One line: an icon or spinner and the run's status in words.
class RunStatusLine : public QWidget
{
    Q_OBJECT
public:
    RunStatusLine(const LiveRun &run, const QString &agentName, bool isFinishing, QWidget *parent = nullptr);

    static QString statusText(const LiveRun &run, const QString &agentName, bool isFinishing);
    QString text() const;

private:
    QString m_text;
};

class LiveRunRow : public TranscriptRow
{
    Q_OBJECT
public:
    LiveRunRow(TranscriptRowContext &context, QWidget *parent = nullptr);

    void bind(const TranscriptItem &item) override;

    MarkdownTextView *contentView() const { return m_content; }
    DecisionCard *decisionCard() const { return m_card; }
    RunStatusLine *statusLine() const { return m_status; }

private:
    struct Shown
    {
        LiveRun run;
        bool isFinishing = false;
        bool isEnded = false;
        bool canCancel = false;
        bool canWrite = false;
        bool canDecide = false;
        bool hasRecovery = false;
        qsizetype options = 0;
        bool operator==(const Shown &) const = default;
    };
    void followContent();
    void followThinking();
    void rebuildStatus(const Shown &shown);

    AgentMessageLayout *m_layout = nullptr;
    MarkdownTextView *m_content = nullptr;
    QWidget *m_statusBlock = nullptr;
    DecisionCard *m_card = nullptr;
    RunStatusLine *m_status = nullptr;
    TranscriptDisclosure *m_reasoning = nullptr;
    QString m_shownContent;
    std::optional<Shown> m_shown;
    QString m_runId;
};

} // namespace velko
