#pragma once

// The transcript's rows other than saved entries and the live run: the note
// of a finishing run, how the last run ended ("Send Again"), unsent messages,
// kept answers, receipts of decisions and rules, and errors with their
// recovery (the reload failure, the follow-up queue's storage).

#include "app/views/transcript/TranscriptRow.h"

class QLabel;
class QPushButton;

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

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QWidget *m_body = nullptr;
    QLabel *m_status = nullptr;
    QString m_text;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_body = nullptr;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_body = nullptr;
    ErrorActionsView *m_actions = nullptr;
};

} // namespace velko
