#pragma once

// AgentDirectory: the agents of one workspace.
//
// It keeps the roster (GET /api/v1/agents, page by page, without terminated
// agents) and per-agent entries (GET /api/v1/agents/{id}, at most four at a
// time), answers the best known AgentInfo for an identifier, applies changes
// other features learn first (a status after a suspension, a hired agent), and
// republishes its records when a pending hire's connect command expires, so
// every view deriving the hire's presence from the time redraws.
//
//   auto directory = velko::makeModel<velko::AgentDirectory>(client);
//   directory->setOnSessionEnded([session] { ... });
//   co_await directory->refreshRoster();
//   directory->loadAgents({agentId});
//   std::optional<AgentInfo> agent = directory->agentInfo(agentId);
//
// Main thread only. A load's result is applied whenever it arrives; after
// tearDown() results are dropped and nothing new starts.

#include "app/agents/AgentInfo.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <list>
#include <optional>
#include <utility>
#include <variant>

namespace velko {

class AgentDirectory : public Model
{
    Q_OBJECT

public:
    // Roster pages asked for at most; a platform that keeps answering with
    // more pages past this fails the load as an unexpected response.
    static constexpr int maxRosterPages = 200;

    // Use makeModel<AgentDirectory>(client).
    explicit AgentDirectory(vrax::VRAXClient client);
    ~AgentDirectory() override;

    const QHash<QString, LoadState<AgentInfo>> &agents() const { return m_agents; }
    const LoadState<QList<AgentInfo>> &roster() const { return m_roster; }
    const vrax::VRAXClient &client() const { return m_client; }
    bool isTornDown() const { return m_isTornDown; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    // The agent's entry; idle when it has none.
    LoadState<AgentInfo> loadState(const QString &agentId) const;
    // The entry's known value, else the first roster agent with the id.
    std::optional<AgentInfo> agentInfo(const QString &agentId) const;

    // Loads the roster unless torn down or a roster load runs (then it returns
    // at once). The load is a task of its own: cancelling the caller only
    // stops the caller's wait.
    vrax::Task<void> refreshRoster();
    // Loads the entries that need it (none, idle, or failed other than
    // noPermission and notFound), at most four requests at a time.
    void loadAgents(const QStringList &agentIds);
    // Forgets the entry and loads it again, whatever its state.
    void reloadAgent(const QString &agentId);
    // A status change learnt elsewhere, applied to the entry and the roster.
    void setStatus(const AgentInfo::Status &status, const QString &agentId);
    // A record received elsewhere (a hire, a disconnect).
    void upsert(const AgentInfo &agent);
    // Active agents that are not local machines, the head agent first.
    QList<AgentInfo> activeAgents(const std::optional<QString> &headAgentId = std::nullopt) const;

    void tearDown();

private:
    using AgentResult = std::pair<QString, std::variant<AgentInfo, AppError>>;

    static vrax::Task<void> loadRoster(WeakModel<AgentDirectory> weak);
    static vrax::Task<void> runAgentLoads(WeakModel<AgentDirectory> weak, QStringList ids);
    static vrax::Task<AgentResult> fetchAgent(vrax::VRAXClient client, QString agentId);
    static vrax::Task<void> waitForHireExpiry(WeakModel<AgentDirectory> weak, QDateTime expiry);

    void setEntry(const QString &agentId, LoadState<AgentInfo> state);
    void setRoster(LoadState<QList<AgentInfo>> state);
    std::optional<QList<AgentInfo>> knownRoster() const { return m_roster.carriedValue(); }
    void scheduleHireExpiry();
    void republishExpiredHires(const QDateTime &from, const QDateTime &to);
    void endSession();

    QHash<QString, LoadState<AgentInfo>> m_agents;
    LoadState<QList<AgentInfo>> m_roster;
    vrax::VRAXClient m_client;
    bool m_isTornDown = false;
    std::function<void()> m_onSessionEnded;
    vrax::TaskHandle<void> m_hireExpiry;
    vrax::TaskHandle<void> m_rosterLoad;
    std::list<vrax::TaskHandle<void>> m_agentLoads;
};

} // namespace velko
