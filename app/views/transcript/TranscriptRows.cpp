#include "app/views/transcript/TranscriptRows.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/CopyButton.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/transcript/ActivityDecisionCards.h"
#include "app/views/transcript/Disclosures.h"
#include "app/views/transcript/MessageRows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

// Replaces a row's content: a fresh body widget in the row's one layout.
QWidget *transcriptFreshBody(QWidget *row, QWidget *&body, int spacing, const QMargins &margins = {})
{
    if (!row->layout()) {
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
    }
    delete body;
    body = new QWidget(row);
    auto *box = new QVBoxLayout(body);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    row->layout()->addWidget(body);
    // Shown by the caller once filled: children made inside a shown widget would stay hidden.
    body->hide();
    return body;
}

void paintTranscriptBox(QWidget *widget, int indent, double radius = 10)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = widget->palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(indent, 0, 0, 0), radius, radius);
}

QString outboxText(const char *text, const char *comment = "Outbox status")
{
    return QCoreApplication::translate("OutboxRow", text, comment);
}

} // namespace

// --- Finishing ----------------------------------------------------------------------

FinishingNoteRow::FinishingNoteRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::finishing, context, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(38, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(transcript::spinner(this));
    //: Run status while the transcript is reconciled
    const QString text = QCoreApplication::translate("RunStatusLine", "Finishing…");
    row->addWidget(transcript::label(text, int(TextStyle::caption), true, this), 1);
    setAccessibleName(transcript::inProgressText() + QLatin1Char(' ') + text);
}

void FinishingNoteRow::bind(const TranscriptItem &) {}

// --- Outcome ------------------------------------------------------------------------

RunOutcomeRow::RunOutcomeRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::outcome, context, parent)
{
}

QString RunOutcomeRow::symbolName(const RunOutcome &outcome)
{
    if (const auto *failed = outcome.getIf<RunOutcome::Failed>()) {
        switch (failed->failure.reason) {
        case RunFailure::Reason::declinedByPerson:
            return QStringLiteral("hand.raised");
        case RunFailure::Reason::tooLong:
            return QStringLiteral("clock");
        default:
            return QStringLiteral("exclamationmark.triangle");
        }
    }
    if (outcome.is<RunOutcome::Stopped>())
        return QStringLiteral("stop.circle");
    if (outcome.is<RunOutcome::TimedOut>())
        return QStringLiteral("clock");
    if (outcome.is<RunOutcome::BlockedBySafetyRule>())
        return QStringLiteral("shield.lefthalf.filled");
    return QStringLiteral("hand.raised");
}

std::optional<QString> RunOutcomeRow::helpLine(const RunOutcome &outcome)
{
    if (outcome.is<RunOutcome::BlockedBySafetyRule>())
        //: Run outcome help
        return QCoreApplication::translate("RunOutcomeRow",
                                           "Rephrase the request or ask the company owner to review the rules.");
    const auto *failed = outcome.getIf<RunOutcome::Failed>();
    if (!failed)
        return std::nullopt;
    if (auto detail = outcome.detail(QLocale()))
        return detail;
    using R = RunFailure::Reason;
    switch (failed->failure.reason) {
    case R::declinedByPerson:
        return failed->failure.message;
    case R::providerBusy:
        //: Run outcome help
        return QCoreApplication::translate("RunOutcomeRow", "Try again in a minute.");
    case R::questionUnanswered:
        //: Run outcome help
        return QCoreApplication::translate(
            "RunOutcomeRow", "The run stopped waiting for an answer. Send the request again to start over.");
    case R::approvalExpired:
        //: Run outcome help
        return QCoreApplication::translate(
            "RunOutcomeRow", "The run stopped waiting for a decision. Send the request again to start over.");
    case R::stalled:
        //: Run outcome help
        return QCoreApplication::translate("RunOutcomeRow", "Try again. If it keeps happening, contact support.");
    case R::agentMissing:
        //: Run outcome help
        return QCoreApplication::translate("RunOutcomeRow", "Start a new conversation with another agent.");
    case R::quota:
        //: Error message
        return QCoreApplication::translate("RunOutcomeRow",
                                           "New runs resume next period or after the owner changes the plan.");
    default:
        return std::nullopt;
    }
}

