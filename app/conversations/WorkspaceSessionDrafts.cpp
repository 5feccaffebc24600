// WorkspaceSession: the drafts of new conversations. A draft whose first
// message is on its way (in the outbox, or its conversation being created)
// is never torn down by a draft operation: it moves to the delivering drafts
// and is promoted into the open conversations once the platform created it.

#include "app/conversations/WorkspaceSession.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationListModel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

namespace velko {

namespace {

const char *const draftTextContext = "WorkspaceSession";

// "Discard Draft": its undo brings the draft back, its redo does nothing
// (the discard already happened when it was pushed).
class DiscardDraftCommand : public QUndoCommand
{
public:
    DiscardDraftCommand(std::weak_ptr<Model> session, std::optional<QString> agentId, QString text,
                        QList<DraftAttachment> attachments)
        : QUndoCommand(QCoreApplication::translate(draftTextContext, "Discard Draft", "Conversation menu")),
          m_session(std::move(session)), m_agentId(std::move(agentId)), m_text(std::move(text)),
          m_attachments(std::move(attachments))
    {
    }

    void undo() override
    {
        if (const auto session = std::static_pointer_cast<WorkspaceSession>(m_session.lock()))
            session->restoreDiscardedDraft(m_agentId, m_text, m_attachments);
    }
    void redo() override {}

private:
    std::weak_ptr<Model> m_session;
    std::optional<QString> m_agentId;
    QString m_text;
    QList<DraftAttachment> m_attachments;
};

} // namespace

void WorkspaceSession::showDraft()
{
    setHasDraft(true);
    if (m_selection.get() == ConversationSelection::draft() && m_draftModel)
        m_draftModel->setWatched(true);
    setSelection(ConversationSelection::draft());
    setComposerFocusRequest(ConversationSelection::draft());
}

void WorkspaceSession::startNewConversation(const std::optional<QString> &agentId)
{
    if (m_isTornDown)
        return;
    const QString agent = agentId ? *agentId : headAgentOrEmpty();
    if (!m_draftModel) {
        setDraftModel(makeConversationModel(std::nullopt, agent));
        syncDraftContext();
        showDraft();
        return;
    }
    if (m_draftModel->agentId() == agent) {
        showDraft();
        return;
    }
    const std::shared_ptr<ConversationModel> previous = m_draftModel;
    const QString text = previous->draftText();
    const QList<DraftAttachment> attachments = previous->attachmentStore().takeAll();
    previous->setDraftText(QString());
    const std::optional<QString> project = previous->draftProjectId();
    previous->setWatched(false);
    moveModel(previous, isDelivering(*previous) ? Holder::delivering : Holder::none);
    auto next = makeConversationModel(std::nullopt, agent);
    setDraftModel(next);
    next->restoreDraft(text, attachments);
    if (!hasStarted(*next))
        next->setDraftProjectId(project);
    syncDraftContext();
    showDraft();
}

void WorkspaceSession::startNewConversation(const std::optional<QString> &agentId, const QString &prefill)
{
    startNewConversation(agentId);
    if (prefill.isEmpty() || !m_draftModel)
        return;
    const QString previous = m_draftModel->draftText();
    m_draftModel->setDraftText(previous.isEmpty() ? prefill : prefill + QStringLiteral("\n\n") + previous);
}

void WorkspaceSession::startNewConversationInProject(const std::optional<QString> &projectId)
{
    if (m_isTornDown)
        return;
    if (m_draftModel && hasStarted(*m_draftModel)) {
        if (isDelivering(*m_draftModel)) {
            m_draftModel->setWatched(false);
            moveModel(m_draftModel, Holder::delivering);
            syncDraftContext();
        } else {
            preserveDraft();
        }
    }
    if (!m_draftModel) {
        setDraftModel(makeConversationModel(std::nullopt, headAgentOrEmpty()));
        syncDraftContext();
    }
    if (!hasStarted(*m_draftModel))
        m_draftModel->setDraftProjectId(projectId);
    m_draftProjectId.set(projectId);
    showDraft();
}

void WorkspaceSession::removeDraftFromProject()
{
    if (m_draftModel && !hasStarted(*m_draftModel))
        m_draftModel->setDraftProjectId(std::nullopt);
    m_draftProjectId.set(m_draftModel ? m_draftModel->draftProjectId() : std::nullopt);
}

void WorkspaceSession::setDraftAside(bool preserve)
{
    if (!m_draftModel)
        return;
    const std::shared_ptr<ConversationModel> draft = m_draftModel;
    draft->setWatched(false);
    Holder to = Holder::none;
    if (isDelivering(*draft) && !preserve)
        to = Holder::delivering;
    else if (preserve
             && (!draft->draftText().isEmpty() || !draft->attachmentStore().draftAttachments().isEmpty()
                 || !isBlank(*draft)))
        to = Holder::preserved;
    else if (isDelivering(*draft))
        to = Holder::delivering;
    moveModel(draft, to);
    syncDraftContext();
}

void WorkspaceSession::preserveDraft()
{
    setDraftAside(true);
}

void WorkspaceSession::restorePreservedDraft(const QUuid &id)
{
    if (m_isTornDown)
        return;
    const auto it = std::find_if(m_preservedDrafts.cbegin(), m_preservedDrafts.cend(),
                                 [&](const PreservedDraft &draft) { return draft.id == id; });
    if (it == m_preservedDrafts.cend())
        return;
    const std::shared_ptr<ConversationModel> restored = it->model;
    preserveDraft();
    setDraftModel(restored);
    syncDraftContext();
    showDraft();
}

void WorkspaceSession::discardPreservedDraft(const QUuid &id)
{
    if (m_isTornDown)
        return;
    const auto it = std::find_if(m_preservedDrafts.cbegin(), m_preservedDrafts.cend(),
                                 [&](const PreservedDraft &draft) { return draft.id == id; });
    if (it == m_preservedDrafts.cend())
        return;
    for (const auto &message : it->model->outbox()) {
        if (!message.state.is<OutgoingMessage::State::Failed>())
            return; // still being delivered
    }
    moveModel(it->model, Holder::none);
}

void WorkspaceSession::discardDraft(QUndoStack *undoStack)
{
    if (m_isTornDown)
        return;
    QString text;
    QList<DraftAttachment> attachments;
    std::optional<QString> agentId;
    if (m_draftModel) {
        text = m_draftModel->draftText();
        attachments = m_draftModel->attachmentStore().takeAll();
        agentId = m_draftModel->agentId();
        m_draftModel->setDraftText(QString());
    }
    closeDraft();
    if ((!text.isEmpty() || !attachments.isEmpty()) && undoStack)
        undoStack->push(new DiscardDraftCommand(weak_from_this(), agentId, text, attachments));
}

void WorkspaceSession::closeDraft()
{
    ChangeBatch batch(this);
    // A draft whose first message is on its way finishes its delivery unseen.
    setDraftAside(false);
    setHasDraft(false);
    if (m_selection.get() == ConversationSelection::draft()) {
        const auto first = m_list->firstConversation();
        setSelection(first ? std::optional<ConversationSelection>(ConversationSelection::session(first->id))
                           : std::nullopt);
    }
}

void WorkspaceSession::restoreDiscardedDraft(const std::optional<QString> &agentId, const QString &text,
                                             const QList<DraftAttachment> &attachments)
{
    if (m_isTornDown)
        return;
    preserveDraft();
    setDraftModel(makeConversationModel(std::nullopt, agentId ? *agentId : headAgentOrEmpty()));
    syncDraftContext();
    m_draftModel->restoreDraft(text, attachments);
    showDraft();
}

void WorkspaceSession::keepOutboxesIn(const QString &directory)
{
    if (m_isTornDown)
        return;
    m_outboxDirectory = directory;
    if (!m_queueOwnerID)
        return;
    ChangeBatch batch(this);
    for (const auto &stored : ConversationModel::storedOutboxes(directory, *m_queueOwnerID, m_identity.workspace.id)) {
        if (stored.sessionId || stored.messages.isEmpty())
            continue;
        const std::shared_ptr<ConversationModel> draft = makeConversationModel(std::nullopt, stored.agentId);
        draft->restoreStoredDraft(stored);
        if (!m_draftModel) {
            setDraftModel(draft);
            syncDraftContext();
            setHasDraft(true);
        } else {
            moveModel(draft, Holder::delivering);
        }
    }
}

void WorkspaceSession::draftDidCreateConversation(const std::shared_ptr<ConversationModel> &model,
                                                  const ConversationSummary &summary)
{
    ChangeBatch batch(this);
    const bool wasShown = model == m_draftModel && m_selection.get() == ConversationSelection::draft();
    const bool wasDraft = model == m_draftModel;
    ConversationSummary copy = summary;
    copy.agentId = model->agentId();
    copy.agentName = agentName(model->agentId());
    if (const auto older = m_models.value(copy.id); older && older != model) {
        model->adoptOutbox(older->outbox());
        moveModel(older, Holder::none);
    }
    moveModel(model, Holder::models, copy.id);
    m_openConversationIds.modify([&](QSet<QString> &ids) { ids.insert(copy.id); });
    if (wasDraft) {
        syncDraftContext();
        setHasDraft(false);
    }
    m_list->upsert(copy);
    if (wasShown)
        setSelection(ConversationSelection::session(copy.id));
}

} // namespace velko
