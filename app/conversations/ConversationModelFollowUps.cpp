// The conversation's side of its follow-up queue: attaching the shared
// queue, delivering its first message when the conversation is free, the note
// that says why Send waits, the person's actions on queued messages, and the
// unsent work of a conversation that has ended.

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationModelTasks.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/schema/types/SendSessionMessageResponse.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

#include <algorithm>

namespace velko {

void ConversationModel::attachFollowUpQueue()
{
    if (!m_followUpQueue && m_workspaceID && m_sessionId.get()) {
        m_followUpQueue = ConversationFollowUpQueues::shared().queue(m_queuePrincipalID, *m_workspaceID,
                                                                     *m_sessionId.get(), m_client);
        notifyChanged();
    }
    if (!m_followUpObservationID && m_followUpQueue) {
        WeakModel<ConversationModel> weak = weakSelf();
        m_followUpObservationID = m_followUpQueue->addObserver([weak]() {
            if (auto model = weak.lock()) {
                // The gates read the queue: its changes are the model's too.
                model->notifyChanged();
                model->deliverNextFollowUp();
            }
        });
    }
}

void ConversationModel::queueDraftAsFollowUp()
{
    if (!canQueueFollowUp())
        return;
    const QString text = m_draftText.get().trimmed();
    const auto attachments = uploadedAttachments(m_attachmentStore->draftAttachments());
    try {
        m_followUpQueue->enqueue(text, attachments, m_agentId.get());
    } catch (...) {
        reportActionError(AppError::fromCurrentException());
        return;
    }
    ChangeBatch batch(this);
    setDraftText(QString());
    m_attachmentStore->setDraftAttachments({});
}

void ConversationModel::deliverNextFollowUp()
{
    if (m_followUpDeliveryTask.isValid())
        return;
    if (!isDeliveryAllowed() || !m_followUpQueue || m_followUpQueue->messages().isEmpty())
        return;
    if (!m_followUpQueue->messages().first().state.is<QueuedFollowUp::State::Queued>())
        return; // later messages never overtake the first
    if (m_followUpQueue->persistenceError() || m_followUpQueue->isStorageBusy() || !m_sessionId.get())
        return;
    const QUuid token = QUuid::createUuid();
    m_followUpDeliveryToken = token;
    m_followUpDeliveryTask = spawnWeak(this, &ConversationModelTasks::deliverFollowUp, *m_sessionId.get(), token);
}

void ConversationModel::releaseFollowUpDelivery(const QUuid &token)
{
    if (m_followUpDeliveryToken != token)
        return; // a newer delivery holds the slot
    m_followUpDeliveryToken.reset();
    // Kept with the finished actions rather than destroyed under the running task.
    m_actionTasks.push_back(std::move(m_followUpDeliveryTask));
    m_followUpDeliveryTask = {};
}

namespace {

// Gives the model's delivery slot back on every way out of a delivery,
// a cancellation included.
struct FollowUpDeliverySlot
{
    WeakModel<ConversationModel> model;
    QUuid token;
    ~FollowUpDeliverySlot() { release(); }
    void release()
    {
        if (auto held = model.lock())
            ConversationModelTasks::releaseFollowUpDelivery(*held, token);
        model = {};
    }
};

} // namespace

void ConversationModelTasks::releaseFollowUpDelivery(ConversationModel &model, const QUuid &token)
{
    model.releaseFollowUpDelivery(token);
}

vrax::Task<> ConversationModelTasks::deliverFollowUp(WeakModel<ConversationModel> self, QString sessionId, QUuid token)
{
    FollowUpDeliverySlot slot{self, token};
    const bool reloaded = co_await reload(self, true);
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = self.lock();
    if (!model || !reloaded || cancellation.isCancelled() || !model->isDeliveryAllowed()
        || model->m_sessionId.get() != sessionId || !model->m_followUpQueue)
        co_return;
    std::shared_ptr<ConversationFollowUpQueue> queue = model->m_followUpQueue;
    const QUuid owner = model->m_followUpDeliveryOwner;
    std::optional<FollowUpClaim> claim;
    try {
        claim = queue->claimNext(owner);
    } catch (...) {
        model->reportActionError(AppError::fromCurrentException());
        co_return;
    }
    if (!claim)
        co_return;
    const vrax::VRAXClient client = model->m_client;
    model.reset();
    co_await queue->waitForStorage();
    model = self.lock();
    if (!model || model->m_isTornDown || cancellation.isCancelled() || queue->persistenceError()
        || !model->isDeliveryAllowed() || !queue->isCurrent(*claim, owner)) {
        queue->interruptClaim(owner);
        co_return;
    }
    if (!claim->message.encodedMessageBody) {
        slot.release();
        queue->failClaim(*claim, owner, QueuedFollowUp::bodyMissingError());
        co_return;
    }
    model.reset();
    std::optional<QString> runId;
    std::optional<AppError> failure;
    try {
        vrax::SendSessionMessageResponse reply = co_await sendDecoding<vrax::SendSessionMessageResponse>(
            client,
            ConversationModel::messagePost(sessionId, *claim->message.encodedMessageBody, claim->message.requestKey));
        runId = reply.runId;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_isTornDown || !queue->isCurrent(*claim, owner)) {
        // A model that is gone leaves nobody to finish the claim: the message
        // waits for the person's review instead of being posted again.
        if (!model && queue->isCurrent(*claim, owner))
            queue->interruptClaim(owner);
        co_return;
    }
    slot.release();
    if (runId) {
        const QueuedFollowUp message = claim->message;
        ChangeBatch batch(model.get());
        queue->completeClaim(*claim, owner);
        model->m_lastSent = ConversationSentMessage{message.text, message.attachments};
        model->appendLocalUserEntry(message.text, message.attachments, *runId);
        model->followRun(*runId);
        if (model->onActivity)
            model->onActivity(sessionId, message.text, message.text);
        if (model->onMessageSent && !model->m_isTornDown)
            model->onMessageSent(sessionId);
        co_return;
    }
    queue->failClaim(*claim, owner, *failure);
    if (failure->kind == AppError::Kind::notFound && model->onSessionMissing)
        model->onSessionMissing(sessionId);
    else if (failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
        model->onSessionEnded();
}

std::optional<QString> ConversationModel::followUpQueueNote() const
{
    if (isAwaitingAnswer())
        return std::nullopt;
    if (m_followUpQueue && m_followUpQueue->isLoadingStorage())
        //: Send waits for older locally saved messages to load
        return tr("Reading your message queue…");
    if (isBlockedByFollowUpQueue())
        //: Local queue persistence blocks newer Send
        return tr("The queue could not be saved. Resolve its save error before sending a new message.");
    if (!m_followUpQueue || m_followUpQueue->messages().isEmpty())
        return std::nullopt;
    if (m_isEnded)
        //: Ended local queue recovery explanation
        return tr("This conversation has ended. Review your queued messages to restore their text and files into a "
                  "new draft.");
    if (m_followUpQueue->isSuspendedForRecovery())
        //: Suspended local queue blocks newer Send
        return tr("Your queued messages are kept for recovery. Review them before sending a new message.");
    const auto &first = m_followUpQueue->messages().first().state;
    if (first.is<QueuedFollowUp::State::Queued>() || first.is<QueuedFollowUp::State::Sending>())
        //: Explain local FIFO ordering for newer draft
        return tr("Your queued messages go first. Your current draft is kept until the queue finishes.");
    //: Explain why a failed FIFO blocks newer Send
    return tr("Resolve the first queued message before sending a new one. Review its recovery options, edit it into "
              "your draft, or remove it from the queue.");
}

void ConversationModel::retryQueuedFollowUp(const QUuid &messageID)
{
    if (!m_canWrite || m_isTornDown || m_isEnded)
        return;
    if (m_followUpQueue) {
        try {
            m_followUpQueue->retry(messageID);
        } catch (...) {
            reportActionError(AppError::fromCurrentException());
        }
    }
    deliverNextFollowUp();
}

std::function<void()> ConversationModel::queuedFollowUpRetryAction(const QUuid &messageID, const QUuid &errorID)
{
    const auto failedWith = [](const ConversationModel &model, const QUuid &messageID) -> const AppError * {
        if (!model.m_canWrite || model.m_isTornDown || model.m_isEnded || !model.m_followUpQueue
            || model.m_followUpQueue->isSuspendedForRecovery())
            return nullptr;
        for (const auto &message : model.m_followUpQueue->messages()) {
            if (message.id == messageID) {
                const auto *failed = message.state.getIf<QueuedFollowUp::State::Failed>();
                return failed ? &failed->error : nullptr;
            }
        }
        return nullptr;
    };
    const AppError *error = failedWith(*this, messageID);
    if (!error || error->id != errorID || !followUpAllowsRetry(*error))
        return {};
    std::weak_ptr<Model> weak = weak_from_this();
    return [weak, messageID, errorID, failedWith]() {
        auto model = std::static_pointer_cast<ConversationModel>(weak.lock());
        if (!model)
            return;
        const AppError *now = failedWith(*model, messageID);
        if (now && now->id == errorID)
            model->retryQueuedFollowUp(messageID);
    };
}

void ConversationModel::editQueuedFollowUp(const QUuid &messageID)
{
    if (!m_canWrite || m_isTornDown || m_isEnded || !m_followUpQueue)
        return;
    std::optional<FollowUpRemoval> removal;
    try {
        removal = m_followUpQueue->remove(messageID);
    } catch (...) {
        reportActionError(AppError::fromCurrentException());
        return;
    }
    if (!removal)
        return;
    const QueuedFollowUp &message = removal->message;
    ChangeBatch batch(this);
    const QString draft = m_draftText;
    setDraftText(draft.isEmpty() ? message.text : message.text + QStringLiteral("\n\n") + draft);
    putAttachmentsFirst(message.attachments);
}

void ConversationModel::putAttachmentsFirst(const QList<TranscriptEntry::Attachment> &attachments)
{
    QList<DraftAttachment> current = m_attachmentStore->draftAttachments();
    QList<DraftAttachment> made;
    for (const auto &attachment : attachments) {
        const bool held = std::any_of(current.cbegin(), current.cend(), [&](const DraftAttachment &draft) {
            return draft.isUploaded() && draft.fileId() == attachment.id;
        });
        if (!held)
            made.append(DraftAttachment::uploadedFile(attachment));
    }
    if (!made.isEmpty())
        m_attachmentStore->setDraftAttachments(made + current);
}

// The undo of removing a queued follow-up; its redo removes it again. A
// restore the queue refuses leaves nothing to redo.
class RemoveQueuedFollowUpCommand : public QUndoCommand
{
public:
    RemoveQueuedFollowUpCommand(std::weak_ptr<Model> model, std::shared_ptr<ConversationFollowUpQueue> queue,
                                FollowUpRemoval removal)
        : m_model(std::move(model)), m_queue(std::move(queue)), m_removal(std::move(removal))
    {
        //: Explicitly discard an unsent queued message
        setText(QCoreApplication::translate("velko::ConversationModel", "Remove from Queue"));
    }

    void undo() override
    {
        auto model = std::static_pointer_cast<ConversationModel>(m_model.lock());
        if (!model || model->m_isTornDown || !model->m_canWrite || model->m_followUpQueue != m_queue) {
            setObsolete(true);
            return;
        }
        bool restored = false;
        try {
            restored = m_queue->restore(m_removal);
        } catch (...) {
            model->reportActionError(AppError::fromCurrentException());
        }
        if (!restored)
            setObsolete(true);
    }

    void redo() override
    {
        if (m_first) {
            m_first = false; // pushed after the removal it stands for
            return;
        }
        auto model = std::static_pointer_cast<ConversationModel>(m_model.lock());
        if (!model || model->m_isTornDown || !model->m_canWrite || model->m_followUpQueue != m_queue) {
            setObsolete(true);
            return;
        }
        std::optional<FollowUpRemoval> removal;
        try {
            removal = m_queue->remove(m_removal.message.id);
        } catch (...) {
            model->reportActionError(AppError::fromCurrentException());
        }
        if (removal)
            m_removal = *removal;
        else
            setObsolete(true);
    }

private:
    std::weak_ptr<Model> m_model;
    std::shared_ptr<ConversationFollowUpQueue> m_queue;
    FollowUpRemoval m_removal;
    bool m_first = true;
};

void ConversationModel::removeQueuedFollowUp(const QUuid &messageID, QUndoStack *undoStack)
{
    if (!m_canWrite || m_isTornDown || !m_followUpQueue)
        return;
    std::optional<FollowUpRemoval> removal;
    try {
        removal = m_followUpQueue->remove(messageID);
    } catch (...) {
        reportActionError(AppError::fromCurrentException());
        return;
    }
    if (!removal || !undoStack)
        return;
    undoStack->push(new RemoveQueuedFollowUpCommand(weak_from_this(), m_followUpQueue, *removal));
}

void ConversationModel::recoverQueueStorage(const QUuid &errorID)
{
    if (!m_canWrite || m_isTornDown || !m_followUpQueue || !m_followUpQueue->canRecoverStorage())
        return;
    if (!m_followUpQueue->persistenceError() || m_followUpQueue->persistenceError()->id != errorID)
        return;
    trackActionTask(vrax::spawn(ConversationModelTasks::recoverQueueStorage(m_followUpQueue, errorID)));
}

vrax::Task<> ConversationModelTasks::recoverQueueStorage(std::shared_ptr<ConversationFollowUpQueue> queue,
                                                         QUuid errorID)
{
    co_await queue->recoverStorage(errorID);
}

// --- Unsent work of an ended conversation ----------------------------------------------------------

bool ConversationModel::canRecoverQueuedMessages() const
{
    return !m_isTornDown && m_isEnded && m_followUpQueue && !m_followUpQueue->messages().isEmpty()
           && bool(onRecoverQueuedMessages);
}

void ConversationModel::recoverQueuedMessages()
{
    if (m_isTornDown || !m_isEnded || !m_followUpQueue || m_followUpQueue->messages().isEmpty())
        return;
    if (onRecoverQueuedMessages)
        onRecoverQueuedMessages();
}

QList<QueuedFollowUp> ConversationModel::suspendFollowUpQueueForRecovery()
{
    m_followUpDeliveryTask.cancel();
    if (m_followUpDeliveryToken)
        releaseFollowUpDelivery(*m_followUpDeliveryToken);
    if (m_followUpObservationID) {
        if (m_followUpQueue)
            m_followUpQueue->removeObserver(*m_followUpObservationID);
        m_followUpObservationID.reset();
    }
    if (!m_followUpQueue)
        return {};
    return m_followUpQueue->suspendForRecovery();
}

std::optional<EndedUnsentDraft> ConversationModel::endedUnsentDraft() const
{
    if (m_isTornDown || !m_isEnded)
        return std::nullopt;
    EndedUnsentDraft draft;
    QList<QString> texts;
    for (const auto &message : m_outbox.get()) {
        if (message.state.is<OutgoingMessage::State::Sending>())
            continue;
        draft.messages.append(message);
        texts.append(message.text);
    }
    for (const auto &answer : m_recoveredDecisionAnswers.get())
        texts.append(answer.text);
    texts.append(m_draftText);
    texts.removeIf([](const QString &text) { return text.isEmpty(); });
    draft.text = texts.join(QStringLiteral("\n\n"));

    QSet<QString> taken;
    for (const auto &message : draft.messages) {
        for (const auto &attachment : message.attachments) {
            if (taken.contains(attachment.id))
                continue;
            taken.insert(attachment.id);
            draft.attachments.append(DraftAttachment::uploadedFile(attachment));
        }
    }
    for (const auto &attachment : m_attachmentStore->draftAttachments()) {
        const auto fileId = attachment.fileId();
        if (attachment.isUploaded() && fileId) {
            if (taken.contains(*fileId))
                continue;
            taken.insert(*fileId);
        }
        draft.attachments.append(attachment);
    }
    draft.answers = m_recoveredDecisionAnswers;
    draft.draftText = m_draftText;
    draft.draftAttachments = m_attachmentStore->draftAttachments();
    draft.draftRevision = m_draftRevision;
    return draft;
}

std::optional<std::pair<QString, QList<DraftAttachment>>>
ConversationModel::takeEndedUnsentDraft(const EndedUnsentDraft &snapshot)
{
    if (!m_canWrite || m_isTornDown || !m_isEnded)
        return std::nullopt;
    const auto now = endedUnsentDraft();
    if (!now || !(*now == snapshot))
        return std::nullopt; // the person or a delivery changed what was shown
    ChangeBatch batch(this);
    QSet<QUuid> messages;
    for (const auto &message : snapshot.messages) {
        m_retryTasks.erase(message.id);
        messages.insert(message.id);
    }
    m_outbox.modify([&](QList<OutgoingMessage> &list) {
        list.removeIf([&](const OutgoingMessage &m) { return messages.contains(m.id); });
    });
    QSet<QUuid> answers;
    for (const auto &answer : snapshot.answers)
        answers.insert(answer.id);
    m_recoveredDecisionAnswers.modify([&](QList<RecoveredDecisionAnswer> &list) {
        list.removeIf([&](const RecoveredDecisionAnswer &a) { return answers.contains(a.id); });
    });
    m_explicitlyRestoredDecisionDrafts.clear();
    m_attachmentStore->takeAll();
    setDraftText(QString());
    return std::make_pair(snapshot.text, snapshot.attachments);
}

} // namespace velko