void RunOutcomeRow::bind(const TranscriptItem &item)
{
    const RunOutcome &outcome = *item.outcome;
    transcriptFreshBody(this, m_body, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new QLabel(m_body);
    icon->setPixmap(symbolIcon(symbolName(outcome), transcript::secondaryColour(this), 18).pixmap(18, 18));
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *headline = transcript::label(outcome.title(), int(TextStyle::callout), false, m_body);
    ScaledFont::apply(headline, TextStyle::callout, QFont::DemiBold);
    column->addWidget(headline);
    if (const auto help = helpLine(outcome))
        column->addWidget(transcript::label(*help, int(TextStyle::callout), true, m_body));

    const auto *failed = outcome.getIf<RunOutcome::Failed>();
    using R = RunFailure::Reason;
    const bool offersRetry = !outcome.is<RunOutcome::BlockedBySafetyRule>()
                             && !(failed
                                  && (failed->failure.reason == R::agentMissing || failed->failure.reason == R::quota
                                      || failed->failure.reason == R::budget));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_sendAgain = nullptr;
    if (offersRetry) {
        //: Button
        m_sendAgain = new QPushButton(QCoreApplication::translate("RunOutcomeRow", "Send Again"), m_body);
        m_sendAgain->setEnabled(item.canRetry);
        TranscriptRowContext *context = &m_context;
        connect(m_sendAgain, &QPushButton::clicked, this, [context] {
            if (context->retry)
                context->retry();
        });
        actions->addWidget(m_sendAgain);
    }
    if (failed && failed->failure.reason != R::declinedByPerson && (failed->failure.message || failed->failure.code)) {
        AppError error(AppError::Kind::unknown, ErrorRecovery::none(), failed->failure.message);
        error.code = failed->failure.code;
        actions->addWidget(new CopyDetailsButton(error, m_context.environment.announcer, m_body));
    }
    actions->addStretch(1);
    column->addSpacing(2);
    column->addLayout(actions);
    row->addLayout(column, 1);
    static_cast<QVBoxLayout *>(m_body->layout())->addLayout(row);
    m_body->show();
}

// --- Outbox -------------------------------------------------------------------------

OutboxRow::OutboxRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::outbox, context, parent)
{
}

QString OutboxRow::sendingText()
{
    return outboxText("Sending…");
}

QString OutboxRow::waitingText()
{
    return outboxText("Will be sent when the connection returns");
}

QString OutboxRow::retryingText(const QDateTime &at, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(0, (now.msecsTo(at) + 999) / 1000);
    //: Outbox status with countdown; the argument counts down, such as "5 sec"
    return QCoreApplication::translate("OutboxRow", "Retrying in %1")
        .arg(QCoreApplication::translate("OutboxRow", "%1 sec").arg(QLocale().toString(seconds)));
}

void OutboxRow::tick()
{
    if (m_status)
        m_status->setText(retryingText(m_retryAt, QDateTime::currentDateTimeUtc()));
}

