// WorkspaceSession: the holders of conversation models and the one step that
// moves a model between them; finding and making models; agent faces,
// choices and mention routing.

#include "app/conversations/WorkspaceSession.h"

#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/LocalizedTextSearch.h"
#include "app/decisions/DecisionItem.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/files/ConversationFiles.h"

#include <algorithm>

namespace velko {

// --- Ownership --------------------------------------------------------------------------------

WorkspaceSession::Holder WorkspaceSession::holderOf(const ConversationModel *model) const
{
    if (!model)
        return Holder::none;
    if (m_draftModel.get() == model)
        return Holder::draft;
    for (const auto &held : m_models) {
        if (held.get() == model)
            return Holder::models;
    }
    for (const auto &held : m_deliveringDrafts) {
        if (held.get() == model)
            return Holder::delivering;
    }
    for (const auto &draft : m_preservedDrafts) {
        if (draft.model.get() == model)
            return Holder::preserved;
    }
    return Holder::none;
}

void WorkspaceSession::moveModel(const std::shared_ptr<ConversationModel> &model, Holder to, const QString &key)
{
    if (!model)
        return;
    // Kept alive through the move, whichever holder had the last reference.
    const std::shared_ptr<ConversationModel> moving = model;
    const Holder from = holderOf(moving.get());
    if (from == to && (to != Holder::models || m_models.value(key) == moving))
        return;
    ChangeBatch batch(this);
    if (to == Holder::none)
        moving->tearDown(); // torn down before it leaves the last holder
    switch (from) {
    case Holder::none:
        break;
    case Holder::models:
        m_models.removeIf([&](const auto &entry) { return entry.value() == moving; });
        break;
    case Holder::draft:
        m_draftModel.reset();
        break;
    case Holder::delivering:
        m_deliveringDrafts.removeIf([&](const auto &held) { return held == moving; });
        break;
    case Holder::preserved:
        m_preservedDrafts.removeIf([&](const PreservedDraft &draft) { return draft.model == moving; });
        notifyChanged();
        break;
    }
    switch (to) {
    case Holder::none:
        break;
    case Holder::models: {
        // Another model held for the same conversation leaves every holder.
        const auto previous = m_models.value(key);
        if (previous && previous != moving)
            moveModel(previous, Holder::none);
        m_models.insert(key, moving);
        break;
    }
    case Holder::draft:
        if (m_draftModel && m_draftModel != moving)
            moveModel(m_draftModel, Holder::none);
        m_draftModel = moving;
        break;
    case Holder::delivering:
        m_deliveringDrafts.append(moving);
        break;
    case Holder::preserved:
        m_preservedDrafts.append(PreservedDraft{QUuid::createUuid(), moving});
        notifyChanged();
        break;
    }
    emit modelsChanged();
}

void WorkspaceSession::setDraftModel(const std::shared_ptr<ConversationModel> &model)
{
    if (model)
        moveModel(model, Holder::draft);
    else if (m_draftModel)
        moveModel(m_draftModel, Holder::none);
}

bool WorkspaceSession::isDelivering(const ConversationModel &model)
{
    return !model.outbox().isEmpty() || model.sessionId().has_value() || model.hasRequestedSession();
}

bool WorkspaceSession::hasStarted(const ConversationModel &model)
{
    return model.sessionId().has_value() || model.hasRequestedSession();
}

bool WorkspaceSession::isBlank(const ConversationModel &model)
{
    if (!model.isEmptyConversation())
        return false;
    const auto &queue = model.followUpQueue();
    return !queue || queue->messages().isEmpty();
}

// --- Finding models ------------------------------------------------------------------------------

std::shared_ptr<ConversationModel> WorkspaceSession::model(const ConversationSelection &selection)
{
    using Kind = ConversationSelection::Kind;
    if (selection.kind() == Kind::draft) {
        if (!m_draftModel) {
            setDraftModel(makeConversationModel(std::nullopt, headAgentOrEmpty()));
            syncDraftContext();
        }
        return m_draftModel;
    }
    if (selection.kind() != Kind::session)
        return nullptr;
    const QString id = *selection.sessionId();
    if (auto existing = m_models.value(id))
        return existing;
    const auto summary = m_list->summary(id);
    const QString agentId = summary && summary->agentId ? *summary->agentId : headAgentOrEmpty();
    auto made = makeConversationModel(id, agentId);
    moveModel(made, Holder::models, id);
    m_openConversationIds.modify([&](QSet<QString> &ids) { ids.insert(id); });
    return made;
}

std::shared_ptr<ConversationModel> WorkspaceSession::existingModel(const ConversationSelection &selection) const
{
    if (selection.kind() == ConversationSelection::Kind::draft)
        return m_draftModel;
    if (selection.kind() == ConversationSelection::Kind::session)
        return m_models.value(*selection.sessionId());
    return nullptr;
}

std::shared_ptr<ConversationModel> WorkspaceSession::openModel(const QString &conversationId) const
{
    if (!m_openConversationIds->contains(conversationId))
        return nullptr;
    return m_models.value(conversationId);
}

// --- Making models --------------------------------------------------------------------------------

std::shared_ptr<ConversationModel> WorkspaceSession::makeConversationModel(const std::optional<QString> &sessionId,
                                                                           const QString &agentId)
{
    const bool canWrite = mayWrite();
    ConversationModelSetup setup;
    setup.sessionId = sessionId;
    setup.agentId = agentId;
    setup.canWrite = canWrite;
    setup.canChangeAgentRules = roleWorks() && grants(QStringLiteral("agents:write"));
    setup.writeRefusal = canWrite ? std::nullopt : m_identity.conversationPermissionNote();
    setup.canAttachFiles = m_identity.canWriteFiles();
    setup.canReadFiles = grants(QStringLiteral("files:read"));
    setup.canManageTasks = roleWorks() && grants(QStringLiteral("sessions:write"));
    setup.canAuthorizeMissions = grants(QStringLiteral("agents:write"));
    setup.workspaceID = m_identity.workspace.id;
    setup.queuePrincipalID = m_queueOwnerID;
    setup.outboxDirectory = m_outboxDirectory;
    // The model makes its live text, attachment store and activity itself,
    // and ties the activity's callbacks to itself.
    auto model = makeModel<ConversationModel>(m_client, m_connectivity, setup);
    const std::weak_ptr<ConversationModel> weakModel = model;
    const std::weak_ptr<Model> weakSession = weak_from_this();
    const auto session = [weakSession]() { return std::static_pointer_cast<WorkspaceSession>(weakSession.lock()); };

    model->files = makeModel<ConversationFiles>(sessionId, m_client);
    model->files->onSessionEnded = [weakModel]() {
        const auto m = weakModel.lock();
        if (m && m->onSessionEnded)
            m->onSessionEnded();
    };
    model->attachFollowUpQueue();

    model->onSessionEnded = m_onSessionEnded;
    model->onActivity = [session](const QString &id, const std::optional<QString> &preview,
                                  const std::optional<QString> &firstMessage) {
        const auto s = session();
        if (!s)
            return;
        if (s->onRunsChanged)
            s->onRunsChanged();
        s->m_list->noteActivity(id, preview, firstMessage);
    };
    model->onRunFinished = [session, weakModel](const QString &id, const QString &runId, const RunStatusValue &status,
                                                const std::optional<QString> &reply) {
        const auto s = session();
        const auto m = weakModel.lock();
        if (s && m)
            s->postReplyNotice(id, runId, status, reply, *m);
    };
    model->onMessageSent = [session](const QString &id) {
        if (const auto s = session())
            s->m_list->unarchiveLocally(id);
    };
    model->onSessionMissing = [session](const QString &id) {
        if (const auto s = session())
            s->handleMissingConversation(id);
    };
    model->onSessionStatusChanged = [session](const QString &id, const ConversationStatus &status) {
        if (const auto s = session())
            s->m_list->updateStatus(id, status);
    };
    model->onContinueInNewConversation = [session, weakModel](const QString &text) {
        const auto s = session();
        if (!s)
            return;
        const auto m = weakModel.lock();
        s->startNewConversation(m ? std::optional<QString>(m->agentId()) : std::nullopt, text);
    };
    model->onRecoverQueuedMessages = [session, weakModel]() {
        const auto s = session();
        const auto m = weakModel.lock();
        if (s && m)
            s->recoverQueuedMessages(m);
    };
    model->routeMention = [session, weakModel](const QString &text, const QList<DraftAttachment> &attachments) {
        const auto s = session();
        const auto m = weakModel.lock();
        if (!s || !m)
            return MentionRouting{};
        return s->routeMention(text, attachments, m);
    };
    model->mentionNames = [session, weakModel]() {
        const auto s = session();
        const auto m = weakModel.lock();
        if (!s || !m)
            return QStringList();
        return s->mentionableAgentNames(*m);
    };
    model->showDraft = [session]() {
        if (const auto s = session())
            s->showDraft();
    };
    if (sessionId) {
        if (const auto summary = m_list->summary(*sessionId))
            model->applyListedLifetime(ConversationLifetime{summary->status, summary->createdAt, summary->expiresAt});
    }
    model->onDecisionMade = [session]() {
        const auto s = session();
        if (!s)
            return;
        if (s->onRunsChanged)
            s->onRunsChanged();
        if (s->m_inbox)
            s->m_inbox->refresh();
    };
    if (!sessionId) {
        model->onSessionCreated = [session, weakModel](const ConversationSummary &summary) {
            const auto s = session();
            const auto m = weakModel.lock();
            if (s && m)
                s->draftDidCreateConversation(m, summary);
        };
    }
    return model;
}

void WorkspaceSession::postReplyNotice(const QString &sessionId, const QString &runId, const RunStatusValue &status,
                                       const std::optional<QString> &reply, const ConversationModel &model)
{
    if (!onReplyFinished)
        return;
    using S = RunStatusValue::Kind;
    ReplyNotice notice;
    if (status.is(S::completed)) {
        notice.kind = ReplyNotice::Kind::replied;
        notice.text = reply;
    } else if (status.is(S::failed) || status.is(S::timeout) || status.is(S::guardrailBlocked)) {
        notice.kind = ReplyNotice::Kind::notFinished;
        if (model.lastOutcome())
            notice.text = model.lastOutcome()->title();
    } else {
        return;
    }
    notice.workspaceId = m_identity.workspace.id;
    notice.sessionId = sessionId;
    notice.runId = runId;
    notice.agentName = agentName(model.agentId());
    if (const auto summary = m_list->summary(sessionId))
        notice.conversationTitle = summary->displayTitle();
    onReplyFinished(notice);
}

// --- Agents ---------------------------------------------------------------------------------------

std::optional<AgentFace> WorkspaceSession::agentFace(const std::optional<QString> &agentId) const
{
    const std::optional<QString> id = agentId ? agentId : m_identity.workspace.headAgentId;
    if (!id || id->isEmpty())
        return std::nullopt;
    if (const auto info = m_agents->agentInfo(*id))
        return AgentFace{*id, info->ui, isHeadAgent(*id)};
    if (m_agents->loadState(*id).isFailed() || !grants(QStringLiteral("agents:read")) || m_agents->roster().isFailed())
        return AgentFace{*id, std::nullopt, isHeadAgent(*id)};
    return std::nullopt; // the record may still arrive
}

QList<AgentChoice> WorkspaceSession::agentChoices() const
{
    QList<AgentChoice> choices;
    for (const auto &agent : m_agents->activeAgents(m_identity.workspace.headAgentId))
        choices.append(AgentChoice{agent.id, agent.name, isHeadAgent(agent.id)});
    if (choices.isEmpty() && m_identity.workspace.headAgentId)
        choices.append(AgentChoice{*m_identity.workspace.headAgentId, m_agentName, true});
    return choices;
}

QList<AgentChoice> WorkspaceSession::filterAgentChoices() const
{
    QSet<QString> ids = m_list->agentIds();
    if (const auto &filter = m_list->agentFilter())
        ids.insert(*filter);
    QList<AgentChoice> choices = agentOptions(ids);
    // Sorted by identifier first, so that equal names keep one order.
    std::sort(choices.begin(), choices.end(), [](const AgentChoice &a, const AgentChoice &b) { return a.id < b.id; });
    std::stable_sort(choices.begin(), choices.end(), [&](const AgentChoice &a, const AgentChoice &b) {
        if (a.isHeadAgent != b.isHeadAgent)
            return a.isHeadAgent;
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    return choices;
}

bool WorkspaceSession::canStartConversation(const QString &agentId) const
{
    if (!mayWrite())
        return false;
    const auto info = m_agents->agentInfo(agentId);
    if (!info)
        return true;
    return info->status.is(AgentInfo::StatusKind::active) && !info->isMachine;
}

std::optional<MentionMatch> WorkspaceSession::mentionTarget(const QString &text) const
{
    QList<AgentChoice> candidates = agentChoices();
    QSet<QString> names;
    for (const auto &choice : std::as_const(candidates))
        names.insert(choice.name.toLower());
    const auto roster = m_agents->roster().carriedValue();
    if (roster) {
        for (const auto &agent : *roster) {
            if (!(agent.isMachine || !agent.status.is(AgentInfo::StatusKind::active)))
                continue;
            if (names.contains(agent.name.toLower()))
                continue;
            candidates.append(AgentChoice{agent.id, agent.name, isHeadAgent(agent.id)});
        }
    }
    return matchMention(text, candidates);
}

MentionRouting WorkspaceSession::routeMention(const QString &text, const QList<DraftAttachment> &attachments,
                                              const std::shared_ptr<ConversationModel> &from)
{
    const auto mention = mentionTarget(text);
    if (!mention || mention->choice.id == from->agentId())
        return MentionRouting{};
    const QString target = mention->choice.id;
    if (canStartConversation(target)) {
        if (from == m_draftModel) {
            from->setDraftText(mention->message);
            startNewConversation(target);
        } else {
            if (m_draftModel
                && (!m_draftModel->draftText().isEmpty()
                    || !m_draftModel->attachmentStore().draftAttachments().isEmpty()
                    || !m_draftModel->outbox().isEmpty() || m_draftModel->sessionId()))
                return MentionRouting{MentionRouting::Kind::refused, MentionRefusal::draftWaiting()};
            startNewConversation(target);
            if (m_draftModel) {
                QList<DraftAttachment> uploaded;
                for (const auto &attachment : attachments) {
                    if (attachment.isUploaded())
                        uploaded.append(attachment);
                }
                m_draftModel->restoreDraft(mention->message, uploaded);
            }
        }
        if (m_draftModel
            && (!mention->message.isEmpty() || !m_draftModel->attachmentStore().draftAttachments().isEmpty()))
            m_draftModel->send();
        return MentionRouting{MentionRouting::Kind::routed, std::nullopt};
    }
    if (mayWrite()) {
        const auto info = m_agents->agentInfo(target);
        if (info && info->isMachine)
            return MentionRouting{MentionRouting::Kind::refused, MentionRefusal::agentIsMachine(mention->choice.name)};
        return MentionRouting{MentionRouting::Kind::refused, MentionRefusal::agentNotActive(mention->choice.name)};
    }
    return MentionRouting{MentionRouting::Kind::refused, MentionRefusal::noPermission()};
}

QStringList WorkspaceSession::mentionableAgentNames(const ConversationModel &model) const
{
    if (!mayWrite())
        return {};
    QStringList names;
    for (const auto &choice : agentChoices()) {
        if (choice.id != model.agentId())
            names.append(choice.name);
    }
    return names;
}

} // namespace velko
