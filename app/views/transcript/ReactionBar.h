#pragma once

// The person's thumbs under an agent reply: "Good reply" and "Bad reply",
// the latter opening a popover that asks what was wrong, the line that
// reports a failed write or a failed read of the stored reactions, and the
// same two choices as items of the reply's context menu. Everything they
// show and every request belongs to the conversation's ConversationReactions;
// the bar keeps only whether the popover is open and its text.
//
//   auto *bar = new ReactionBar(model->reactions(), entry.id, entry.runId, announcer, parent);
//   for (QAction *item : reactionMenuItems(model->reactions(), entry.id, entry.runId, menu)) …

#include "app/foundation/service/AppError.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;

namespace velko {

class AccessibilityAnnouncer;
class ConversationReactions;

// A failed reaction write or read: the title with the error's symbol, an
// optional close button, the error's message and an optional "Try Again".
class ReactionErrorLine : public QWidget
{
    Q_OBJECT
public:
    ReactionErrorLine(const AppError &error, std::optional<QString> title, std::function<void()> retry,
                      std::function<void()> dismiss, AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);

    const AppError &error() const { return m_error; }
    QString titleText() const;
    QPushButton *retryButton() const { return m_retry; }
    QToolButton *dismissButton() const { return m_dismiss; }

private:
    AppError m_error;
    QLabel *m_title = nullptr;
    QPushButton *m_retry = nullptr;
    QToolButton *m_dismiss = nullptr;
};

// The popover that asks why a reply was bad.
class ReactionReasonPopover : public QFrame
{
    Q_OBJECT
public:
    static constexpr int reasonLimit = 2000;

    ReactionReasonPopover(std::shared_ptr<ConversationReactions> reactions, QString messageId, QString runId,
                          QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *skipButton() const { return m_skip; }
    QString counterText() const;
    // Sends the trimmed reason when there is one and no write is in flight; true when it did.
    bool send();
    // Number of user-perceived characters (grapheme clusters) of a text.
    static int characterCount(const QString &text);
    // The first `limit` user-perceived characters of a text.
    static QString leadingCharacters(const QString &text, int limit);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void limitReason();

    std::shared_ptr<ConversationReactions> m_reactions;
    QString m_messageId;
    QString m_runId;
    QPlainTextEdit *m_field = nullptr;
    QLabel *m_counter = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_send = nullptr;
    bool m_limiting = false;
};

class ReactionBar : public QWidget
{
    Q_OBJECT
public:
    ReactionBar(std::shared_ptr<ConversationReactions> reactions, QString messageId, QString runId,
                AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);
    ~ReactionBar() override;

    // Told whenever the bar's height may have changed (a failure line came or went).
    std::function<void()> onLayoutChanged;
    // Puts a control of the reply (its "Try Again") at the end of the thumbs' row.
    void addTrailing(QWidget *widget);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    // The read-only mark of a stored reaction, for a person who may not react.
    QLabel *storedMark() const { return m_mark; }
    ReactionErrorLine *errorLine() const { return m_errorLine; }
    ReactionReasonPopover *popover() const { return m_popover; }
    bool asksReason() const { return m_popover && m_popover->isVisible(); }

    static QString goodReplyText();
    static QString badReplyText();

private:
    void refresh();
    void clicked(bool up);
    void openReason();

    std::shared_ptr<ConversationReactions> m_reactions;
    QString m_messageId;
    QString m_runId;
    AccessibilityAnnouncer *m_announcer = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    QLabel *m_mark = nullptr;
    QProgressBar *m_spinner = nullptr;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_lineHost = nullptr;
    ReactionErrorLine *m_errorLine = nullptr;
    // What the failure line shows: "a<id>" for a write failure, "l<id>" for a load failure.
    QString m_lineKey;
    std::optional<bool> m_shows;
    bool m_hasTrailing = false;
    QPointer<ReactionReasonPopover> m_popover;
};

// The reply's context menu items: a divider, "Good Reply" (or "Remove Good
// Reply") and "Bad Reply" (or "Remove Bad Reply"); the latter does not ask
// for a reason.
QList<QAction *> reactionMenuItems(const std::shared_ptr<ConversationReactions> &reactions, const QString &messageId,
                                   const QString &runId, QObject *parent);

} // namespace velko