void OutboxRow::bind(const TranscriptItem &item)
{
    const OutgoingMessage &message = *item.message;
    m_text = message.text;
    m_status = nullptr;
    transcriptFreshBody(this, m_body, 6);
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    column->addWidget(
        new UserMessageRow(message.text, message.attachments, std::nullopt, true, &m_context.files, m_body));

    const std::weak_ptr<ConversationModel> weak = m_context.model;
    const QUuid id = message.id;
    const auto retry = [weak, id] {
        if (auto model = weak.lock())
            model->retryMessage(id);
    };
    TranscriptRowContext *context = &m_context;
    const auto edit = [weak, id, context] {
        if (auto model = weak.lock()) {
            model->editFailedMessage(id);
            if (context->environment.focusComposer)
                context->environment.focusComposer();
        }
    };
    const auto trailing = [column](QWidget *widget) { column->addWidget(widget, 0, Qt::AlignRight); };
    const auto statusLabel = [this](const QString &symbol, const QString &text) {
        m_status = transcript::label(text, int(TextStyle::caption), true, m_body);
        m_status->setAlignment(Qt::AlignRight);
        // A wrapping label asks for little width: give it its line's width while the row has room.
        m_status->setMinimumWidth(std::min(m_status->fontMetrics().horizontalAdvance(text) + 2, 280));
        auto *line = new QWidget(m_body);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addStretch(1);
        auto *icon = new QLabel(line);
        icon->setPixmap(symbolIcon(symbol, transcript::secondaryColour(this), 13).pixmap(13, 13));
        row->addWidget(icon);
        row->addWidget(m_status);
        return line;
    };
    const auto buttonRow = [this](QList<QPair<QString, std::function<void()>>> buttons) {
        auto *box = new QWidget(m_body);
        auto *flow = new FlowLayout(10, box);
        for (const auto &button : buttons) {
            auto *push = new QPushButton(button.first, box);
            ScaledFont::apply(push, TextStyle::caption);
            const auto action = button.second;
            connect(push, &QPushButton::clicked, this, [action] { action(); });
            flow->addWidget(push);
        }
        return box;
    };
    //: Button: put message back in composer
    const QString editTitle = QCoreApplication::translate("OutboxRow", "Edit");

    if (message.state.is<OutgoingMessage::State::Sending>()) {
        column->addWidget(statusLabel(QStringLiteral("arrow.up.circle"), sendingText()));
    } else if (message.state.is<OutgoingMessage::State::WaitingForConnection>()) {
        column->addWidget(statusLabel(QStringLiteral("wifi.slash"), waitingText()));
        trailing(buttonRow({{editTitle, edit}}));
    } else if (const auto *retrying = message.state.getIf<OutgoingMessage::State::Retrying>()) {
        m_retryAt = retrying->at;
        const QString text = retryingText(m_retryAt, QDateTime::currentDateTimeUtc());
        column->addWidget(statusLabel(QStringLiteral("clock"), text));
        //: Button: retry immediately
        trailing(buttonRow({{editTitle, edit}, {QCoreApplication::translate("OutboxRow", "Try Now"), retry}}));
        if (!m_countdown) {
            m_countdown = new QTimer(this);
            m_countdown->setInterval(1000);
            connect(m_countdown, &QTimer::timeout, this, &OutboxRow::tick);
        }
        m_countdown->start();
    }
    if (m_countdown && !message.state.is<OutgoingMessage::State::Retrying>())
        m_countdown->stop();
    if (const auto *failed = message.state.getIf<OutgoingMessage::State::Failed>()) {
        const AppError &error = failed->error;
        auto *title = transcript::iconLabel(error.symbolName(), error.title(), int(TextStyle::caption),
                                            palette().color(QPalette::WindowText), m_body);
        trailing(title);
        m_status = transcript::label(error.message(), int(TextStyle::caption), true, m_body);
        m_status->setAlignment(Qt::AlignRight);
        m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(m_status);
        if (error.kind == AppError::Kind::conversationEnded) {
            if (!m_context.model->isEndedAndSettled()) {
                const auto continueInNew = [weak] {
                    if (auto model = weak.lock())
                        model->continueInNewConversation();
                };
                //: Button in an ended conversation
                trailing(buttonRow(
                    {{QCoreApplication::translate("OutboxRow", "Continue in New Conversation"), continueInNew}}));
            }
        } else {
            auto *box = new QWidget(m_body);
            auto *flow = new FlowLayout(10, box);
            auto *editButton = new QPushButton(editTitle, box);
            ScaledFont::apply(editButton, TextStyle::caption);
            connect(editButton, &QPushButton::clicked, this, [edit] { edit(); });
            flow->addWidget(editButton);
            const auto recovery = error.recovery.kind();
            const bool retries = recovery == ErrorRecovery::Kind::retry || recovery == ErrorRecovery::Kind::retryAfter
                                 || error.kind == AppError::Kind::mfaRequired;
            flow->addWidget(new ErrorActionsView(error, true, retries ? ErrorActionsView::Retry(retry) : nullptr,
                                                 m_context.environment.errors, box));
            trailing(box);
        }
    }
    m_body->show();
}

