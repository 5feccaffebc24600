// WorkspaceSession: follow-up messages stranded in a conversation that went
// away or ended, and deleting conversations with everything the session
// holds for them.
//
// The messages of a recovery stay in their conversation's queue (suspended,
// stored) until a restore takes them; the identifiers of conversations that
// went away are remembered in the preferences, so that a later session of
// the same workspace lists their recoveries again.

#include "app/conversations/WorkspaceSession.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/KeyedText.h"
#include "app/platform/Preferences.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>

namespace velko {

namespace {

Q_LOGGING_CATEGORY(workspaceRecoveryLog, "ai.velko.mac.workspace.recovery")

constexpr const char *recoveryTextContext = "WorkspaceSession";

const SourceText notAvailableTitle = QT_TRANSLATE_NOOP3("WorkspaceSession", "Conversation Not Available",
                                                        "Notice title for a conversation that can't be opened");
const SourceText queuedRecoveryMessage = QT_TRANSLATE_NOOP3(
    "WorkspaceSession",
    "This conversation is no longer available. You can restore your queued text and files into a new draft. Check "
    "the previous conversation before sending again: a message may already have been delivered.",
    "Missing chat queue recovery; Restore never sends");
const SourceText reviewQueuedAction =
    QT_TRANSLATE_NOOP3("WorkspaceSession", "Review Queued Messages…", "Open preserved missing-chat queue");
const SourceText noLongerExistsTitle =
    QT_TRANSLATE_NOOP3("WorkspaceSession", "Conversation No Longer Exists", "Notice title");
const SourceText deletedElsewhereMessage = QT_TRANSLATE_NOOP3(
    "WorkspaceSession", "“%1” was deleted on another device or by another member.", "Notice message with title");
const SourceText notSharedMessage =
    QT_TRANSLATE_NOOP3("WorkspaceSession", "It may have been deleted, or it isn't shared with you.",
                       "Notice message for a conversation that can't be opened");

const SourceText draftChangedReason = QT_TRANSLATE_NOOP3(
    "WorkspaceSession",
    "The original draft changed. Review the queued messages again before restoring it. Your messages are kept.",
    "Ended recovery must not clear a newer source draft");
const SourceText agentUnknownReason = QT_TRANSLATE_NOOP3(
    "WorkspaceSession",
    "The original agent could not be confirmed. You can copy your text; the queued messages are kept.",
    "Missing source destination must never fall back to the Head Agent");
const SourceText agentUnavailableReason =
    QT_TRANSLATE_NOOP3("WorkspaceSession",
                       "This agent isn't available for a new conversation with your current sign-in. You can copy "
                       "your text; the queued messages are kept.",
                       "Recovery blocked by write permission or agent state");
const SourceText otherDraftReason = QT_TRANSLATE_NOOP3("WorkspaceSession",
                                                       "Finish or discard your existing draft before restoring "
                                                       "messages for another agent. Your queued messages are kept.",
                                                       "Never reroute a different-agent newer draft");

} // namespace

// --- Listing recoveries ----------------------------------------------------------------------------

std::optional<QString> WorkspaceSession::destinationAgent(const QList<QueuedFollowUp> &messages,
                                                          const std::optional<QString> &fallback) const
{
    QSet<QString> named;
    int unnamed = 0;
    for (const auto &message : messages) {
        if (message.agentID && !message.agentID->isEmpty())
            named.insert(*message.agentID);
        else
            ++unnamed;
    }
    if (named.isEmpty())
        return fallback;
    if (named.size() == 1 && unnamed == 0)
        return *named.cbegin();
    return std::nullopt; // the messages do not agree
}

void WorkspaceSession::listRecovery(const QueuedConversationRecovery &recovery)
{
    QList<QueuedConversationRecovery> recoveries = m_queuedRecoveries;
    recoveries.removeIf([&](const QueuedConversationRecovery &r) { return r.id == recovery.id; });
    recoveries.append(recovery);
    setQueuedRecoveries(std::move(recoveries));
    // A conversation that went away is remembered until its messages are restored or deleted.
    if (!recovery.sourceDraft)
        rememberRecovery(recovery.id, recovery.agentID);
}

void WorkspaceSession::dropRecoveries(const QString &conversationId)
{
    ChangeBatch batch(this);
    QList<QueuedConversationRecovery> recoveries = m_queuedRecoveries;
    if (recoveries.removeIf([&](const QueuedConversationRecovery &r) { return r.id == conversationId; }) > 0)
        setQueuedRecoveries(std::move(recoveries));
    if (m_queuedRecoveryReview && m_queuedRecoveryReview->id == conversationId)
        setQueuedRecoveryReview(std::nullopt);
    forgetRecovery(conversationId);
}

void WorkspaceSession::rememberRecovery(const QString &conversationId, const std::optional<QString> &agentId)
{
    if (!m_defaults)
        return;
    const QString key = recoveryIndexKey(m_identity.workspace.id);
    QVariantMap index = m_defaults->mapValue(key).value_or(QVariantMap());
    index.insert(conversationId, agentId.value_or(QString()));
    m_defaults->setValue(key, index);
}

void WorkspaceSession::forgetRecovery(const QString &conversationId)
{
    if (!m_defaults)
        return;
    const QString key = recoveryIndexKey(m_identity.workspace.id);
    QVariantMap index = m_defaults->mapValue(key).value_or(QVariantMap());
    if (index.remove(conversationId) == 0)
        return;
    if (index.isEmpty())
        m_defaults->remove(key);
    else
        m_defaults->setValue(key, index);
}

vrax::Task<void> WorkspaceSession::rebuildRecoveries(WeakModel<WorkspaceSession> weak, QVariantMap index)
{
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const QString id = it.key();
        const QString storedAgent = it.value().toString();
        std::shared_ptr<ConversationFollowUpQueue> queue;
        {
            auto self = weak.require();
            if (self->m_isTornDown)
                co_return;
            queue = ConversationFollowUpQueues::shared().queue(self->m_queueOwnerID, self->m_identity.workspace.id, id,
                                                               self->m_client);
        }
        if (!queue)
            continue;
        co_await queue->waitForStorage();
        auto self = weak.require();
        if (self->m_isTornDown)
            co_return;
        if (self->m_models.contains(id)
            || std::any_of(self->m_queuedRecoveries.cbegin(), self->m_queuedRecoveries.cend(),
                           [&](const QueuedConversationRecovery &r) { return r.id == id; }))
            continue; // handled afresh meanwhile
        if (queue->messages().isEmpty()) {
            self->forgetRecovery(id);
            continue;
        }
        QueuedConversationRecovery recovery;
        recovery.id = id;
        recovery.messages = queue->suspendForRecovery();
        recovery.agentID = self->destinationAgent(
            recovery.messages, storedAgent.isEmpty() ? std::nullopt : std::optional<QString>(storedAgent));
        qCInfo(workspaceRecoveryLog) << "recovery rebuilt" << recovery.messages.size();
        self->listRecovery(recovery);
    }
}

