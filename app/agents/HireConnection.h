#pragma once

// HireConnection: one hire of an outside agent, in the hire sheet. It asks the
// platform to hire from a catalog entry (or for a new connect command for an
// agent hired before), holds the command with its expiry on the local clock,
// and reads the agent every 3 seconds until it connects, the command expires or
// the hire is disconnected.
//
//   auto connection = velko::makeModel<velko::HireConnection>(client);
//   connection->setOnAgentChanged([directory](const AgentInfo &a) { directory->upsert(a); });
//   registry.spawn(connection->hire(entry));       // the reply must arrive even if the sheet closed
//   ...
//   connection->stopPolling();                     // the sheet closed or opened a chat
//
// The platform's expiry times are moved onto the local clock by its clock skew
// (the "Date" of each reply minus the local time it was handled). The wait runs
// on the continuous clock, which keeps counting while the machine sleeps; once
// the command's local expiry has passed the agent is read one last time, so an
// agent that connected meanwhile shows as connected, not expired.
//
// hire() and newCommand() hold the connection until their reply is handled;
// the poll holds it weakly and ends at its next wake once it is gone.
// Main thread only.

#include "app/agents/AgentInfo.h"
#include "app/agents/HireCatalogEntry.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace velko {

// How the hire sheet opens: on the catalog, or on a new command for an agent
// hired before.
struct HireStart
{
    enum class Kind { newCommand, catalog };

    Kind kind = Kind::catalog;
    std::optional<AgentInfo> agent; // set for newCommand

    static HireStart catalog() { return HireStart{}; }
    static HireStart newCommand(AgentInfo agent) { return HireStart{Kind::newCommand, std::move(agent)}; }
    // "catalog", or "new-" and the agent's id: a request with another identity
    // replaces the sheet.
    QString identity() const;

    friend bool operator==(const HireStart &, const HireStart &) = default;
};

class HireConnection : public Model
{
    Q_OBJECT

public:
    // The wait between two reads of the agent.
    static constexpr std::chrono::seconds pollInterval{3};

    struct Stage
    {
        enum class Kind { waiting, failed, issuing, connected, expired };

        Kind kind = Kind::issuing;
        std::optional<HireConnect> command; // waiting: the command out, when this client holds it
        std::optional<AppError> error;      // failed

        static Stage waiting(std::optional<HireConnect> command = std::nullopt)
        {
            return Stage{Kind::waiting, std::move(command), std::nullopt};
        }
        static Stage failed(AppError error) { return Stage{Kind::failed, std::nullopt, std::move(error)}; }
        static Stage issuing() { return Stage{Kind::issuing, std::nullopt, std::nullopt}; }
        static Stage connected() { return Stage{Kind::connected, std::nullopt, std::nullopt}; }
        static Stage expired() { return Stage{Kind::expired, std::nullopt, std::nullopt}; }

        friend bool operator==(const Stage &, const Stage &) = default;
    };

    // For a hire from the catalog: issuing, no agent. Use makeModel.
    explicit HireConnection(vrax::VRAXClient client);
    // For a new command for `agent`: waiting without a command, or expired when
    // its hire is disconnected or its expiry has passed.
    HireConnection(vrax::VRAXClient client, AgentInfo agent);
    ~HireConnection() override;

    const Stage &stage() const { return m_stage; }
    const std::optional<AgentInfo> &agent() const { return m_agent; }
    const std::optional<AppError> &checkError() const { return m_checkError; }
    double skew() const { return m_skew; }
    bool isPolling() const { return m_polling.isValid() && !m_polling.isDone(); }

    void setOnAgentChanged(std::function<void(const AgentInfo &)> handler) { m_onAgentChanged = std::move(handler); }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    // Hires from `entry`; returns at once while a hire or command request runs.
    vrax::Task<void> hire(HireCatalogEntry entry);
    // Asks for a new command for the agent; nothing without an agent or while
    // a request runs.
    vrax::Task<void> newCommand();
    // Ends the wait (the sheet closed, or a chat opened).
    void stopPolling();

private:
    enum class CheckResult { keepPolling, stop };

    void setStage(Stage stage);
    void setAgent(const AgentInfo &agent);
    void setCheckError(std::optional<AppError> error);
    void fail(const AppError &error);
    // Sends a hire or command request: the decoded reply with the local time it
    // was handled (the clock skew measured), or none once the failure is shown.
    template <class Reply>
    vrax::Task<std::optional<std::pair<Reply, QDateTime>>> issue(vrax::RequestSpec spec);
    // Shows the reply's connect command and starts waiting for the agent.
    void showCommand(const HireReplies::Connect &connect, const QDateTime &handledAt);
    void startPolling();
    static vrax::Task<void> poll(WeakModel<HireConnection> weak);
    static vrax::Task<CheckResult> checkAgent(WeakModel<HireConnection> weak);
    CheckResult settle(const AgentInfo &agent);
    static QDateTime localNow();

    Stage m_stage = Stage::issuing();
    std::optional<AgentInfo> m_agent;
    std::optional<AppError> m_checkError;
    vrax::VRAXClient m_client;
    double m_skew = 0;
    vrax::TaskHandle<void> m_polling;
    bool m_issuing = false;
    std::function<void(const AgentInfo &)> m_onAgentChanged;
    std::function<void()> m_onSessionEnded;
};

} // namespace velko