QString OutboxRow::statusText() const
{
    return m_status ? m_status->text() : QString();
}

QList<QPushButton *> OutboxRow::buttons() const
{
    QList<QPushButton *> visible;
    for (QPushButton *button : findChildren<QPushButton *>())
        if (!button->isHidden())
            visible.append(button);
    return visible;
}

void OutboxRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_text.isEmpty())
        return;
    QMenu menu(this);
    const QString text = m_text;
    //: Context menu
    menu.addAction(QCoreApplication::translate("OutboxRow", "Copy"), &menu,
                   [text] { transcript::copyPlainText(text); });
    menu.exec(event->globalPos());
}

// --- Kept answer --------------------------------------------------------------------

RecoveredDecisionAnswerRow::RecoveredDecisionAnswerRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::keptAnswer, context, parent)
{
}

void RecoveredDecisionAnswerRow::bind(const TranscriptItem &item)
{
    const RecoveredDecisionAnswer &answer = *item.answer;
    transcriptFreshBody(this, m_body, 8, QMargins(38 + 12, 12, 12, 12));
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    //: Title of retained answer text after a decision request failed
    column->addWidget(transcript::iconLabel(QStringLiteral("doc.text"),
                                            QCoreApplication::translate("RecoveredDecisionAnswerRow", "Saved Answer"),
                                            int(TextStyle::headline), palette().color(QPalette::WindowText)));
    auto *text = transcript::label(answer.text, int(TextStyle::body), false, m_body);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
    //: Saved answer recovery explanation
    column->addWidget(transcript::label(
        QCoreApplication::translate("RecoveredDecisionAnswerRow",
                                    "Restoring this answer also keeps the text in your current draft."),
        int(TextStyle::caption), true, m_body));
    auto *buttons = new QWidget(m_body);
    auto *flow = new FlowLayout(12, buttons);
    const QString value = answer.text;
    //: Context menu
    flow->addWidget(new CopyButton(
        QCoreApplication::translate("RecoveredDecisionAnswerRow", "Copy"), false, [value] { return value; },
        m_context.environment.announcer, buttons));
    //: Restores a saved answer without sending it
    auto *restore =
        new QPushButton(QCoreApplication::translate("RecoveredDecisionAnswerRow", "Restore Draft"), buttons);
    restore->setEnabled(item.canRestore);
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    const QUuid id = answer.id;
    TranscriptRowContext *context = &m_context;
    connect(restore, &QPushButton::clicked, this, [weak, id, context] {
        if (auto model = weak.lock()) {
            model->restoreRecoveredAnswer(id);
            if (context->environment.focusComposer)
                context->environment.focusComposer();
        }
    });
    flow->addWidget(restore);
    column->addWidget(buttons);
    m_body->show();
}

void RecoveredDecisionAnswerRow::paintEvent(QPaintEvent *)
{
    paintTranscriptBox(this, 38);
}

// --- Receipts -----------------------------------------------------------------------

TranscriptReceiptRow::TranscriptReceiptRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(kind, context, parent)
{
}

namespace {

QString receiptText(const char *text, const char *comment)
{
    return QCoreApplication::translate("TranscriptReceiptRow", text, comment);
}

// The card's header: a headline with its symbol and, when the receipt can go, the close button.
QHBoxLayout *receiptHeader(QWidget *body, const QString &symbol, const QString &title, std::function<void()> dismiss,
                           QToolButton **closeButton)
{
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *label = transcript::iconLabel(symbol, title, int(TextStyle::headline),
                                        body->palette().color(QPalette::WindowText), body);
    head->addWidget(label, 1, Qt::AlignTop);
    *closeButton = nullptr;
    if (dismiss) {
        auto *close = new QToolButton(body);
        close->setAutoRaise(true);
        close->setIcon(symbolIcon(QStringLiteral("xmark"), transcript::secondaryColour(body), 12));
        close->setMinimumSize(28, 28);
        //: Button
        const QString text = receiptText("Dismiss", "Button");
        close->setToolTip(text);
        close->setAccessibleName(text);
        QObject::connect(close, &QToolButton::clicked, close, [dismiss] { dismiss(); });
        head->addWidget(close, 0, Qt::AlignTop);
        *closeButton = close;
    }
    return head;
}

QString decisionReceiptActionTitle(const QString &action)
{
    if (action == QLatin1String("approve"))
        return QCoreApplication::translate("ApprovalReviewSheet", "Allow Request", "Approval review title and button");
    if (action == QLatin1String("reject"))
        return QCoreApplication::translate("ApprovalReviewSheet", "Decline and End Run",
                                           "Rejection review title and button");
    if (action == QLatin1String("respond"))
        //: Title of retained answer text after a decision request failed
        return QCoreApplication::translate("RecoveredDecisionAnswerRow", "Saved Answer");
    return QCoreApplication::translate("DecisionCard", "Resume", "Decision button");
}

} // namespace

