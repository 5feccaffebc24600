#pragma once

// The bodies of ConversationModel's tasks (inside the model's own sources
// only). Each is a plain coroutine that gets what it needs as parameters: a
// weak model it locks again after every wait, or a strong one where the work
// must finish.

#include "app/conversations/ConversationModel.h"

#include "sdk/core/EventStream.h"

namespace velko {

struct ConversationModelTasks
{
    // Sending.
    static vrax::Task<> deliver(std::shared_ptr<ConversationModel> self, QUuid id);
    static vrax::Task<> retryAfter(WeakModel<ConversationModel> self, QUuid id, qint64 seconds);
    static vrax::Task<> cancel(WeakModel<ConversationModel> self, QString runId, QString key);
    static vrax::Task<> decide(WeakModel<ConversationModel> self, ConversationDecisionRequest request);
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
    static vrax::Task<> loadPendingDetails(WeakModel<ConversationModel> self, QString runId);
    static vrax::Task<> verify(WeakModel<ConversationModel> self, QString runId, qint64 generation, qint64 departure);
};

} // namespace velko
