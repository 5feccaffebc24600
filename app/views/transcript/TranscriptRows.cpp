#include "app/views/transcript/TranscriptRows.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/views/components/CopyButton.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/transcript/ActivityDecisionCards.h"
#include "app/views/transcript/MessageRows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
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

void paintTranscriptBox(QWidget *widget, int indent)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = widget->palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(indent, 0, 0, 0), 10, 10);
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

void OutboxRow::bind(const TranscriptItem &item)
{
    const OutgoingMessage &message = *item.message;
    m_text = message.text;
    transcriptFreshBody(this, m_body, 6);
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    column->addWidget(new UserMessageRow(message.text, message.attachments, std::nullopt, true, m_body));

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
        const qint64 seconds = std::max<qint64>(0, QDateTime::currentDateTime().secsTo(retrying->at));
        //: Outbox status with countdown; the argument counts down, such as "5 sec"
        const QString text = QCoreApplication::translate("OutboxRow", "Retrying in %1")
                                 .arg(QCoreApplication::translate("OutboxRow", "%1 sec").arg(seconds));
        column->addWidget(statusLabel(QStringLiteral("clock"), text));
        //: Button: retry immediately
        trailing(buttonRow({{editTitle, edit}, {QCoreApplication::translate("OutboxRow", "Try Now"), retry}}));
    } else if (const auto *failed = message.state.getIf<OutgoingMessage::State::Failed>()) {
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

void TranscriptReceiptRow::bind(const TranscriptItem &item)
{
    transcriptFreshBody(this, m_body, 6, QMargins(38 + 10, 10, 10, 10));
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    QString title;
    QString text;
    std::optional<AppError> error;
    std::function<void()> dismiss;
    std::function<void()> retry;
    if (item.ruleReceipt) {
        const ApprovalRuleReceipt &receipt = *item.ruleReceipt;
        using O = ApprovalRuleReceipt::Outcome;
        //: Receipt of an always-allow rule; the argument is the tool's raw name
        title = QCoreApplication::translate("TranscriptReceiptRow", "Always allow %1").arg(receipt.toolName);
        switch (receipt.outcome) {
        case O::saving:
            text = QCoreApplication::translate("TranscriptReceiptRow", "Saving the rule…");
            break;
        case O::awaitingApproval:
            text = QCoreApplication::translate("TranscriptReceiptRow", "Rule saved. Checking the request…");
            break;
        case O::allowed:
            text = QCoreApplication::translate("TranscriptReceiptRow", "Rule saved and the request allowed.");
            break;
        case O::requestChanged:
            text = receipt.isSaved ? QCoreApplication::translate("TranscriptReceiptRow",
                                                                 "Rule saved. The request changed, so nothing "
                                                                 "was approved.")
                                   : QCoreApplication::translate("TranscriptReceiptRow",
                                                                 "The request changed before the rule was saved.");
            break;
        case O::ruleChanged:
            text = QCoreApplication::translate("TranscriptReceiptRow",
                                               "The rule changed elsewhere. Nothing was approved.");
            break;
        case O::failed:
            text = QCoreApplication::translate("TranscriptReceiptRow", "The rule or the approval didn't go through.");
            error = receipt.error;
            break;
        }
        const QUuid id = receipt.id;
        dismiss = [weak, id] {
            if (auto model = weak.lock())
                model->dismissApprovalRuleReceipt(id);
        };
    } else {
        const DecisionRecoveryReceipt &receipt = *item.decisionReceipt;
        using O = DecisionRecoveryReceipt::Outcome;
        //: Receipt of a decision whose outcome is unknown
        title = QCoreApplication::translate("TranscriptReceiptRow", "Your decision isn't confirmed");
        switch (receipt.outcome) {
        case O::waiting:
            text = QCoreApplication::translate("TranscriptReceiptRow",
                                               "It may already have been accepted. Check again before sending it "
                                               "once more.");
            break;
        case O::retrying:
            text = QCoreApplication::translate("TranscriptReceiptRow", "Checking the run and sending it again…");
            break;
        case O::requestChanged:
            text = QCoreApplication::translate("TranscriptReceiptRow", "The run no longer waits for what was sent.");
            break;
        }
        error = receipt.error;
        if (receipt.outcome == O::waiting)
            if (auto model = weak.lock())
                retry = model->retryForUnresolvedDecision();
        const QUuid id = receipt.id;
        dismiss = [weak, id] {
            if (auto model = weak.lock())
                model->dismissDecisionRecoveryReceipt(id);
        };
    }
    auto *heading = transcript::label(title, int(TextStyle::callout), false, m_body);
    ScaledFont::apply(heading, TextStyle::callout, QFont::DemiBold);
    column->addWidget(heading);
    column->addWidget(transcript::label(text, int(TextStyle::caption), true, m_body));
    if (error)
        column->addWidget(transcript::label(error->message(), int(TextStyle::caption), true, m_body));
    auto *buttons = new QWidget(m_body);
    auto *flow = new FlowLayout(10, buttons);
    if (retry) {
        //: Button
        auto *again = new QPushButton(QCoreApplication::translate("TranscriptReceiptRow", "Try Again"), buttons);
        connect(again, &QPushButton::clicked, this, [retry] { retry(); });
        flow->addWidget(again);
    }
    //: Button that removes a receipt from the transcript
    auto *close = new QPushButton(QCoreApplication::translate("TranscriptReceiptRow", "Dismiss"), buttons);
    connect(close, &QPushButton::clicked, this, [dismiss] { dismiss(); });
    flow->addWidget(close);
    column->addWidget(buttons);
    m_body->show();
}

void TranscriptReceiptRow::paintEvent(QPaintEvent *)
{
    paintTranscriptBox(this, 38);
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

// --- Errors -------------------------------------------------------------------------

InlineErrorRow::InlineErrorRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(kind, context, parent)
{
}

void InlineErrorRow::bind(const TranscriptItem &item)
{
    const AppError &error = *item.error;
    transcriptFreshBody(this, m_body, 8, QMargins(10, 10, 10, 10));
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
            if (!model || !model->canWrite())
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

void InlineErrorRow::paintEvent(QPaintEvent *)
{
    paintTranscriptBox(this, 0);
}

} // namespace velko