void TranscriptReceiptRow::bind(const TranscriptItem &item)
{
    transcriptFreshBody(this, m_body, 8, QMargins(38 + 14, 14, 14, 14));
    if (item.ruleReceipt)
        bindRule(*item.ruleReceipt);
    else
        bindDecision(*item.decisionReceipt);
    m_body->show();
}

void TranscriptReceiptRow::bindRule(const ApprovalRuleReceipt &receipt)
{
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    using O = ApprovalRuleReceipt::Outcome;
    std::function<void()> dismiss;
    if (receipt.outcome != O::saving && receipt.outcome != O::awaitingApproval) {
        const QUuid id = receipt.id;
        dismiss = [weak, id] {
            if (auto model = weak.lock())
                model->dismissApprovalRuleReceipt(id);
        };
    }
    const QString title = receipt.isSaved ? receiptText("Permanent Rule Saved", "Acknowledged persistent approval rule")
                                          : receiptText("Permanent Rule", "Persistent approval rule receipt title");
    column->addLayout(receiptHeader(m_body,
                                    receipt.isSaved ? QStringLiteral("checkmark.shield") : QStringLiteral("shield"),
                                    title, dismiss, &m_close));
    m_heading = title;
    //: Permanent rule review names the tool and agent
    column->addWidget(
        transcript::label(receiptText("Always allow %1 for %2.", "Permanent rule review names the tool and agent")
                              .arg(humanizedIdentifier(receipt.toolName), m_context.environment.agentName),
                          int(TextStyle::callout), false, m_body));
    QString text;
    switch (receipt.outcome) {
    case O::saving:
        text = receiptText("Saving the agent's rule…", "Permanent rule save progress");
        break;
    case O::awaitingApproval:
        text = receiptText("The rule is saved. Checking the original request before allowing it…",
                           "Separate policy receipt before approval");
        break;
    case O::allowed:
        text = receiptText("The rule is saved and the original request was allowed.",
                           "Both persistent rule and original approval were acknowledged");
        break;
    case O::requestChanged:
        text = receipt.isSaved
                   ? receiptText("The rule stays saved. The request changed, so no new request was approved.",
                                 "Persistent rule succeeded but approval context changed")
                   : receiptText("The request changed before the rule could be saved. No new request was approved.",
                                 "Permanent rule preflight became stale");
        break;
    case O::ruleChanged:
        text = receiptText("The saved rule changed elsewhere. This request wasn't approved.",
                           "Policy readback no longer matches the confirmed rule");
        break;
    case O::failed:
        text = receipt.isSaved
                   ? receiptText("The rule stays saved. The original request wasn't confirmed as allowed.",
                                 "Partial success: persistent rule saved, separate approval failed or could not be "
                                 "verified")
                   : receiptText("The rule wasn't confirmed as saved. No request was approved.",
                                 "Persistent rule write failed; outcome can be unknown after transport loss");
        break;
    }
    m_outcomeText = text;
    column->addWidget(transcript::label(text, int(TextStyle::callout), true, m_body));
    if (receipt.error) {
        auto *message = transcript::label(receipt.error->message(), int(TextStyle::callout), false, m_body);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(message);
        // In the transcript the recovery lives in the conversation's banner: only the details are offered.
        column->addWidget(new CopyDetailsButton(*receipt.error, m_context.environment.announcer, m_body), 0,
                          Qt::AlignLeft);
    }
}