QStringList WorkspaceSession::queuedRecoveryPreviews() const
{
    QStringList lines;
    for (const auto &recovery : m_queuedRecoveries) {
        for (const auto &message : recovery.messages)
            lines.append(ConversationFollowUpQueues::queuePreview(message));
    }
    return lines;
}

// --- A conversation that went away ---------------------------------------------------------------

void WorkspaceSession::handleMissingConversation(const QString &id)
{
    const auto model = m_models.value(id);
    if (model && model->followUpQueue() && model->followUpQueue()->isLoadingStorage()) {
        keepTask(
            spawnWeak(this, &WorkspaceSession::waitForQueueThenHandle, std::weak_ptr<ConversationModel>(model), id));
        return;
    }
    if (m_deletingIds.contains(id)) {
        forgetConversation(id);
        return;
    }
    ChangeBatch batch(this);
    const auto summary = m_list->summary(id);
    const std::optional<QString> title = summary ? std::optional<QString>(summary->displayTitle()) : std::nullopt;
    const std::optional<QString> listedAgent = summary ? summary->agentId : std::nullopt;
    const QList<QueuedFollowUp> messages = model ? model->suspendFollowUpQueueForRecovery() : QList<QueuedFollowUp>();
    m_list->remove(id);
    forgetConversation(id);
    if (!messages.isEmpty()) {
        QueuedConversationRecovery recovery;
        recovery.id = id;
        recovery.agentID = destinationAgent(messages, listedAgent);
        recovery.messages = messages;
        listRecovery(recovery);
        WorkspaceNotice notice;
        notice.title = notAvailableTitle.text(recoveryTextContext);
        notice.message = queuedRecoveryMessage.text(recoveryTextContext);
        const std::weak_ptr<Model> weak = weak_from_this();
        WorkspaceNotice::Action action;
        action.title = reviewQueuedAction.text(recoveryTextContext);
        action.isDefault = true;
        action.perform = [weak, recovery]() {
            const auto session = std::static_pointer_cast<WorkspaceSession>(weak.lock());
            if (!session)
                return;
            // Reviewed from the event loop, once the alert has closed.
            QMetaObject::invokeMethod(
                session.get(),
                [weak, recovery]() {
                    if (const auto s = std::static_pointer_cast<WorkspaceSession>(weak.lock()))
                        s->reviewQueuedRecovery(recovery);
                },
                Qt::QueuedConnection);
        };
        notice.action = action;
        setNotice(notice);
        return;
    }
    WorkspaceNotice notice;
    notice.isTransient = true;
    if (title) {
        notice.title = noLongerExistsTitle.text(recoveryTextContext);
        notice.message = deletedElsewhereMessage.text(recoveryTextContext).arg(*title);
    } else {
        notice.title = notAvailableTitle.text(recoveryTextContext);
        notice.message = notSharedMessage.text(recoveryTextContext);
    }
    setNotice(notice);
}

