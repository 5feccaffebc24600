// WorkspaceInbox: construction, starting and stopping, and what the views read.

#include "app/decisions/WorkspaceInbox.h"
#include "app/decisions/WorkspaceInboxSupport.h"

#include "app/conversations/ConversationModel.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"

namespace velko {

WorkspaceInbox::WorkspaceInbox(vrax::VRAXClient client, std::optional<QString> headAgentId,
                               std::shared_ptr<ConnectivityMonitor> connectivity, bool canDecide,
                               bool canChangeAgentRules, std::optional<QString> decideRefusal,
                               std::shared_ptr<WorkspaceFeed> feed)
    : m_canDecide(canDecide), m_canChangeAgentRules(canChangeAgentRules), m_decideRefusal(std::move(decideRefusal)),
      m_client(std::move(client)), m_headAgentId(std::move(headAgentId)), m_connectivity(std::move(connectivity)),
      m_feed(std::move(feed))
{
}

WorkspaceInbox::~WorkspaceInbox()
{
    for (const auto &model : std::as_const(m_approvalControllers))
        model->tearDown();
    for (const auto &model : std::as_const(m_completedApprovalControllers))
        model->tearDown();
}

// --- Lifecycle -------------------------------------------------------------------

void WorkspaceInbox::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    refresh();
    openStream();
    startPolling();
}

void WorkspaceInbox::refresh()
{
    if (!m_isRunning || m_availability.get() != Availability::available)
        return;
    m_refreshTask.cancel();
    const Generation::Ticket ticket = m_refreshGeneration.advance();
    m_refreshTask = spawnWeak(this, &WorkspaceInbox::load, ticket);
}

void WorkspaceInbox::stop()
{
    ChangeBatch batch(this);
    m_isRunning = false;
    m_approvalReview.reset();
    for (const auto &model : std::as_const(m_approvalControllers))
        model->tearDown();
    for (const auto &model : std::as_const(m_completedApprovalControllers))
        model->tearDown();
    m_approvalControllers.clear();
    m_completedApprovalControllers.clear();
    m_approvalControllerNames.clear();
    notifyChanged();
    m_feed->stop();
    m_refreshTask.cancel();
    m_restartTask.cancel();
    m_pollTask.cancel();
    m_streamToken.reset();
    m_hasStream = false;
    m_streamTask.cancel();
    for (auto &entry : m_approvalCallTasks)
        entry.second.cancel();
    m_approvalCallTasks.clear();
    m_approvalCalls.clear();
    onUpdate = nullptr;
    onTaskConfirmation = nullptr;
    onTaskCompleted = nullptr;
    onNotificationDecisionFailed = nullptr;
    onSessionEnded = nullptr;
    onWorkspaceEvent = nullptr;
}

// --- Queries ---------------------------------------------------------------------

std::optional<DecisionItem> WorkspaceInbox::item(const QString &runId) const
{
    const auto list = m_items.carriedValue();
    if (!list)
        return std::nullopt;
    for (const auto &item : *list) {
        if (item.runId == runId)
            return item;
    }
    return std::nullopt;
}

std::optional<QString> WorkspaceInbox::signature(const QString &runId) const
{
    if (!m_known)
        return std::nullopt;
    const auto it = m_known->constFind(runId);
    if (it == m_known->constEnd())
        return std::nullopt;
    return *it;
}

QList<DecisionItem> WorkspaceInbox::waitingDecisions() const
{
    QList<DecisionItem> result;
    for (const auto &item : m_items.carriedValue().value_or(QList<DecisionItem>())) {
        if (inboxListsKind(item))
            result.append(item);
    }
    return result;
}

bool WorkspaceInbox::isDeciding(const QString &runId) const
{
    const auto model = m_approvalControllers.value(runId);
    return model && model->live() && model->live()->isDeciding;
}

LoadState<QList<PendingToolCall>> WorkspaceInbox::approvalCalls(const QString &signature) const
{
    return loadStateFor(m_approvalCalls, signature);
}

} // namespace velko
