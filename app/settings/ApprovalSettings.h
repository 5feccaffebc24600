#pragma once

// The model behind the approvals pane: the person picks one of the company's
// agents (the head agent at first), sees its approval policy, and changes its
// autonomy level or whether given tools ask first. Every change reads the
// agent afresh, builds its request from what it read, sends it under a new
// idempotency key and reads the agent back; changes wait in one queue and go
// out one at a time, each holding its control's busy id until it has ended.

#include "app/agents/AgentDirectory.h"
#include "app/auth/Identity.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/settings/ApprovalPolicy.h"
#include "app/settings/SettingsFailedAction.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class ApprovalSettings : public Model
{
    Q_OBJECT

public:
    // Busy id of the autonomy level; a rule's switch uses its tool name, a
    // group's switch "group:" followed by the group's id.
    static inline const QString levelBusyId = QStringLiteral("level");

    struct AgentChoice
    {
        QString id;
        QString name;
        bool isHead = false;
        friend bool operator==(const AgentChoice &, const AgentChoice &) = default;
    };

    // The last write that failed, with what queues it again.
    using FailedAction = SettingsFailedAction;

    // Makes a write's request from the policy as just read and the agent's id;
    // throws AppError. Captures the change's values, never the model.
    using Build = std::function<vrax::RequestSpec(const ApprovalPolicy &, const QString &)>;

    struct PendingWrite
    {
        QString agentId;
        QString busyId;
        Build build;
    };

    ApprovalSettings(vrax::VRAXClient client, const Identity &identity);

    const LoadState<ApprovalPolicy> &policy() const { return m_policy; }
    const std::optional<QString> &agentId() const { return m_agentId; }
    const QHash<QString, QSet<QString>> &busy() const { return m_busy; }
    const std::optional<FailedAction> &failedAction() const { return m_failedAction; }
    bool canEdit() const { return m_canEdit; }
    const std::optional<QString> &headAgentId() const { return m_headAgentId; }
    // The model's own agent list; the pane refreshes its roster when it appears.
    const std::shared_ptr<AgentDirectory> &directory() const { return m_directory; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    QList<AgentChoice> agentChoices() const;
    bool isHeadAgentSelected() const;
    bool isBusy(const QString &busyId) const;

    // Selects the agent (the head agent for none or an empty id); starts no load.
    void select(const std::optional<QString> &agentId);
    void reload();
    void setLevel(AutonomyLevel level);
    void setApprovalRequired(bool required, const QStringList &toolIds, const QString &busyId);
    void retryFailedAction();
    void dismissFailedAction();

    // The agent's record and spec catalog, read together; a catalog that
    // cannot be read only costs the grouping. Throws AppError.
    static vrax::Task<ApprovalPolicy> fetchPolicy(vrax::VRAXClient client, QString agentId);
    static QString agentPath(const QString &agentId);

private:
    void enqueue(const QString &busyId, const std::optional<QString> &agentId, Build build);
    void release(const QString &agentId, const QString &busyId);
    void setPolicy(LoadState<ApprovalPolicy> state);
    std::optional<ApprovalPolicy> shownPolicy() const;
    void reportSessionEnded() const;

    static vrax::Task<> load(WeakModel<ApprovalSettings> self, Generation::Ticket ticket, QString agentId);
    static vrax::Task<> runWriter(WeakModel<ApprovalSettings> self);
    static vrax::Task<> perform(WeakModel<ApprovalSettings> self, PendingWrite write);

    vrax::VRAXClient m_client;
    LoadState<ApprovalPolicy> m_policy;
    std::optional<QString> m_agentId;
    QHash<QString, QSet<QString>> m_busy;
    std::optional<FailedAction> m_failedAction;
    bool m_canEdit = false;
    std::optional<QString> m_headAgentId;
    std::shared_ptr<AgentDirectory> m_directory;
    std::function<void()> m_onSessionEnded;
    Generation m_generation;
    QList<PendingWrite> m_queue;
    bool m_writerRunning = false;
    vrax::TaskHandle<> m_load;
    vrax::TaskHandle<> m_writer;
};

} // namespace velko
