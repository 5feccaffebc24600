#pragma once

// The composer's message field: a plain-text editor that grows from one line
// to `maxLines` and then scrolls. Return sends (onSubmit), Shift-, Ctrl- or
// Alt-Return breaks the line; a leading "@" offers the agents' names and a
// leading "/" the composer's commands in a floating list (MentionCompletionController)
// that Up, Down, Return and Escape drive; Tab moves the focus on. While an
// input method composes, no list opens. A paste is first offered to the
// composer as attachments, else only its plain text is inserted. Drops are
// left to the composer around the field.
//
// The field edits its own text and reports the person's edits with
// draftEdited(); text set by the host (setDraft) never opens a list and is
// not reported back. Main thread only.

#include "app/conversations/ComposerCommandQuery.h"
#include "app/views/composer/ComposerCommand.h"
#include "app/views/composer/ComposerCompletion.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace velko {

class MentionCompletionController;

class ComposerTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ComposerTextView(QWidget *parent = nullptr);
    ~ComposerTextView() override;

    // --- Inputs -----------------------------------------------------------------
    std::function<void()> onSubmit;
    std::function<void(ComposerCommandID)> onCommand;
    // Ctrl+F in the field: the field has no find bar of its own, so it asks
    // the window to find conversations.
    std::function<void()> onFind;
    // Offered every paste first; true when the host took it as attachments.
    std::function<bool(const QMimeData *)> pasteAttachments;

    void setMaxLines(int lines);
    // The least height while the field is empty (a placeholder of two lines).
    void setEmptyHeight(int height);
    int maxLines() const { return m_maxLines; }
    // The commands "/" offers, in order; a change refreshes a shown list.
    void setCommands(const QList<ComposerCommand> &commands);
    const QList<ComposerCommand> &commands() const { return m_commands; }
    // What the commands act on; a change closes the command list.
    void setCommandContext(const QObject *context);
    // The names "@" offers, and further names a mention may route to.
    void setMentionNames(const QStringList &names);
    const QStringList &mentionNames() const { return m_mentionNames; }
    void setMentionRoutingNames(const QStringList &names) { m_mentionRoutingNames = names; }
    // Replaces the text from the host: caret at the end, both lists closed
    // and the query in the new text remembered as dismissed. Nothing when equal.
    void setDraft(const QString &text);

    // --- Completion ---------------------------------------------------------------
    bool hasMarkedText() const { return !m_preedit.isEmpty(); }
    std::optional<ComposerTextRange> mentionRange() const;
    QStringList mentionCandidates() const;
    std::optional<QString> commandText() const;
    QList<ComposerCommand> commandCandidates() const;
    void updateMentionCompletion(bool force);
    void updateCommandCompletion(bool force);
    void dismissMentionCompletion();
    void dismissCommandCompletion();
    // A list closed by a click elsewhere: its query stays closed until the text changes.
    void rememberDismissal(ComposerCompletionKind kind);
    void chooseMention(const QString &name);
    void chooseCommand(const QString &title);
    bool isMentionListShown() const;
    bool isCommandListShown() const;
    // The list of that kind, made on first use.
    MentionCompletionController &completion(ComposerCompletionKind kind);

    // The widget the lists open above (the composer's panel); the field itself when none.
    void setCompletionAnchor(QWidget *anchor) { m_completionAnchor = anchor; }
    QWidget *completionAnchor() const
    {
        return m_completionAnchor ? m_completionAnchor.data() : const_cast<ComposerTextView *>(this);
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height for the current text: one line up to maxLines, plus the insets.
    int preferredHeight() const;

signals:
    // The person changed the text (typing, paste, completion, undo).
    void draftEdited(const QString &text);
    void focusChanged(bool focused);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void textDidChange();
    void scheduleCompletionRefresh();
    void refreshShownCompletions();
    void refreshHeight();
    void handleReturn(Qt::KeyboardModifiers modifiers);
    bool isFocusedEditor() const;
    void replaceRange(const ComposerTextRange &range, const QString &replacement);

    QPointer<QWidget> m_completionAnchor;
    int m_maxLines = 10;
    int m_emptyHeight = 0;
    QList<ComposerCommand> m_commands;
    QPointer<const QObject> m_commandContext;
    const QObject *m_commandContextRaw = nullptr;
    QStringList m_mentionNames;
    QStringList m_mentionRoutingNames;
    std::optional<QString> m_dismissedCommand;
    std::optional<QString> m_dismissedMention;
    std::unique_ptr<MentionCompletionController> m_commandCompletion;
    std::unique_ptr<MentionCompletionController> m_mentionCompletion;
    QString m_preedit;
    bool m_settingDraft = false;
    bool m_refreshScheduled = false;
    int m_lastHeight = -1;
};

} // namespace velko
