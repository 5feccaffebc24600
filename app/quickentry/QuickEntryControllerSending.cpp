#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/quickentry/QuickEntryController.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {

bool quickEntryMayWrite(const Identity &identity)
{
    return identity.role.isDeveloperOrHigher() && identity.allows(QStringLiteral("sessions:write"))
           && identity.allows(QStringLiteral("runs:create"));
}

bool hasFailedAttachment(const ConversationModel &model)
{
    for (const DraftAttachment &attachment : model.attachmentStore().draftAttachments())
        if (attachment.state.is<DraftAttachment::State::Failed>())
            return true;
    return false;
}

bool hasFailedMessage(const ConversationModel &model)
{
    for (const OutgoingMessage &message : model.outbox())
        if (message.state.is<OutgoingMessage::State::Failed>())
            return true;
    return false;
}

} // namespace

bool QuickEntryController::canSubmit() const
{
    const std::optional<Identity> &identity = m_identity.get();
    if (!identity || !quickEntryMayWrite(*identity))
        return false;
    if (m_submission || m_isPreparing)
        return false;
    const auto &draft = currentDraft();
    if (draft->requiresDeliveryReview() || draft->isEmpty())
        return false;
    const std::optional<QString> &agentID = m_selectedAgentID.get();
    if (!agentID)
        return false;
    bool offered = false;
    const QList<AgentInfo> destinations = agents();
    for (const AgentInfo &agent : destinations)
        offered = offered || agent.id == *agentID;
    if (!offered)
        return false;
    return draft->files().isEmpty() || identity->canWriteFiles();
}

bool QuickEntryController::isWaitingForConnection() const
{
    if (!m_submission)
        return false;
    for (const OutgoingMessage &message : m_submission->outbox())
        if (message.state.is<OutgoingMessage::State::WaitingForConnection>())
            return true;
    return false;
}

bool QuickEntryController::isWatching(const std::shared_ptr<ConversationModel> &model, const QUuid &generation,
                                      const vrax::VRAXClient &client) const
{
    return model && isCurrent(generation, client) && m_submission == model;
}

void QuickEntryController::submit()
{
    if (!canSubmit() || !m_identity.get() || !m_client || !m_connectivity || !m_selectedAgentID.get())
        return;
    const Identity identity = *m_identity.get();
    const vrax::VRAXClient client = *m_client;
    const QUuid generation = m_generation;
    const auto draft = currentDraft();

    const bool canWrite = quickEntryMayWrite(identity);
    ConversationModelSetup setup;
    setup.agentId = *m_selectedAgentID.get();
    setup.canWrite = canWrite;
    setup.writeRefusal = canWrite ? std::nullopt : identity.conversationPermissionNote();
    setup.canAttachFiles = identity.canWriteFiles();
    setup.canReadFiles = identity.allows(QStringLiteral("files:read"));
    setup.canManageTasks = identity.role.isDeveloperOrHigher() && identity.allows(QStringLiteral("sessions:write"));
    setup.canAuthorizeMissions = identity.allows(QStringLiteral("agents:write"));
    setup.workspaceID = identity.workspace.id;
    auto model = makeModel<ConversationModel>(client, m_connectivity, setup);

    const WeakModel<QuickEntryController> weakSelf(weak_from_this());
    const std::weak_ptr<ConversationModel> weakModel = model;
    model->onSessionEnded = [weakSelf, weakModel, generation, client]() {
        const auto self = weakSelf.lock();
        const auto m = weakModel.lock();
        if (self && m && self->isWatching(m, generation, client) && self->onSessionEnded)
            self->onSessionEnded(client);
    };
    const QString workspaceID = identity.workspace.id;
    model->onSessionCreated = [weakSelf, weakModel, generation, client,
                               workspaceID](const ConversationSummary &summary) {
        const auto self = weakSelf.lock();
        const auto m = weakModel.lock();
        if (!self || !m || !self->isWatching(m, generation, client))
            return;
        ChangeBatch batch(self.get());
        self->m_createdWorkspaceID = workspaceID;
        self->m_createdConversation.set(summary);
    };

    ChangeBatch batch(this);
    m_submission = model;
    m_createdConversation.set(std::nullopt);
    m_createdWorkspaceID.reset();
    model->setDraftText(draft->text());
    QStringList paths;
    for (const QUrl &url : draft->files())
        paths.append(url.toLocalFile());
    if (!paths.isEmpty())
        model->attachmentStore().addFiles(paths);
    m_notice.set(std::nullopt);
    startPreparation();
    notifyChanged();
}