void TranscriptReceiptRow::bindDecision(const DecisionRecoveryReceipt &receipt)
{
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    using O = DecisionRecoveryReceipt::Outcome;
    const bool changed = receipt.outcome == O::requestChanged;
    std::function<void()> dismiss;
    if (changed) {
        const QUuid id = receipt.id;
        dismiss = [weak, id] {
            if (auto model = weak.lock())
                model->dismissDecisionRecoveryReceipt(id);
        };
    }
    const QString title =
        changed
            ? receiptText("Request Changed", "An unresolved decision's original request changed before explicit retry")
            : receiptText("Decision Not Confirmed", "Receipt after an unknown approval, answer or resume result");
    column->addLayout(receiptHeader(
        m_body, changed ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("exclamationmark.circle"),
        title, dismiss, &m_close));
    m_heading = title;
    m_outcomeText = changed ? receiptText("The agent no longer waits for the original decision. Review the current "
                                          "request before continuing.",
                                          "Confirmed pending change retires a lost decision reply's retry")
                            : receiptText("This decision may already have been accepted. Retry checks whether the "
                                          "agent still waits for the same decision before trying again.",
                                          "Unknown decision result explanation; retry retains original intent");
    column->addWidget(transcript::label(m_outcomeText, int(TextStyle::callout), false, m_body));

    // What was decided, behind a closed disclosure.
    const QString key = QStringLiteral("receipt|details");
    TranscriptRowContext *context = &m_context;
    auto *details = new TranscriptDisclosure(
        receiptText("Decision Details", "Disclosure of the original decision retained after an unknown reply"),
        context->expanded.contains(key), [context, key](bool open) {
            if (open)
                context->expanded.insert(key);
            else
                context->expanded.remove(key);
        });
    auto *scroll = new QScrollArea(details->body());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(160);
    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    auto *actionTitle = transcript::label(decisionReceiptActionTitle(receipt.action), int(TextStyle::callout), false);
    ScaledFont::apply(actionTitle, TextStyle::callout, QFont::DemiBold);
    lines->addWidget(actionTitle);
    if (receipt.pending) {
        if (const auto *approval = receipt.pending->getIf<PendingDecision::Approval>()) {
            for (const PendingToolCall &call : approval->calls)
                lines->addWidget(transcript::label(humanizedIdentifier(call.name), int(TextStyle::callout)));
        } else if (const auto *question = receipt.pending->getIf<PendingDecision::Question>();
                   question && question->text) {
            auto *asked = transcript::label(*question->text, int(TextStyle::callout));
            asked->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(asked);
        }
    }
    if (receipt.answer) {
        auto *answer = transcript::label(*receipt.answer, int(TextStyle::callout));
        answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(answer);
    }
    lines->addStretch(1);
    scroll->setWidget(inner);
    details->body()->layout()->addWidget(scroll);
    column->addWidget(details);

    if (receipt.outcome == O::retrying) {
        auto *progress = new QHBoxLayout;
        progress->setSpacing(8);
        progress->addWidget(transcript::spinner(m_body));
        progress->addWidget(transcript::label(receiptText("Checking and retrying the original decision…",
                                                          "Progress while explicit decision recovery checks and "
                                                          "replays the same request"),
                                              int(TextStyle::callout), false, m_body),
                            1);
        column->addLayout(progress);
    } else if (receipt.outcome == O::waiting) {
        column->addWidget(transcript::label(receipt.error.message(), int(TextStyle::caption), true, m_body));
        const auto model = weak.lock();
        const bool offeredAbove = model && model->actionError() && model->actionError()->id == receipt.error.id
                                  && bool(model->retryForActionError());
        if (offeredAbove) {
            column->addWidget(new CopyDetailsButton(receipt.error, m_context.environment.announcer, m_body), 0,
                              Qt::AlignLeft);
        } else {
            ErrorActionsView::Retry retry;
            if (model)
                retry = model->retryForUnresolvedDecision();
            m_actions = new ErrorActionsView(receipt.error, true, retry, m_context.environment.errors, m_body);
            column->addWidget(m_actions);
        }
    }
}

