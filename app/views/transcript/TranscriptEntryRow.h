#pragma once

// One saved entry of the transcript, drawn by its role: the person's message
// (with a question the agent asked before it), an agent's reply (questions,
// Markdown, end notes, agent details and "Try Again"), a tool's output, or a
// centred system line. Under a message whose run ended without a reply
// stands that run's end note.

#include "app/views/transcript/TranscriptRow.h"

class QVBoxLayout;
class QToolButton;

namespace velko {

class AgentMessageLayout;
class MarkdownTextView;
class ReactionBar;

class TranscriptEntryRow : public TranscriptRow
{
    Q_OBJECT
public:
    TranscriptEntryRow(TranscriptRowContext &context, QWidget *parent = nullptr);

    void bind(const TranscriptItem &item) override;
    const TranscriptItem &item() const { return m_item; }

    // The reply's Markdown view (made once, kept across rebinding); null for other roles.
    MarkdownTextView *replyText() const { return m_replyShown ? m_reply : nullptr; }
    QToolButton *tryAgainButton() const { return m_tryAgain; }
    // The thumbs under the reply, when the person's reactions apply to it.
    ReactionBar *reactionBar() const { return m_reactionBar; }
    // The commands of the reply's context menu.
    QList<QAction *> messageMenuItems(QObject *parent);
    // The files shown under a reply: those its tool calls made, in order and
    // once each, except those whose id its text already holds.
    static QStringList inlineFileIds(const TranscriptEntry &entry);

private:
    void clearBody();
    void buildAssistant(const TranscriptEntry &entry);
    void buildUser(const TranscriptEntry &entry);
    void buildToolResult(const TranscriptEntry &entry);
    void buildSystem(const TranscriptEntry &entry);
    std::function<void(bool)> disclosureToggle(const QString &which);
    bool isExpanded(const QString &which) const;
    // A saved reply of a run, neither local nor ended: the person may react to it.
    bool reactionsApply() const;

    TranscriptItem m_item;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    MarkdownTextView *m_reply = nullptr;
    bool m_replyShown = false;
    QToolButton *m_tryAgain = nullptr;
    ReactionBar *m_reactionBar = nullptr;
};

} // namespace velko
