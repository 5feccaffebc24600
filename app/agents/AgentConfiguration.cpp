// One agent's configuration: making it with its permissions, what the views
// ask of it, and the skill browser and service connector made from it.

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationInternal.h"

#include "app/agents/AgentSkillCatalog.h"
#include "app/agents/MCPServiceConnector.h"

#include "app/agents/DeferredRelease.h"
#include "app/auth/Identity.h"

#include <algorithm>

namespace velko {

using namespace agentconfiguration;

AgentConfiguration::AgentConfiguration(vrax::VRAXClient client, const Identity &identity, QString agentID,
                                       std::function<bool()> contextIsCurrent)
    : m_agentID(std::move(agentID)), m_workspaceID(identity.workspace.id), m_client(std::move(client)),
      m_contextIsCurrent(std::move(contextIsCurrent))
{
    m_canRead = identity.allows(QStringLiteral("agents:read"));
    const auto role = identity.role.kind();
    const bool developerOrHigher = role == WorkspaceRole::Kind::developer || role == WorkspaceRole::Kind::admin
                                   || role == WorkspaceRole::Kind::owner;
    if (developerOrHigher) {
        m_canEdit = identity.allows(QStringLiteral("agents:write")) && m_canRead;
        m_canEditIntegrations = m_canEdit && (role == WorkspaceRole::Kind::admin || role == WorkspaceRole::Kind::owner);
        m_canReadMCP = m_canRead;
        m_canReadMCPRegistry = m_canRead;
    }
}

AgentConfiguration::~AgentConfiguration() = default;

bool AgentConfiguration::isActive() const
{
    return !m_isClosed && !m_agentID.isEmpty() && m_contextIsCurrent && m_contextIsCurrent();
}

void AgentConfiguration::endSession()
{
    if (m_onSessionEnded)
        m_onSessionEnded();
}

AgentConfiguration::Context AgentConfiguration::context()
{
    return Context{WeakModel<AgentConfiguration>(weak_from_this()), m_client, m_agentID, m_workspaceID,
                   m_canReadMCPRegistry};
}

bool AgentConfiguration::stillActive(const Context &ctx)
{
    auto self = ctx.weak.lock();
    return self && self->isActive();
}

void AgentConfiguration::setActionError(std::optional<AppError> error)
{
    const bool changed = !(m_actionError == error);
    m_actionError = std::move(error);
    if (changed)
        notifyChanged();
}

// --- What the views ask -------------------------------------------------------

void AgentConfiguration::refresh()
{
    if (!isActive() || !m_busyIDs.isEmpty())
        return;
    loadConfiguration();
    loadIntegrations();
    loadMCP();
    loadReadiness();
    if (m_failedRequest && m_failedIntent && m_failureID && canPerform(*m_failedIntent))
        startWrite(*m_failedIntent, m_failedRequest, false, m_failureID);
}

bool AgentConfiguration::isCurrentError(const QUuid &errorID) const
{
    auto matches = [&errorID](const AppError *error) { return error && error->id == errorID; };
    return (m_actionError && m_actionError->id == errorID) || matches(m_configuration.error())
           || matches(m_integrations.error()) || matches(m_mcpServers.error())
           || (m_mcpRegistryError && m_mcpRegistryError->id == errorID) || matches(m_skillReadiness.error());
}

std::function<void()> AgentConfiguration::reloadAction(const QUuid &errorID)
{
    if (!isActive() || !m_canRead)
        return {};
    auto matches = [&errorID](const AppError *error) { return error && error->id == errorID; };
    QString key;
    if (matches(m_configuration.error()))
        key = agentKey;
    else if (matches(m_integrations.error()))
        key = integrationsKey;
    else if (m_canReadMCP
             && (matches(m_mcpServers.error()) || (m_mcpRegistryError && m_mcpRegistryError->id == errorID)))
        key = mcpKey;
    else if (matches(m_skillReadiness.error()))
        key = readinessKey;
    else
        return {};
    std::weak_ptr<Model> weak = weak_from_this();
    return [weak, key, errorID]() {
        auto model = std::static_pointer_cast<AgentConfiguration>(weak.lock());
        if (!model || !model->isActive() || !model->isCurrentError(errorID))
            return;
        if (key == agentKey)
            model->loadConfiguration();
        else if (key == integrationsKey)
            model->loadIntegrations();
        else if (key == mcpKey)
            model->loadMCP();
        else
            model->loadReadiness();
    };
}

bool AgentConfiguration::displayedSkillEnabled(const QString &specId, bool saved) const
{
    const auto it = m_pendingIntents.constFind(QStringLiteral("skill:") + specId);
    return it != m_pendingIntents.constEnd() && it->kind == Intent::Kind::skill ? it->on : saved;
}

bool AgentConfiguration::displayedMCPEnabled(const QString &serverId, bool saved) const
{
    const auto it = m_pendingIntents.constFind(QStringLiteral("mcp:") + serverId);
    return it != m_pendingIntents.constEnd() && it->kind == Intent::Kind::mcp ? it->on : saved;
}

bool AgentConfiguration::displayedIntegrationAssigned(const QString &integrationId, bool saved) const
{
    const auto it = m_pendingIntents.constFind(QStringLiteral("integration:") + integrationId);
    return it != m_pendingIntents.constEnd() && it->kind == Intent::Kind::integration ? it->on : saved;
}

std::optional<AutonomyLevel> AgentConfiguration::displayedAutonomy(std::optional<AutonomyLevel> saved) const
{
    const auto it = m_pendingIntents.constFind(QStringLiteral("autonomy"));
    return it != m_pendingIntents.constEnd() && it->kind == Intent::Kind::autonomy ? std::optional(it->level) : saved;
}

bool AgentConfiguration::needsAutonomyConfirmation(AutonomyLevel target) const
{
    if (target != AutonomyLevel::approveRisky)
        return false;
    const auto snapshot = m_configuration.carriedValue();
    const auto level = snapshot ? snapshot->autonomy() : std::nullopt;
    return level != AutonomyLevel::approveRisky && level != AutonomyLevel::fullAuto;
}

bool AgentConfiguration::canToggleSkill(const QString &specId) const
{
    if (!m_canEdit || !isActive() || !m_busyIDs.isEmpty() || m_failedRequest || isPlatformSkill(specId))
        return false;
    const auto snapshot = m_configuration.carriedValue();
    if (!snapshot)
        return false;
    const auto skills = snapshot->skills();
    return std::any_of(skills.begin(), skills.end(), [&specId](const AgentConfiguredSkill &s) {
        return textOf(s.raw, QStringLiteral("spec_id")) == specId;
    });
}

bool AgentConfiguration::canToggleMCP(const QString &serverId) const
{
    if (!m_canEdit || !m_canReadMCP || !isActive() || !m_busyIDs.isEmpty() || m_failedRequest)
        return false;
    const auto list = m_mcpServers.carriedValue();
    return list && std::any_of(list->begin(), list->end(), [&](const AgentMCPChoice &c) { return c.id == serverId; });
}

bool AgentConfiguration::canToggleIntegration(const QString &integrationId) const
{
    if (!m_canEditIntegrations || !isActive() || !m_busyIDs.isEmpty() || m_failedRequest)
        return false;
    const auto list = m_integrations.carriedValue();
    using Access = AgentIntegrationChoice::EffectiveAccess;
    return list && std::any_of(list->begin(), list->end(), [&](const AgentIntegrationChoice &c) {
               return c.id == integrationId
                      && (c.effectiveAccess == Access::explicit_ || c.effectiveAccess == Access::notAssigned);
           });
}

void AgentConfiguration::close()
{
    if (m_isClosed)
        return;
    m_isClosed = true;
    releaseAllLater(m_loads);
    releaseAllLater(m_writes);
    m_busyIDs.clear();
    m_pendingIntents.clear();
    notifyChanged();
    clearFailure();
}

std::shared_ptr<AgentSkillCatalog> AgentConfiguration::makeSkillCatalog()
{
    const std::weak_ptr<Model> weak = weak_from_this();
    auto catalog = makeModel<AgentSkillCatalog>(m_client, [weak]() {
        const auto self = std::static_pointer_cast<AgentConfiguration>(weak.lock());
        return self && self->isActive();
    });
    catalog->setOnSessionEnded([weak]() {
        if (const auto self = std::static_pointer_cast<AgentConfiguration>(weak.lock()))
            self->endSession();
    });
    return catalog;
}

std::shared_ptr<MCPServiceConnector> AgentConfiguration::makeServiceConnector()
{
    const std::weak_ptr<Model> weak = weak_from_this();
    MCPServiceConnector::Setup setup(m_client);
    setup.agentID = m_agentID;
    setup.canBrowse = m_canReadMCP;
    setup.canConnect = m_canReadMCP && m_canEdit;
    setup.contextIsCurrent = [weak]() {
        const auto self = std::static_pointer_cast<AgentConfiguration>(weak.lock());
        return self && self->isActive();
    };
    setup.onConnected = [weak]() {
        if (const auto self = std::static_pointer_cast<AgentConfiguration>(weak.lock()))
            self->loadMCP();
    };
    setup.onSessionEnded = [weak]() {
        if (const auto self = std::static_pointer_cast<AgentConfiguration>(weak.lock()))
            self->endSession();
    };
    return makeModel<MCPServiceConnector>(setup);
}

} // namespace velko
