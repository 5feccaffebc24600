#pragma once

// AgentConfiguration: one agent's configuration in one workspace: its record
// (autonomy, skills), the readiness of its skills, the integrations and the
// business-service (MCP) connections offered to it, and the writes that
// change them.
//
//   auto config = velko::makeModel<velko::AgentConfiguration>(client, identity, agentId, [session] { ... });
//   config->refresh();                                        // the four reads
//   config->perform(AgentConfiguration::Intent::skill(u"@acme/pdf"_s, false));
//
// Reads are keyed loads: only the newest load of a key, in an open model whose
// context is current, writes its field. A write is built from a fresh read
// while the agent's write gate is held (one writer per client, workspace and
// agent, in the whole process), sent once with its exact bytes held for a
// retry, and confirmed by reading the changed part back. A held write is sent
// again only after a replay check found the agent's state unchanged since it
// was built. A failed write leaves a failure record (actionError and the held
// request) that decides what Try Again does.
//
// What the person may do is fixed when the model is made, from the role and
// the key's scopes. Main thread only.

#include "app/agents/AgentConfigurationValues.h"
#include "app/agents/AgentConfigurationWriteGate.h"
#include "app/agents/AgentSkillInstallReview.h"
#include "app/agents/AutonomyLevel.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace velko {

struct Identity;
class AgentSkillCatalog;
class MCPServiceConnector;

class AgentConfiguration : public Model
{
    Q_OBJECT

public:
    // A change asked of the configuration.
    struct Intent
    {
        enum class Kind { autonomy, skill, mcp, integration, installSkill };
        Kind kind = Kind::autonomy;
        AutonomyLevel level = AutonomyLevel::manual;   // autonomy
        QString id;                                    // spec, server or integration identifier
        bool on = false;                               // enabled or assigned
        std::optional<AgentSkillInstallReview> review; // installSkill: the review the person saw
        QSet<QString> granted;                         // installSkill: the permissions turned on

        static Intent autonomy(AutonomyLevel level) { return {Kind::autonomy, level, {}, false}; }
        static Intent skill(QString specId, bool enabled) { return {Kind::skill, {}, std::move(specId), enabled}; }
        static Intent mcp(QString serverId, bool enabled) { return {Kind::mcp, {}, std::move(serverId), enabled}; }
        static Intent integration(QString id, bool assigned)
        {
            return {Kind::integration, {}, std::move(id), assigned};
        }
        // Installs the reviewed skill version with the permissions turned on;
        // refused when the review changed meanwhile or the agent has 50 skills.
        // A skill the agent has already is left as it is: nothing is sent.
        static Intent installSkill(AgentSkillInstallReview review, QSet<QString> granted)
        {
            QString id = review.item.identifier();
            return {Kind::installSkill, {}, std::move(id), true, std::move(review), std::move(granted)};
        }

        friend bool operator==(const Intent &, const Intent &) = default;
    };

    // One write, built once and never changed while it is held.
    struct PreparedWrite
    {
        struct Base
        {
            enum class Kind { autonomy, specs, mcp, integrations };
            Kind kind = Kind::autonomy;
            vrax::JSONObject autonomy;
            vrax::JSONValue::Array specs;
            QSet<QString> ids; // mcp or integrations
        };
        vrax::RequestSpec request;
        Base base;
    };

    struct MCPRead
    {
        QList<AgentMCPChoice> choices;
        std::optional<AppError> registryError;
    };

    // Use makeModel<AgentConfiguration>(...).
    AgentConfiguration(vrax::VRAXClient client, const Identity &identity, QString agentID,
                       std::function<bool()> contextIsCurrent);
    ~AgentConfiguration() override;