void TranscriptReceiptRow::paintEvent(QPaintEvent *)
{
    paintTranscriptBox(this, 38, 12);
}

// --- Decision cards -------------------------------------------------------------------

ActivityDecisionCardsRow::ActivityDecisionCardsRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::decisionCards, context, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(38, 0, 0, 0);
}

void ActivityDecisionCardsRow::bind(const TranscriptItem &)
{
    delete m_cards;
    m_cards = new ActivityDecisionCards(m_context.model->activity(), m_context.environment.agentName,
                                        m_context.environment.errors);
    layout()->addWidget(m_cards);
    m_cards->show();
}

// --- Queued follow-ups and the queue's backup ----------------------------------------------

QueuedFollowUpTranscriptRow::QueuedFollowUpTranscriptRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::queuedFollowUp, context, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(38, 0, 0, 0);
}

void QueuedFollowUpTranscriptRow::bind(const TranscriptItem &item)
{
    // The window's row follows the queue by itself: made again only for another message.
    if (m_content && m_id == item.followUpID)
        return;
    delete m_content;
    m_content = nullptr;
    m_id = item.followUpID;
    if (!m_context.environment.queuedFollowUpRow)
        return;
    m_content = m_context.environment.queuedFollowUpRow(m_id, this);
    if (m_content) {
        layout()->addWidget(m_content);
        m_content->show();
    }
}

QueueBackupRow::QueueBackupRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::queueBackup, context, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(buttonTitle(), this);
    ScaledFont::apply(m_button, TextStyle::callout);
    row->addWidget(m_button);
    row->addStretch(1);
    TranscriptRowContext *shared = &m_context;
    connect(m_button, &QPushButton::clicked, this, [this, shared] {
        if (shared->environment.revealFile)
            shared->environment.revealFile(m_path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()));
    });
}

QString QueueBackupRow::buttonTitle()
{
    //: Button that shows the backup of an unreadable message queue in the desktop's file manager
    return QCoreApplication::translate("QueueBackupRow", "Show Queue Backup in File Manager");
}

void QueueBackupRow::bind(const TranscriptItem &item)
{
    m_path = item.backupPath;
}

// --- Errors -------------------------------------------------------------------------

InlineErrorRow::InlineErrorRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(kind, context, parent)
{
}

void InlineErrorRow::bind(const TranscriptItem &item)
{
    const AppError &error = *item.error;
    m_readAgain = nullptr;
    m_keepBackup = nullptr;
    m_actions = nullptr;
    transcriptFreshBody(this, m_body, 8, QMargins(10, 10, 10, 10));
    const ConversationModel &model = *m_context.model;
    const auto &queue = model.followUpQueue();
    // An unread stored queue can be read again or set aside; anything else is an error with its recovery.
    if (kind() == TranscriptItemKind::queueRecovery && queue
        && ((model.canWrite() && !model.isTornDown() && queue->canRecoverStorage()) || queue->isRecoveringStorage())) {
        bindQueueRecoveryForm(error);
        m_body->show();
        return;
    }
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new QLabel(m_body);
    icon->setPixmap(symbolIcon(error.symbolName(), palette().color(QPalette::WindowText), 18).pixmap(18, 18));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    auto *title = transcript::label(error.title(), int(TextStyle::callout), false, m_body);
    ScaledFont::apply(title, TextStyle::callout, QFont::DemiBold);
    words->addWidget(title);
    auto *message = transcript::label(error.message(), int(TextStyle::callout), true, m_body);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    words->addWidget(message);
    head->addLayout(words, 1);
    column->addLayout(head);

    const std::weak_ptr<ConversationModel> weak = m_context.model;
    ErrorActionsView::Retry retry;
    if (kind() == TranscriptItemKind::reloadFailure) {
        if (error.kind != AppError::Kind::notFound)
            retry = [weak] {
                if (auto model = weak.lock())
                    model->load();
            };
    } else {
        retry = [weak] {
            auto model = weak.lock();
            if (!model || !model->canWrite() || model->isTornDown())
                return;
            if (const auto &queue = model->followUpQueue())
                queue->retryPersistence();
            model->deliverNextFollowUp();
        };
    }
    m_actions = new ErrorActionsView(error, true, retry, m_context.environment.errors, m_body);
    column->addWidget(m_actions);
    m_body->show();
}

