#pragma once

// WorkspaceStatus: the two live numbers of the menu-bar extra for the
// signed-in workspace: how many agents work now (distinct agents with a
// queued or running run) and how many local-agent machines are online.
//
// It binds itself to the workspace of the sign-in phase and loads only while
// enabled (the extra is shown): at once on start, every 60 seconds, when the
// machine comes back online and when asked, with or without a delay. A
// refresh asked for while one runs is folded into one more pass; a stop (and
// every rebinding) makes running loads stale. Main thread only.

#include "app/auth/AuthPhase.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

class ConnectivityMonitor;

struct LiveCount
{
    enum class Status { failed, idle, loading, loaded, noPermission };

    Status status = Status::idle;
    std::optional<qint64> value;
    bool isLowerBound = false;     // the true number may be higher
    std::optional<AppError> error; // of `failed`

    static LiveCount idle() { return {}; }
    static LiveCount notPermitted() { return {Status::noPermission, std::nullopt, false, std::nullopt}; }
    friend bool operator==(const LiveCount &, const LiveCount &) = default;
};

class WorkspaceStatus : public Model
{
    Q_OBJECT

public:
    static constexpr int pollSeconds = 60;
    static constexpr int bridgeLowerBound = 50;

    // Made with makeModel<WorkspaceStatus>(connectivity).
    explicit WorkspaceStatus(std::shared_ptr<ConnectivityMonitor> connectivity);
    ~WorkspaceStatus() override;

    const LiveCount &agentsWorking() const { return m_agentsWorking; }
    const LiveCount &localAgentsOnline() const { return m_localAgentsOnline; }
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    bool isBound() const { return m_binding.has_value(); }

    std::function<void(const vrax::VRAXClient &)> onSessionEnded;
    std::function<void(const AppError &, const vrax::VRAXClient &)> onAccessRefused;

    void phaseChanged(const AuthPhase &phase, const std::optional<vrax::VRAXClient> &client);
    void start();
    void stop();
    void scheduleRefresh(std::chrono::nanoseconds delay);
    void refreshNow();

    // The local-agent machines of a bridge status reply that are online, and
    // how many connections it lists in all.
    static std::pair<qint64, qint64> onlineMachines(const vrax::JSONValue &reply);

private:
    struct Binding
    {
        QString workspaceId;
        vrax::VRAXClient client;
        bool canReadRuns = false;
        bool canReadAgents = false;
    };

    void resetCounts();
    LiveCount countAfterFailure(const AppError &error, const LiveCount &previous, const vrax::VRAXClient &client);
    // Marks a count as loading; false, with the count set to not permitted,
    // when the signed-in key may not read it.
    bool beginCount(LiveCount &count, bool permitted);
    static vrax::Task<> pollLoop(WeakModel<WorkspaceStatus> self);
    static vrax::Task<> delayedRefresh(WeakModel<WorkspaceStatus> self, std::chrono::nanoseconds delay);
    static vrax::Task<> reload(WeakModel<WorkspaceStatus> self);
    static vrax::Task<> loadAgentsWorking(WeakModel<WorkspaceStatus> self, vrax::VRAXClient client, bool canReadRuns,
                                          Generation::Ticket generation);
    static vrax::Task<> loadLocalAgentsOnline(WeakModel<WorkspaceStatus> self, vrax::VRAXClient client,
                                              bool canReadAgents, Generation::Ticket generation);

    LiveCount m_agentsWorking;
    LiveCount m_localAgentsOnline;
    const std::shared_ptr<ConnectivityMonitor> m_connectivity;
    std::optional<Binding> m_binding;
    bool m_isEnabled = false;
    Generation m_generation;
    vrax::TaskHandle<> m_pollTask;
    vrax::TaskHandle<> m_delayTask;
    vrax::TaskHandle<> m_reloadTask;
    bool m_isReloading = false;
    bool m_reloadAgain = false;
    std::optional<QUuid> m_connectivityToken;
};

} // namespace velko