vrax::Task<void> WorkspaceSession::waitForQueueThenHandle(WeakModel<WorkspaceSession> weak,
                                                          std::weak_ptr<ConversationModel> model, QString id)
{
    std::shared_ptr<ConversationFollowUpQueue> queue;
    {
        const auto m = model.lock();
        if (!m)
            co_return;
        queue = m->followUpQueue();
    }
    if (queue)
        co_await queue->waitForStorage();
    auto self = weak.lock();
    const auto m = model.lock();
    if (!self || !m || self->m_isTornDown || self->m_models.value(id) != m)
        co_return;
    self->handleMissingConversation(id);
}

// --- A conversation that ended --------------------------------------------------------------------

void WorkspaceSession::recoverQueuedMessages(const std::shared_ptr<ConversationModel> &model)
{
    if (m_isTornDown || !model || !model->sessionId() || m_models.value(*model->sessionId()) != model)
        return;
    if (model->isTornDown() || !model->isEnded())
        return;
    const QList<QueuedFollowUp> messages = model->suspendFollowUpQueueForRecovery();
    if (messages.isEmpty())
        return;
    QueuedConversationRecovery recovery;
    recovery.id = *model->sessionId();
    recovery.agentID = destinationAgent(messages, model->agentId());
    recovery.messages = messages;
    recovery.sourceModel = model;
    recovery.sourceDraft = model->endedUnsentDraft();
    listRecovery(recovery);
    reviewQueuedRecovery(recovery);
}

// --- Review and restore ------------------------------------------------------------------------

void WorkspaceSession::reviewQueuedRecovery(const QueuedConversationRecovery &recovery)
{
    if (m_isTornDown)
        return;
    const bool listed = std::any_of(m_queuedRecoveries.cbegin(), m_queuedRecoveries.cend(),
                                    [&](const QueuedConversationRecovery &r) { return r.id == recovery.id; });
    if (!listed)
        return;
    ChangeBatch batch(this);
    m_queuedRecoveryError.set(std::nullopt);
    setQueuedRecoveryReview(recovery);
}

std::optional<QString> WorkspaceSession::queuedRecoveryBlockReason(const QueuedConversationRecovery &recovery) const
{
    if (recovery.sourceDraft) {
        const auto source = recovery.sourceModel.lock();
        const auto current = m_models.value(recovery.id);
        const auto now = source ? source->endedUnsentDraft() : std::nullopt;
        if (!source || source != current || !now || !(*now == *recovery.sourceDraft))
            return draftChangedReason.text(recoveryTextContext);
    }
    if (!recovery.agentID)
        return agentUnknownReason.text(recoveryTextContext);
    if (!canStartConversation(*recovery.agentID))
        return agentUnavailableReason.text(recoveryTextContext);
    if (m_draftModel && m_draftModel->agentId() != *recovery.agentID)
        return otherDraftReason.text(recoveryTextContext);
    return std::nullopt;
}

