#pragma once

// The transcript's rows other than saved entries and the live run: the note
// of a finishing run, how the last run ended ("Send Again"), unsent messages,
// kept answers, receipts of decisions and rules, and errors with their
// recovery (the reload failure, the follow-up queue's storage).

#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>

#include <QtWidgets/QDialog>
class QLabel;
class QTimer;
class QPushButton;
class QToolButton;

namespace velko {

class ActivityDecisionCards;
class ErrorActionsView;
class UserMessageRow;

// "Finishing…" while the transcript is reconciled after a run.
class FinishingNoteRow : public TranscriptRow
{
    Q_OBJECT
public:
    FinishingNoteRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;
};

// How the last run ended when it did not simply complete, with "Send Again"
// and "Copy Details".
class RunOutcomeRow : public TranscriptRow
{
    Q_OBJECT
public:
    RunOutcomeRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;

    QPushButton *sendAgainButton() const { return m_sendAgain; }
    // The symbol and help line of an outcome.
    static QString symbolName(const RunOutcome &outcome);
    static std::optional<QString> helpLine(const RunOutcome &outcome);

private:
    QWidget *m_body = nullptr;
    QPushButton *m_sendAgain = nullptr;
};

// A message the platform has not accepted yet, with its delivery state.
class OutboxRow : public TranscriptRow
{
    Q_OBJECT
public:
    OutboxRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;

    QString statusText() const;
    QList<QPushButton *> buttons() const;

    static QString sendingText();
    static QString waitingText();
    // "Retrying in 5 sec": the countdown to an automatic retry at `at`, as of `now`.
    static QString retryingText(const QDateTime &at, const QDateTime &now);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void tick();

    QWidget *m_body = nullptr;
    QLabel *m_status = nullptr;
    QString m_text;
    // The countdown of a retrying message, redrawn every second.
    QTimer *m_countdown = nullptr;
    QDateTime m_retryAt;
};

// An answer kept aside because its decision failed: "Copy" and "Restore Draft".
class RecoveredDecisionAnswerRow : public TranscriptRow
{
    Q_OBJECT
public:
    RecoveredDecisionAnswerRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_body = nullptr;
};

// A receipt of a decision whose outcome is unknown, or of an always-allow rule.
class TranscriptReceiptRow : public TranscriptRow
{
    Q_OBJECT
public:
    TranscriptReceiptRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;

    QString headingText() const { return m_heading; }
    QString outcomeText() const { return m_outcomeText; }
    // The close button; only a receipt that is final has one.
    QToolButton *closeButton() const { return m_close; }
    // The recovery offered under an unconfirmed decision, unless the banner offers it already.
    ErrorActionsView *errorActions() const { return m_actions; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void bindRule(const ApprovalRuleReceipt &receipt);
    void bindDecision(const DecisionRecoveryReceipt &receipt);

    QWidget *m_body = nullptr;
    QString m_heading;
    QString m_outcomeText;
    QToolButton *m_close = nullptr;
    ErrorActionsView *m_actions = nullptr;
};

// One queued follow-up, drawn by the conversation window's row for it.
class QueuedFollowUpTranscriptRow : public TranscriptRow
{
    Q_OBJECT
public:
    QueuedFollowUpTranscriptRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;
    QWidget *content() const { return m_content; }

private:
    QUuid m_id;
    QWidget *m_content = nullptr;
};

// "Show Queue Backup in File Manager": the file the queue's recovery kept.
class QueueBackupRow : public TranscriptRow
{
    Q_OBJECT
public:
    QueueBackupRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;
    QPushButton *button() const { return m_button; }
    static QString buttonTitle();

private:
    QPushButton *m_button = nullptr;
    QString m_path;
};

// The cards of the conversation's tasks and missions that wait for the person.
class ActivityDecisionCardsRow : public TranscriptRow
{
    Q_OBJECT
public:
    ActivityDecisionCardsRow(TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;

    ActivityDecisionCards *cards() const { return m_cards; }

private:
    ActivityDecisionCards *m_cards = nullptr;
};

// An error with its recovery actions: the reload failure at the end of the
// column, and the follow-up queue's storage failure.
class InlineErrorRow : public TranscriptRow
{
    Q_OBJECT
public:
    InlineErrorRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent = nullptr);
    void bind(const TranscriptItem &item) override;

    ErrorActionsView *actions() const { return m_actions; }
    // The queue's recovery form, while it shows: "Try Again" and "Keep Backup and Start New Queue…".
    QPushButton *readAgainButton() const { return m_readAgain; }
    QPushButton *keepBackupButton() const { return m_keepBackup; }
    // "Start a New Message Queue?", while it asks.
    QDialog *confirmation() const { return m_confirmation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void bindQueueRecoveryForm(const AppError &error);
    void confirmBackup(const AppError &error);

    QWidget *m_body = nullptr;
    ErrorActionsView *m_actions = nullptr;
    QPushButton *m_readAgain = nullptr;
    QPushButton *m_keepBackup = nullptr;
    QPointer<QDialog> m_confirmation;
};

} // namespace velko
