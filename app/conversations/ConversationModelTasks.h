#pragma once

// The bodies of ConversationModel's tasks (inside the model's own sources
// only). Each is a plain coroutine that gets what it needs as parameters: a
// weak model it locks again after every wait, or a strong one where the work
// must finish.

#include "app/conversations/ConversationModel.h"

#include "app/conversations/ConversationActivity.h"
#include "app/foundation/service/AppError.h"
#include "sdk/core/EventStream.h"
#include "sdk/core/Formats.h"

#include <exception>

namespace velko {

// The idempotency key of a new write: a fresh UUID in upper-case text.
inline QString conversationWriteKey()
{
    return vrax::uuidString(QUuid::createUuid());
}

// A POST that every resend repeats byte for byte under the same key.
inline vrax::RequestSpec conversationIdempotentPost(QString path, std::optional<QByteArray> body, QString key)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = std::move(path);
    if (body)
        spec.body = vrax::RequestBody::json(*body);
    spec.idempotent = true;
    spec.options.idempotencyKey = std::move(key);
    return spec;
}

// The JSON bytes of a request body the client encodes; AppError (invalidInput)
// when it cannot be encoded.
template <class T>
QByteArray encodeConversationBody(const vrax::VRAXClient &client, const T &value)
{
    try {
        const vrax::RequestBody body = client.encode(value);
        return body.asJson()->data;
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }
}

struct ConversationModelTasks
{
    // Sending.
    static vrax::Task<> deliver(std::shared_ptr<ConversationModel> self, QUuid id);
    static vrax::Task<> retryAfter(WeakModel<ConversationModel> self, QUuid id, qint64 seconds);
    static vrax::Task<> cancel(WeakModel<ConversationModel> self, QString runId, QString key);
    static vrax::Task<> pollQueuePosition(WeakModel<ConversationModel> self, QString runId);

    static vrax::Task<> deliverFollowUp(WeakModel<ConversationModel> self, QString sessionId, QUuid token);
    static void releaseFollowUpDelivery(ConversationModel &model, const QUuid &token);
    static vrax::Task<> recoverQueueStorage(std::shared_ptr<ConversationFollowUpQueue> queue, QUuid errorID);

    // Transcript.
    static vrax::Task<> loadTranscript(WeakModel<ConversationModel> self);
    static vrax::Task<> readLifetime(WeakModel<ConversationModel> self);
    static vrax::Task<bool> reload(WeakModel<ConversationModel> self, bool adoptActiveRun);
    static vrax::Task<> refreshLifetime(WeakModel<ConversationModel> self, bool markEndedIfExpired);
    static vrax::Task<> readDetails(std::shared_ptr<ConversationModel> self);
    static vrax::Task<> readTaskAgents(std::shared_ptr<ConversationModel> self, QList<QString> runIds);

    // Streams.
    static vrax::Task<> readRunStream(WeakModel<ConversationModel> self, vrax::EventStream stream, quint64 generation);
    static vrax::Task<> readSessionWatch(WeakModel<ConversationModel> self, vrax::EventStream stream, QUuid token);
    static vrax::Task<> handleSessionClosed(WeakModel<ConversationModel> self);
    static vrax::Task<> reloadQuietly(WeakModel<ConversationModel> self, bool adoptActiveRun);
    static vrax::Task<> restartSessionWatch(WeakModel<ConversationModel> self);
    static vrax::Task<> finishRun(WeakModel<ConversationModel> self, QString runId);
    static vrax::Task<> followPendingRun(WeakModel<ConversationModel> self, QString runId);
    static vrax::Task<> loadPendingDetails(WeakModel<ConversationModel> self, QString runId);
    static vrax::Task<> verify(WeakModel<ConversationModel> self, QString runId, qint64 generation, qint64 departure);

    // Decisions.
    static vrax::Task<> performDecision(WeakModel<ConversationModel> self, QUuid attempt,
                                        ConversationDecisionRequest request, vrax::RequestSpec spec);
    static vrax::Task<> handleDecisionFailure(WeakModel<ConversationModel> self, AppError error,
                                              ConversationDecisionRequest request, QUuid attempt, bool postFailed);
    static vrax::Task<bool> verifyDecisionStillPending(WeakModel<ConversationModel> self,
                                                       ConversationDecisionRequest request);
    static vrax::Task<> saveApprovalRule(WeakModel<ConversationModel> self, QUuid attempt,
                                         ConversationApprovalRuleRequest rule);
    static vrax::Task<> refreshPendingDecision(WeakModel<ConversationModel> self, QString runId);
    static vrax::Task<> openApprovalReview(WeakModel<ConversationModel> self, QString runId,
                                           ApprovalReviewRequest::Kind wish);
    static vrax::Task<> retryUnresolvedDecision(WeakModel<ConversationModel> self, QUuid receiptID,
                                                QUuid presentationID, qint64 generation, qint64 departure);
    static vrax::Task<> performFailedDecisionRetry(WeakModel<ConversationModel> self, QUuid errorID);
};

} // namespace velko