    const QString &agentID() const { return m_agentID; }
    const QString &workspaceID() const { return m_workspaceID; }
    bool canRead() const { return m_canRead; }
    bool canEdit() const { return m_canEdit; }
    bool canEditIntegrations() const { return m_canEditIntegrations; }
    bool canReadMCP() const { return m_canReadMCP; }
    bool canReadMCPRegistry() const { return m_canReadMCPRegistry; }
    const vrax::VRAXClient &client() const { return m_client; }
    bool isClosed() const { return m_isClosed; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    const LoadState<AgentConfigurationSnapshot> &configuration() const { return m_configuration; }
    const LoadState<QList<AgentIntegrationChoice>> &integrations() const { return m_integrations; }
    const LoadState<QList<AgentMCPChoice>> &mcpServers() const { return m_mcpServers; }
    const std::optional<AppError> &mcpRegistryError() const { return m_mcpRegistryError; }
    const LoadState<QHash<QString, AgentSkillReadiness>> &skillReadiness() const { return m_skillReadiness; }
    const QSet<QString> &busyIDs() const { return m_busyIDs; }
    const std::optional<AppError> &actionError() const { return m_actionError; }
    const std::optional<PreparedWrite> &failedRequest() const { return m_failedRequest; }
    bool failedReadbackOnly() const { return m_failedReadbackOnly; }

    bool isActive() const;

    void loadConfiguration();
    void loadIntegrations();
    void loadMCP();
    void loadReadiness();
    // The four reads again (none while a write is busy), then a re-check of a
    // held write: clears the failure when the change is in place after all.
    void refresh();

    bool isCurrentError(const QUuid &errorID) const;
    // The reload that repairs the failed read with that error; empty when none.
    std::function<void()> reloadAction(const QUuid &errorID);

    bool displayedSkillEnabled(const QString &specId, bool saved) const;
    bool displayedMCPEnabled(const QString &serverId, bool saved) const;
    bool displayedIntegrationAssigned(const QString &integrationId, bool saved) const;
    std::optional<AutonomyLevel> displayedAutonomy(std::optional<AutonomyLevel> saved) const;
    bool needsAutonomyConfirmation(AutonomyLevel target) const;
    bool canToggleSkill(const QString &specId) const;
    bool canToggleMCP(const QString &serverId) const;
    bool canToggleIntegration(const QString &integrationId) const;

    // --- Writes ---------------------------------------------------------------

    static QString busyID(const Intent &intent);
    bool canPerform(const Intent &intent) const;
    void perform(const Intent &intent);
    // Assigns the integration and waits: true once it is confirmed and active.
    vrax::Task<bool> assignIntegration(QString integrationId);
    // Reads the integrations again: whether the agent can use that one now.
    vrax::Task<bool> verifyIntegration(QString integrationId);
    // Try Again of the failed write with that error; empty when not offered.
    std::function<void()> retryAction(const QUuid &errorID);
    void clearFailure();

    void close();

    // The most skills an agent may have.
    static constexpr qsizetype maxSkills = 50;

    // The skill registry browser and the service connector of this agent. The
    // configuration keeps neither (the view does); both stop applying results
    // once the configuration is gone, closed or no longer current, and tell
    // this configuration's session-ended handler.
    std::shared_ptr<AgentSkillCatalog> makeSkillCatalog();
    std::shared_ptr<MCPServiceConnector> makeServiceConnector();

    // The reads, for the write pipeline and its tests; each throws AppError.
    vrax::Task<AgentConfigurationSnapshot> readAgent();
    vrax::Task<QList<AgentIntegrationChoice>> readIntegrations();
    vrax::Task<MCPRead> readMCP();

private:
    using LoadOperation = vrax::Task<void> (*)(WeakModel<AgentConfiguration>, QString, quint64);

    void startLoad(const QString &key, LoadOperation operation);
    void advanceGeneration(const QString &key);
    bool isCurrentLoad(const QString &key, quint64 generation, const vrax::CancellationToken &token) const;
    template <class T>
    void beginLoad(bool allowed, LoadState<T> &field, const QString &key, LoadOperation operation);
    static vrax::Task<void> agentLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation);
    static vrax::Task<void> readinessLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation);
    static vrax::Task<void> integrationsLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation);
    static vrax::Task<void> mcpLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation);

    // What the reads and writes need, so their tasks never hold the model
    // across a suspension.
    struct Context
    {
        WeakModel<AgentConfiguration> weak;
        vrax::VRAXClient client;
        QString agentID;
        QString workspaceID;
        bool canReadMCPRegistry = false;
    };
    Context context();
    static bool stillActive(const Context &ctx);
    static vrax::Task<vrax::JSONValue> getJSON(Context ctx, QString path);
    static vrax::Task<AgentConfigurationSnapshot> fetchAgent(Context ctx);
    static vrax::Task<QHash<QString, AgentSkillReadiness>> fetchReadiness(Context ctx);
    static vrax::Task<QList<AgentIntegrationChoice>> fetchIntegrations(Context ctx);
    static vrax::Task<MCPRead> fetchMCP(Context ctx);
    template <class T>
    using LoadSettle = void (*)(AgentConfiguration &model, bool current, std::optional<T> value,
                                std::exception_ptr error);
    template <class T>
    static vrax::Task<void> loadInto(WeakModel<AgentConfiguration> weak, QString key, quint64 generation,
                                     vrax::Task<T> (*fetch)(Context), LoadSettle<T> settle);
    template <class T, LoadState<T> AgentConfiguration::*field>
    static void settleLoad(AgentConfiguration &model, bool current, std::optional<T> value, std::exception_ptr error);
    static void settleMCP(AgentConfiguration &model, bool current, std::optional<MCPRead> value,
                          std::exception_ptr error);
    static vrax::Task<bool> verify(WeakModel<AgentConfiguration> weak, QString integrationId);

    vrax::TaskHandle<bool> &startWrite(const Intent &intent, std::optional<PreparedWrite> held, bool readbackOnly,
                                       std::optional<QUuid> failureID);
    static vrax::Task<bool> writeTask(WeakModel<AgentConfiguration> weak, Intent intent,
                                      std::optional<PreparedWrite> held, bool readbackOnly,
                                      std::optional<QUuid> failureID, QUuid writeID);
    void finishWrite(const Intent &intent, const QUuid &writeID);
    static vrax::Task<std::optional<PreparedWrite>> prepareWrite(Context ctx, Intent intent);
    static vrax::Task<std::optional<vrax::JSONValue>> sendWrite(Context ctx, vrax::RequestSpec request);
    static vrax::Task<bool> readBack(Context ctx, Intent intent);
    static vrax::Task<bool> replayCheck(Context ctx, PreparedWrite held, Intent intent);
    void recordFailure(const AppError &error, const Intent &intent, bool readbackOnly,
                       std::optional<PreparedWrite> request);
    // A read-back's result replaces what is shown and outdates a load under way.
    void storeAgent(const AgentConfigurationSnapshot &snapshot);
    void storeIntegrations(const QList<AgentIntegrationChoice> &list);
    void storeMCP(const MCPRead &read);
    // The model when a read's result may still be applied; none once it is
    // gone, inactive or cancelled.
    static std::shared_ptr<AgentConfiguration> activeModel(const Context &ctx, const vrax::CancellationToken &token);
    // The same for a replay check, which stops (cancelled) once the intent may
    // no longer be carried out.
    static std::shared_ptr<AgentConfiguration> replayingModel(const Context &ctx, const Intent &intent,
                                                              const vrax::CancellationToken &token);
    void setActionError(std::optional<AppError> error);
    void endSession();

    QString m_agentID;
    QString m_workspaceID;
    bool m_canRead = false;
    bool m_canEdit = false;
    bool m_canEditIntegrations = false;
    bool m_canReadMCP = false;
    bool m_canReadMCPRegistry = false;
    LoadState<AgentConfigurationSnapshot> m_configuration;
    LoadState<QList<AgentIntegrationChoice>> m_integrations;
    LoadState<QList<AgentMCPChoice>> m_mcpServers;
    std::optional<AppError> m_mcpRegistryError;
    LoadState<QHash<QString, AgentSkillReadiness>> m_skillReadiness;
    QSet<QString> m_busyIDs;
    std::optional<AppError> m_actionError;
    std::function<void()> m_onSessionEnded;
    vrax::VRAXClient m_client;
    std::function<bool()> m_contextIsCurrent;
    bool m_isClosed = false;
    std::map<QString, vrax::TaskHandle<void>> m_loads;
    QHash<QString, quint64> m_generations;
    std::map<QUuid, vrax::TaskHandle<bool>> m_writes;
    std::optional<Intent> m_failedIntent;
    std::optional<QUuid> m_failureID;
    std::optional<PreparedWrite> m_failedRequest;
    bool m_failedReadbackOnly = false;
    QHash<QString, Intent> m_pendingIntents;
};

} // namespace velko
