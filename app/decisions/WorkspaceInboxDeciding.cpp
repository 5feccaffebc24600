// WorkspaceInbox: deciding from the inbox (sending a decision, its failure
// and retry, a decision taken elsewhere) and the bodies decisions send.

#include "app/decisions/WorkspaceInbox.h"

#include "app/company/CompanyJSONFields.h"
#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "sdk/schema/types/RespondToRunRequest.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {

QString inboxResolvedElsewhereText()
{
    //: Inbox note after a decision the platform had already taken
    return QCoreApplication::translate("velko::WorkspaceInbox", "This request was already answered elsewhere.");
}

} // namespace

void WorkspaceInbox::decide(const QString &runId, const QString &action, std::optional<QByteArray> body,
                            bool fromNotification, std::function<void(bool)> completion)
{
    DecisionAttempt attempt;
    attempt.runId = runId;
    attempt.action = action;
    attempt.body = std::move(body);
    attempt.fromNotification = fromNotification;
    attempt.completion = std::move(completion);
    attempt.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    attempt.signature = signature(runId);
    send(std::move(attempt));
}

void WorkspaceInbox::send(DecisionAttempt attempt)
{
    if (!m_canDecide) {
        const AppError error(AppError::Kind::noPermission, ErrorRecovery::none());
        if (attempt.fromNotification && onNotificationDecisionFailed)
            onNotificationDecisionFailed(attempt.runId, item(attempt.runId), error);
        if (attempt.completion)
            attempt.completion(false);
        return;
    }
    if (m_busyIds->contains(attempt.runId) || isDeciding(attempt.runId))
        return;
    {
        ChangeBatch batch(this);
        m_busyIds.modify([&](QSet<QString> &ids) { ids.insert(attempt.runId); });
        if (m_failedAction) {
            m_failedAction.reset();
            notifyChanged();
        }
        m_failedRunId.set(std::nullopt);
        m_resolvedElsewhereNote.set(std::nullopt);
    }
    m_decisionTasks.push_back(spawnWeak(this, &WorkspaceInbox::sendDecision, std::move(attempt)));
}

vrax::Task<> WorkspaceInbox::sendDecision(WeakModel<WorkspaceInbox> self, DecisionAttempt attempt)
{
    const vrax::VRAXClient client = self.require()->m_client;
    std::optional<AppError> failure;
    try {
        // Any success status is the platform taking the decision, whatever
        // the body says (an empty one too).
        const vrax::RequestSpec spec =
            ConversationModel::decisionPost(attempt.runId, attempt.action, attempt.body, attempt.idempotencyKey);
        auto sending = sendRetryingInFlight(client, spec);
        co_await std::move(sending);
    } catch (...) {
        failure = AppError::fromCurrentException().forAgentOperation();
    }
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    const QString runId = attempt.runId;
    inbox->m_busyIds.modify([&runId](QSet<QString> &ids) { ids.remove(runId); });
    if (!failure) {
        qCInfo(Log::notifications()).noquote()
            << "Decision" << Log::escaped(attempt.action) << "accepted for run" << Log::escaped(runId);
        if (attempt.completion)
            attempt.completion(true);
        inbox->refresh();
        if (inbox->onWorkspaceEvent)
            inbox->onWorkspaceEvent(QStringLiteral("run.local"));
        co_return;
    }
    qCCritical(Log::notifications()).noquote() << "Decision" << Log::escaped(attempt.action) << "failed for run"
                                               << Log::escaped(runId) << ":" << AppError::kindName(failure->kind);
    if (attempt.completion)
        attempt.completion(false);
    switch (failure->kind) {
    case AppError::Kind::notFound:
    case AppError::Kind::conflict:
        inbox->m_resolvedElsewhereNote.set(inboxResolvedElsewhereText());
        if (attempt.fromNotification && inbox->onNotificationDecisionFailed)
            inbox->onNotificationDecisionFailed(runId, inbox->item(runId), *failure);
        inbox->refresh();
        co_return;
    case AppError::Kind::sessionEnded:
        if (inbox->onSessionEnded)
            inbox->onSessionEnded();
        co_return;
    case AppError::Kind::cancelled:
        co_return;
    default:
        break;
    }
    {
        ChangeBatch batch(inbox.get());
        // Trying again repeats the same write: the platform may have taken the
        // first one. It goes out only while the request still stands as it
        // was, so an old answer never lands on the run's next question.
        DecisionAttempt again = attempt;
        again.fromNotification = false;
        if (failure->needsFreshIdempotencyKey())
            again.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const WeakModel<WorkspaceInbox> weak = self;
        inbox->m_failedAction =
            FailedAction{*failure, [weak, again]() {
                             auto target = weak.lock();
                             if (!target)
                                 return;
                             if (target->signature(again.runId) != again.signature) {
                                 target->m_resolvedElsewhereNote.set(QCoreApplication::translate(
                                     "velko::WorkspaceInbox", "This request changed. Review it again."));
                                 target->refresh();
                                 return;
                             }
                             target->send(again);
                         }};
        inbox->notifyChanged();
        inbox->m_failedRunId.set(runId);
    }
    if (attempt.fromNotification && inbox->onNotificationDecisionFailed)
        inbox->onNotificationDecisionFailed(runId, inbox->item(runId), *failure);
}

void WorkspaceInbox::retryFailedAction()
{
    if (!m_failedAction)
        return;
    const std::function<void()> retry = m_failedAction->retry;
    m_failedAction.reset();
    notifyChanged();
    if (retry)
        retry();
}

void WorkspaceInbox::clearFailedAction()
{
    ChangeBatch batch(this);
    if (m_failedAction) {
        m_failedAction.reset();
        notifyChanged();
    }
    m_failedRunId.set(std::nullopt);
}

void WorkspaceInbox::clearResolvedElsewhereNote()
{
    m_resolvedElsewhereNote.set(std::nullopt);
}

std::optional<QByteArray> WorkspaceInbox::jsonBody(const vrax::JSONObject &object, const QString &runId,
                                                   bool fromNotification)
{
    try {
        return m_client.encode(vrax::JSONValue(object)).asJson()->data;
    } catch (const std::exception &error) {
        const AppError failure(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
        {
            ChangeBatch batch(this);
            m_failedAction = FailedAction{failure, [] {}};
            notifyChanged();
            m_failedRunId.set(runId);
        }
        if (fromNotification && onNotificationDecisionFailed)
            onNotificationDecisionFailed(runId, item(runId), failure);
        return std::nullopt;
    }
}

std::optional<QByteArray> WorkspaceInbox::answerBody(const QString &text, const QString &runId, bool fromNotification)
{
    vrax::RespondToRunRequest request;
    request.response = text;
    try {
        return m_client.encode(request).asJson()->data;
    } catch (...) {
        return jsonBody(vrax::JSONObject{{QStringLiteral("response"), vrax::JSONValue(text)}}, runId, fromNotification);
    }
}

} // namespace velko