void InlineErrorRow::bindQueueRecoveryForm(const AppError &error)
{
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    //: Unread local queue recovery title
    auto *title =
        transcript::label(QCoreApplication::translate("QueueStorageRecoveryRow", "Couldn't Read the Message Queue"),
                          int(TextStyle::callout), false, m_body);
    ScaledFont::apply(title, TextStyle::callout, QFont::DemiBold);
    column->addWidget(title);
    //: Unread local queue recovery instructions
    column->addWidget(transcript::label(
        QCoreApplication::translate("QueueStorageRecoveryRow", "Try reading it again, or keep a backup and start a new "
                                                               "queue. Your current draft is preserved."),
        int(TextStyle::callout), true, m_body));
    auto *buttons = new QWidget(m_body);
    auto *flow = new FlowLayout(12, buttons);
    //: Retry reading local queue storage
    m_readAgain = new QPushButton(QCoreApplication::translate("QueueStorageRecoveryRow", "Try Again"), buttons);
    //: Explicit unread local queue recovery
    m_keepBackup = new QPushButton(
        QCoreApplication::translate("QueueStorageRecoveryRow", "Keep Backup and Start New Queue…"), buttons);
    ScaledFont::apply(m_readAgain, TextStyle::callout);
    ScaledFont::apply(m_keepBackup, TextStyle::callout);
    flow->addWidget(m_readAgain);
    flow->addWidget(m_keepBackup);
    const auto &queue = m_context.model->followUpQueue();
    buttons->setEnabled(!(queue && queue->isRecoveringStorage()));
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    const QUuid errorID = error.id;
    connect(m_readAgain, &QPushButton::clicked, this, [weak, errorID] {
        auto model = weak.lock();
        if (!model || !model->canWrite() || model->isTornDown())
            return;
        const auto &queue = model->followUpQueue();
        // A row left over from an earlier failure changes nothing.
        if (!queue || !queue->persistenceError() || queue->persistenceError()->id != errorID)
            return;
        queue->retryPersistence();
        model->deliverNextFollowUp();
    });
    connect(m_keepBackup, &QPushButton::clicked, this, [this, error] { confirmBackup(error); });
    column->addWidget(buttons);
    column->addWidget(new ErrorActionsView(error, true, nullptr, m_context.environment.errors, m_body));
}

void InlineErrorRow::confirmBackup(const AppError &error)
{
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    //: Confirm preserving an unread queue and starting fresh
    box->setText(QCoreApplication::translate("QueueStorageRecoveryRow", "Start a New Message Queue?"));
    //: Explain explicit unread queue recovery
    box->setInformativeText(QCoreApplication::translate(
        "QueueStorageRecoveryRow", "The unread queue will be kept in a backup file. Its messages won't be sent. Your "
                                   "current draft will remain available."));
    //: Button
    box->addButton(QCoreApplication::translate("QueueStorageRecoveryRow", "Cancel"), QMessageBox::RejectRole);
    //: Confirm explicit unread local queue recovery
    QPushButton *keep =
        box->addButton(QCoreApplication::translate("QueueStorageRecoveryRow", "Keep Backup and Start New Queue"),
                       QMessageBox::AcceptRole);
    box->setDefaultButton(qobject_cast<QPushButton *>(box->buttons().first()));
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    const QUuid errorID = error.id;
    connect(keep, &QPushButton::clicked, box, [weak, errorID] {
        if (auto model = weak.lock())
            model->recoverQueueStorage(errorID);
    });
    m_confirmation = box;
    box->open();
}

void InlineErrorRow::paintEvent(QPaintEvent *)
{
    paintTranscriptBox(this, 0);
}

} // namespace velko