void WorkspaceSession::restoreQueuedRecovery(const QueuedConversationRecovery &recovery)
{
    if (m_isTornDown || m_queuedRecoveryIsBusy || !recovery.agentID || queuedRecoveryBlockReason(recovery))
        return;
    const bool listed = std::any_of(m_queuedRecoveries.cbegin(), m_queuedRecoveries.cend(),
                                    [&](const QueuedConversationRecovery &r) { return r.id == recovery.id; });
    if (!listed)
        return;
    const QUuid presentation = m_queuedRecoveryPresentation;
    m_queuedRecoveryError.set(std::nullopt);
    m_queuedRecoveryIsBusy.set(true);
    m_queuedRecoveryTask = spawnWeak(this, &WorkspaceSession::restoreTask, recovery, presentation);
}

vrax::Task<void> WorkspaceSession::restoreTask(WeakModel<WorkspaceSession> weak, QueuedConversationRecovery recovery,
                                               QUuid presentation)
{
    std::shared_ptr<ConversationFollowUpQueue> queue;
    QList<QUuid> ids;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        for (const auto &message : recovery.messages)
            ids.append(message.id);
        queue = ConversationFollowUpQueues::shared().existingQueue(self->m_queueOwnerID, self->m_identity.workspace.id,
                                                                   recovery.id, self->m_client);
    }
    bool taken = false;
    std::optional<AppError> failure;
    if (queue) {
        const std::function<bool(const QList<QueuedFollowUp> &)> apply =
            [weak, recovery, presentation](const QList<QueuedFollowUp> &messages) {
                const auto self = weak.lock();
                return self && self->applyRestoredMessages(recovery, presentation, messages);
            };
        try {
            const std::optional<QList<QueuedFollowUp>> result = co_await queue->takeForRecovery(ids, apply);
            taken = result.has_value();
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    ChangeBatch batch(self.get());
    if (!taken) {
        const bool listed = std::any_of(self->m_queuedRecoveries.cbegin(), self->m_queuedRecoveries.cend(),
                                        [&](const QueuedConversationRecovery &r) { return r.id == recovery.id; });
        if (!self->m_isTornDown && self->m_queuedRecoveryPresentation == presentation && listed)
            self->m_queuedRecoveryError.set(failure ? *failure
                                                    : AppError(AppError::Kind::notFound, ErrorRecovery::none()));
    }
    self->m_queuedRecoveryIsBusy.set(false);
}

bool WorkspaceSession::applyRestoredMessages(const QueuedConversationRecovery &recovery, const QUuid &presentation,
                                             const QList<QueuedFollowUp> &taken)
{
    const bool listed = std::any_of(m_queuedRecoveries.cbegin(), m_queuedRecoveries.cend(),
                                    [&](const QueuedConversationRecovery &r) { return r.id == recovery.id; });
    if (m_isTornDown || m_queuedRecoveryPresentation != presentation || !recovery.agentID
        || queuedRecoveryBlockReason(recovery) || !listed)
        return false;
    ChangeBatch batch(this);
    std::optional<std::pair<QString, QList<DraftAttachment>>> consumed;
    if (recovery.sourceDraft) {
        if (const auto source = m_models.value(recovery.id))
            consumed = source->takeEndedUnsentDraft(*recovery.sourceDraft);
    }
    startNewConversation(*recovery.agentID);
    if (!m_draftModel)
        return false;
    QSet<QString> fileIds;
    for (const auto &attachment : m_draftModel->attachmentStore().draftAttachments()) {
        if (const auto fileId = attachment.fileId(); fileId && attachment.isUploaded())
            fileIds.insert(*fileId);
    }
    QList<DraftAttachment> restored;
    for (const auto &message : taken) {
        for (const auto &file : message.attachments) {
            if (fileIds.contains(file.id))
                continue;
            fileIds.insert(file.id);
            restored.append(DraftAttachment::uploadedFile(file)); // never uploaded again
        }
    }
    QStringList texts;
    if (consumed) {
        for (const auto &attachment : consumed->second) {
            const auto fileId = attachment.fileId();
            if (attachment.isUploaded() && fileId) {
                if (fileIds.contains(*fileId))
                    continue;
                fileIds.insert(*fileId);
            }
            restored.append(attachment);
        }
        texts.append(consumed->first);
    }
    for (const auto &message : taken)
        texts.append(message.text);
    texts.removeIf([](const QString &text) { return text.isEmpty(); });
    m_draftModel->restoreDraft(texts.join(QStringLiteral("\n\n")), restored);
    dropRecoveries(recovery.id);
    setQueuedRecoveryReview(std::nullopt);
    return true;
}

// --- Deleting conversations ----------------------------------------------------------------------

void WorkspaceSession::cleanUpDeleted(const QString &id)
{
    ConversationFollowUpQueues::shared().discardQueue(m_queueOwnerID, m_identity.workspace.id, id, m_client);
    dropRecoveries(id);
    forgetConversation(id);
}

vrax::Task<void> WorkspaceSession::deleteConversation(QString id)
{
    return deleteOne(weakSelf(), std::move(id));
}

vrax::Task<void> WorkspaceSession::deleteConversations(QList<QString> ids)
{
    return deleteMany(weakSelf(), std::move(ids));
}

vrax::Task<void> WorkspaceSession::deleteOne(WeakModel<WorkspaceSession> weak, QString id)
{
    std::shared_ptr<ConversationListModel> list;
    {
        auto self = weak.require();
        self->m_deletingIds.insert(id);
        list = self->m_list;
    }
    std::optional<AppError> failure;
    try {
        co_await list->delete_(id);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.require();
    if (failure) {
        self->m_deletingIds.remove(id);
        throw *failure;
    }
    self->cleanUpDeleted(id);
    self->m_deletingIds.remove(id);
}

vrax::Task<void> WorkspaceSession::deleteMany(WeakModel<WorkspaceSession> weak, QList<QString> ids)
{
    std::shared_ptr<ConversationListModel> list;
    {
        auto self = weak.require();
        for (const auto &id : ids)
            self->m_deletingIds.insert(id);
        list = self->m_list;
    }
    QList<QString> refused;
    for (qsizetype start = 0; start < ids.size(); start += deleteBatchSize) {
        const QList<QString> batch = ids.mid(start, deleteBatchSize);
        std::optional<AppError> failure;
        QList<QString> failed;
        try {
            failed = co_await list->delete_(batch);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        auto self = weak.require();
        if (failure) {
            self->clearDeletingIds(ids);
            throw *failure;
        }
        // Only what the platform deleted is cleaned up: the others keep
        // their conversation, their model and their queued messages.
        const QSet<QString> kept(failed.cbegin(), failed.cend());
        for (const auto &id : batch) {
            if (!kept.contains(id))
                self->cleanUpDeleted(id);
        }
        refused.append(failed);
    }
    auto self = weak.require();
    self->clearDeletingIds(ids);
    if (!refused.isEmpty()) {
        qCInfo(workspaceRecoveryLog) << "conversations not deleted" << refused.size() << "of" << ids.size();
        throw AppError(
            AppError::Kind::conflict, ErrorRecovery::retry(),
            QStringLiteral("%1 of %2 conversations could not be deleted.").arg(refused.size()).arg(ids.size()),
            std::nullopt, std::nullopt, QStringLiteral("partial_delete"));
    }
}

void WorkspaceSession::forgetConversation(const QString &id)
{
    ChangeBatch batch(this);
    if (const auto model = m_models.value(id))
        moveModel(model, Holder::none);
    m_openConversationIds.modify([&](QSet<QString> &ids) { ids.remove(id); });
    if (m_selection.get() && m_selection.get()->isSession(id)) {
        const auto first = m_list->firstConversation();
        setSelection(first ? std::optional<ConversationSelection>(ConversationSelection::session(first->id))
                           : std::nullopt);
    }
}

void WorkspaceSession::clearDeletingIds(const QList<QString> &ids)
{
    for (const auto &id : ids)
        m_deletingIds.remove(id);
}

} // namespace velko