void QuickEntryController::startPreparation()
{
    m_task = {};
    m_isPreparing.set(true);
    m_task = spawnWeak(this, &preparation, std::weak_ptr<ConversationModel>(m_submission), m_generation, *m_client,
                       currentDraft()->id());
}

vrax::Task<> QuickEntryController::preparation(WeakModel<QuickEntryController> self,
                                               std::weak_ptr<ConversationModel> weakModel, QUuid generation,
                                               vrax::VRAXClient client, QUuid draftID)
{
    for (;;) {
        {
            const auto controller = self.lock();
            const auto model = weakModel.lock();
            if (!controller || !controller->isWatching(model, generation, client))
                co_return;
            if (hasFailedAttachment(*model)) {
                // The submission stays: the person retries that upload or goes back.
                controller->m_isPreparing.set(false);
                co_return;
            }
            if (model->canSend()) {
                model->send();
                break;
            }
        }
        co_await vrax::sleep(pollInterval, vrax::ClockKind::continuous);
    }
    // The message is in the outbox now: watch it reach the platform, in this
    // same task (a task never replaces its own handle).
    co_await deliveryWatch(self, weakModel, generation, client, draftID);
}

vrax::Task<> QuickEntryController::deliveryWatch(WeakModel<QuickEntryController> self,
                                                 std::weak_ptr<ConversationModel> weakModel, QUuid generation,
                                                 vrax::VRAXClient client, QUuid draftID)
{
    for (;;) {
        {
            const auto controller = self.lock();
            const auto model = weakModel.lock();
            if (!controller || !controller->isWatching(model, generation, client))
                co_return;
            if (hasFailedMessage(*model)) {
                controller->m_isPreparing.set(false);
                co_return;
            }
            if (model->outbox().isEmpty() && model->sessionId()) {
                controller->finishDelivery(draftID);
                co_return;
            }
        }
        co_await vrax::sleep(pollInterval, vrax::ClockKind::continuous);
    }
}

void QuickEntryController::finishDelivery(const QUuid &draftID)
{
    ChangeBatch batch(this);
    m_isPreparing.set(false);
    const auto model = std::move(m_submission);
    m_submission.reset();
    model->tearDown();
    QList<std::shared_ptr<QuickEntryDraft>> drafts;
    for (const auto &draft : m_drafts.get())
        if (draft->id() != draftID)
            drafts.append(draft);
    if (drafts.isEmpty())
        drafts.append(makeModel<QuickEntryDraft>());
    setDrafts(std::move(drafts));
    m_notice.set(QCoreApplication::translate("QuickEntry", "Message sent in a new conversation.",
                                             "Quick message: the platform accepted the message"));
    notifyChanged();
    // The task that called this ends right after; its handle is let go then.
}

void QuickEntryController::retryUpload(const QUuid &attachmentID)
{
    if (!m_submission || !m_client || m_isPreparing)
        return;
    bool found = false;
    for (const DraftAttachment &attachment : m_submission->attachmentStore().draftAttachments())
        found = found || (attachment.id == attachmentID && attachment.source);
    if (!found)
        return;
    m_submission->attachmentStore().retryUpload(attachmentID);
    startPreparation();
}

void QuickEntryController::retryMessage(const QUuid &messageID)
{
    if (!m_submission || !m_client || m_isPreparing)
        return;
    bool found = false;
    for (const OutgoingMessage &message : m_submission->outbox())
        found = found || message.id == messageID;
    if (!found)
        return;
    m_submission->retryMessage(messageID);
    m_task = spawnWeak(this, &deliveryWatch, std::weak_ptr<ConversationModel>(m_submission), m_generation, *m_client,
                       currentDraft()->id());
}

void QuickEntryController::returnToDraft()
{
    if (!m_submission || m_isPreparing || m_submission->sessionId() || !m_submission->outbox().isEmpty())
        return;
    m_task = {};
    const auto model = std::move(m_submission);
    m_submission.reset();
    model->tearDown();
    notifyChanged();
}

void QuickEntryController::stopSending()
{
    if (!m_submission)
        return;
    ChangeBatch batch(this);
    m_task = {};
    abandonSubmission();
}

void QuickEntryController::acknowledgeDeliveryReview()
{
    if (m_submission)
        return;
    currentDraft()->setRequiresDeliveryReview(false);
}

void QuickEntryController::openCreatedConversation()
{
    if (!m_createdConversation.get() || !m_createdWorkspaceID || !m_identity.get()
        || m_identity.get()->workspace.id != *m_createdWorkspaceID)
        return;
    if (onSessionCreated)
        onSessionCreated(*m_createdWorkspaceID, *m_createdConversation.get());
}

} // namespace velko
