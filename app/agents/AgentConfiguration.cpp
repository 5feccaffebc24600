#include "app/agents/AgentConfiguration.h"

#include "app/agents/AgentSkillCatalog.h"
#include "app/agents/MCPServiceConnector.h"

#include "app/agents/DeferredRelease.h"
#include "app/auth/Identity.h"
#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/APIError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QMetaObject>

#include <algorithm>

namespace velko {

namespace {

const QString agentKey = QStringLiteral("agent");
const QString readinessKey = QStringLiteral("readiness");
const QString integrationsKey = QStringLiteral("integrations");
const QString mcpKey = QStringLiteral("mcp");

AppError unexpected()
{
    return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry());
}

vrax::JSONValue::Array requireArray(const QString &key, const vrax::JSONValue &value)
{
    if (value.kind() != vrax::JSONValue::Kind::Object)
        throw unexpected();
    const vrax::JSONValue *array = value.asObject().find(key);
    if (!array || array->kind() != vrax::JSONValue::Kind::Array)
        throw unexpected();
    return array->asArray();
}

// The record's "specs": absent gives none; otherwise an array of objects each
// with a non-empty "spec_id".
vrax::JSONValue::Array validatedSpecs(const vrax::JSONObject &record)
{
    const vrax::JSONValue *specs = record.find(QStringLiteral("specs"));
    if (!specs)
        return {};
    if (specs->kind() != vrax::JSONValue::Kind::Array)
        throw unexpected();
    for (const vrax::JSONValue &element : specs->asArray()) {
        if (element.kind() != vrax::JSONValue::Kind::Object)
            throw unexpected();
        const vrax::JSONValue *id = element.asObject().find(QStringLiteral("spec_id"));
        const auto text = id ? id->stringValue() : std::nullopt;
        if (!text || text->isEmpty())
            throw unexpected();
    }
    return specs->asArray();
}

std::optional<QString> textOf(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    return value ? value->stringValue() : std::nullopt;
}

std::optional<QString> integrationIdOf(const vrax::JSONValue &element)
{
    if (element.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    if (auto id = textOf(element.asObject(), QStringLiteral("id")))
        return id;
    return textOf(element.asObject(), QStringLiteral("integration_id"));
}

QString loadKeyOf(const AgentConfiguration::Intent &intent)
{
    switch (intent.kind) {
    case AgentConfiguration::Intent::Kind::mcp:
        return mcpKey;
    case AgentConfiguration::Intent::Kind::integration:
        return integrationsKey;
    default:
        return agentKey;
    }
}

bool isPlatformSkill(const QString &id)
{
    return id == u"@platform/core" || id == u"@platform/essentials";
}

AppError changedElsewhere()
{
    return AppError(AppError::Kind::conflict, ErrorRecovery::none(),
                    QStringLiteral("The saved setting was changed again by someone else."), std::nullopt, std::nullopt,
                    QStringLiteral("agent_configuration_changed_elsewhere"));
}

AppError replayChanged()
{
    return AppError(AppError::Kind::conflict, ErrorRecovery::none(),
                    QStringLiteral("The settings changed after an interrupted save. Refresh and review them; the "
                                   "earlier save may still finish."),
                    std::nullopt, std::nullopt, QStringLiteral("agent_configuration_replay_changed"));
}

vrax::JSONValue sortedIds(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end()); // plain code-unit order
    vrax::JSONValue::Array array;
    for (const QString &id : std::as_const(list))
        array.append(vrax::JSONValue(id));
    return vrax::JSONValue(array);
}

vrax::JSONObject autonomyObjectOf(const vrax::JSONObject &record)
{
    const vrax::JSONValue *autonomy = record.find(QStringLiteral("autonomy"));
    return autonomy && autonomy->kind() == vrax::JSONValue::Kind::Object ? autonomy->asObject() : vrax::JSONObject();
}

// The first element of `specs` that is an object whose "spec_id" is `id`.
qsizetype specIndex(const vrax::JSONValue::Array &specs, const QString &id)
{
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const vrax::JSONValue &element = specs.at(i);
        if (element.kind() == vrax::JSONValue::Kind::Object
            && textOf(element.asObject(), QStringLiteral("spec_id")) == id)
            return i;
    }
    return -1;
}

bool specEnabled(const vrax::JSONObject &spec)
{
    const vrax::JSONValue *enabled = spec.find(QStringLiteral("enabled"));
    return enabled ? enabled->boolValue().value_or(true) : true;
}

// Whether an installed skill's entry is the install the intent asked for: the
// reviewed version, not switched off, and a grant for every approved
// permission (same capability, and same scope, or none where it has none).
bool installHolds(const vrax::JSONObject &spec, const AgentConfiguration::Intent &intent)
{
    if (textOf(spec, QStringLiteral("version")) != intent.review->item.version)
        return false;
    const vrax::JSONValue *enabled = spec.find(QStringLiteral("enabled"));
    if (enabled && enabled->boolValue() == false)
        return false;
    const vrax::JSONValue *granted = spec.find(QStringLiteral("permissions_granted"));
    const vrax::JSONValue::Array grants =
        granted && granted->kind() == vrax::JSONValue::Kind::Array ? granted->asArray() : vrax::JSONValue::Array();
    for (const AgentSkillPermission &permission : intent.review->permissions) {
        if (!intent.granted.contains(permission.identifier()))
            continue;
        const bool found = std::any_of(grants.begin(), grants.end(), [&permission](const vrax::JSONValue &grant) {
            if (grant.kind() != vrax::JSONValue::Kind::Object)
                return false;
            const vrax::JSONObject &object = grant.asObject();
            return textOf(object, QStringLiteral("cap")) == permission.capability
                   && textOf(object, QStringLiteral("scope")) == permission.scope;
        });
        if (!found)
            return false;
    }
    return true;
}

// A write that puts the whole set of `ids` with the intent's id added or taken
// out; the set as it was is kept to check a replay against.
void putIdSetWrite(AgentConfiguration::PreparedWrite &write, vrax::JSONObject &body, QSet<QString> ids,
                   const AgentConfiguration::Intent &intent, AgentConfiguration::PreparedWrite::Base::Kind kind,
                   const QString &key, const QString &path)
{
    write.base.kind = kind;
    write.base.ids = ids;
    if (intent.on)
        ids.insert(intent.id);
    else
        ids.remove(intent.id);
    body.insert(key, sortedIds(ids));
    write.request.method = QStringLiteral("PUT");
    write.request.path = path;
}

// Releases the write gate however the write's frame ends.
struct GateHold
{
    explicit GateHold(AgentConfigurationWriteGate::Key k) : key(std::move(k)) {}
    AgentConfigurationWriteGate::Key key;
    bool held = false;
    GateHold(const GateHold &) = delete;
    ~GateHold()
    {
        if (held)
            AgentConfigurationWriteGate::shared().release(key);
    }
};

} // namespace

// --- Making, permissions and reads ---------------------------------------------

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

void AgentConfiguration::loadConfiguration()
{
    beginLoad(m_canRead, m_configuration, agentKey, &AgentConfiguration::agentLoad);
}

void AgentConfiguration::loadIntegrations()
{
    beginLoad(m_canRead, m_integrations, integrationsKey, &AgentConfiguration::integrationsLoad);
}

void AgentConfiguration::loadMCP()
{
    beginLoad(m_canReadMCP, m_mcpServers, mcpKey, &AgentConfiguration::mcpLoad);
}

void AgentConfiguration::loadReadiness()
{
    beginLoad(m_canRead, m_skillReadiness, readinessKey, &AgentConfiguration::readinessLoad);
}

template <class T>
void AgentConfiguration::beginLoad(bool allowed, LoadState<T> &field, const QString &key, LoadOperation operation)
{
    if (!allowed || !isActive())
        return;
    field = field.reloading();
    notifyChanged();
    startLoad(key, operation);
}

void AgentConfiguration::startLoad(const QString &key, LoadOperation operation)
{
    advanceGeneration(key);
    const quint64 generation = m_generations.value(key);
    m_loads[key] = spawnWeak(this, operation, key, generation);
}

void AgentConfiguration::advanceGeneration(const QString &key)
{
    m_generations[key] += 1;
    const auto it = m_loads.find(key);
    if (it != m_loads.end()) {
        releaseLater(std::move(it->second));
        m_loads.erase(it);
    }
}

bool AgentConfiguration::isCurrentLoad(const QString &key, quint64 generation,
                                       const vrax::CancellationToken &token) const
{
    return isActive() && !token.isCancelled() && m_generations.contains(key) && m_generations.value(key) == generation;
}

namespace {

// The frame around every load: a current result is stored, a current failure
// recorded with the value shown before; anything else is dropped.
template <class T, class Store>
void finishLoad(AgentConfiguration *self, LoadState<T> &field, bool current, std::optional<T> value,
                std::exception_ptr error, Store &&store, const std::function<void(const AppError &)> &onSessionEnded)
{
    if (!current)
        return;
    if (value) {
        store(std::move(*value));
        return;
    }
    const AppError appError = AppError::fromException(error);
    if (appError.kind == AppError::Kind::sessionEnded)
        onSessionEnded(appError);
    field = field.failing(appError);
    self->notifyChanged();
}

} // namespace

// The frame of every load: read, then hand the result to `settle` with
// whether this load is still the current one.
template <class T>
vrax::Task<void> AgentConfiguration::loadInto(WeakModel<AgentConfiguration> weak, QString key, quint64 generation,
                                              vrax::Task<T> (*fetch)(Context), LoadSettle<T> settle)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<Context> ctx;
    if (auto self = weak.lock())
        ctx = self->context();
    else
        co_return;
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value = co_await fetch(*ctx);
    } catch (...) {
        error = std::current_exception();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    settle(*self, self->isCurrentLoad(key, generation, token), std::move(value), error);
}

// A plain load: a current result is stored, a current failure recorded with
// the value shown before; anything else is dropped.
template <class T, LoadState<T> AgentConfiguration::*field>
void AgentConfiguration::settleLoad(AgentConfiguration &model, bool current, std::optional<T> value,
                                    std::exception_ptr error)
{
    finishLoad(
        &model, model.*field, current, std::move(value), error,
        [&model](T loaded) {
            model.*field = LoadState<T>::loaded(std::move(loaded));
            model.notifyChanged();
        },
        [&model](const AppError &) { model.endSession(); });
}

// The servers' load also clears the registry's failure once the whole read fails.
void AgentConfiguration::settleMCP(AgentConfiguration &model, bool current, std::optional<MCPRead> value,
                                   std::exception_ptr error)
{
    if (current && !value && model.m_mcpRegistryError) {
        model.m_mcpRegistryError.reset();
        model.notifyChanged();
    }
    std::optional<QList<AgentMCPChoice>> choices;
    if (value)
        choices = value->choices;
    finishLoad(
        &model, model.m_mcpServers, current, std::move(choices), error,
        [&model, &value](QList<AgentMCPChoice>) { model.storeMCP(*value); },
        [&model](const AppError &) { model.endSession(); });
}

vrax::Task<void> AgentConfiguration::agentLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation)
{
    return loadInto(std::move(weak), std::move(key), generation, &AgentConfiguration::fetchAgent,
                    &AgentConfiguration::settleLoad<AgentConfigurationSnapshot, &AgentConfiguration::m_configuration>);
}

vrax::Task<void> AgentConfiguration::readinessLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation)
{
    return loadInto(
        std::move(weak), std::move(key), generation, &AgentConfiguration::fetchReadiness,
        &AgentConfiguration::settleLoad<QHash<QString, AgentSkillReadiness>, &AgentConfiguration::m_skillReadiness>);
}

vrax::Task<void> AgentConfiguration::integrationsLoad(WeakModel<AgentConfiguration> weak, QString key,
                                                      quint64 generation)
{
    return loadInto(
        std::move(weak), std::move(key), generation, &AgentConfiguration::fetchIntegrations,
        &AgentConfiguration::settleLoad<QList<AgentIntegrationChoice>, &AgentConfiguration::m_integrations>);
}

vrax::Task<void> AgentConfiguration::mcpLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation)
{
    return loadInto(std::move(weak), std::move(key), generation, &AgentConfiguration::fetchMCP,
                    &AgentConfiguration::settleMCP);
}

void AgentConfiguration::storeAgent(const AgentConfigurationSnapshot &snapshot)
{
    advanceGeneration(agentKey);
    m_configuration = LoadState<AgentConfigurationSnapshot>::loaded(snapshot);
    notifyChanged();
}

void AgentConfiguration::storeIntegrations(const QList<AgentIntegrationChoice> &list)
{
    advanceGeneration(integrationsKey);
    m_integrations = LoadState<QList<AgentIntegrationChoice>>::loaded(list);
    notifyChanged();
}

std::shared_ptr<AgentConfiguration> AgentConfiguration::activeModel(const Context &ctx,
                                                                    const vrax::CancellationToken &token)
{
    auto self = ctx.weak.lock();
    return self && self->isActive() && !token.isCancelled() ? self : nullptr;
}

std::shared_ptr<AgentConfiguration> AgentConfiguration::replayingModel(const Context &ctx, const Intent &intent,
                                                                       const vrax::CancellationToken &token)
{
    auto self = ctx.weak.lock();
    if (!self || !self->canPerform(intent) || token.isCancelled())
        throw vrax::CancellationError();
    return self;
}

void AgentConfiguration::storeMCP(const MCPRead &read)
{
    m_mcpServers = LoadState<QList<AgentMCPChoice>>::loaded(read.choices);
    m_mcpRegistryError = read.registryError;
    notifyChanged();
}

void AgentConfiguration::setActionError(std::optional<AppError> error)
{
    const bool changed = !(m_actionError == error);
    m_actionError = std::move(error);
    if (changed)
        notifyChanged();
}

vrax::Task<vrax::JSONValue> AgentConfiguration::getJSON(Context ctx, QString path)
{
    vrax::CancellationToken token = co_await vrax::currentCancellation();
    if (!stillActive(ctx) || token.isCancelled())
        throw vrax::CancellationError();
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = path;
    vrax::JSONValue value = co_await sendDecoding<vrax::JSONValue>(ctx.client, spec);
    if (!stillActive(ctx) || token.isCancelled())
        throw vrax::CancellationError();
    co_return value;
}

vrax::Task<AgentConfigurationSnapshot> AgentConfiguration::readAgent()
{
    return fetchAgent(context());
}

vrax::Task<QList<AgentIntegrationChoice>> AgentConfiguration::readIntegrations()
{
    return fetchIntegrations(context());
}

vrax::Task<AgentConfiguration::MCPRead> AgentConfiguration::readMCP()
{
    return fetchMCP(context());
}

vrax::Task<AgentConfigurationSnapshot> AgentConfiguration::fetchAgent(Context ctx)
{
    const QString path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(ctx.agentID);
    const vrax::JSONValue reply = co_await getJSON(ctx, path);
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        throw unexpected();
    const vrax::JSONObject &record = reply.asObject();
    // A record of another agent or another workspace must never show here.
    if (textOf(record, QStringLiteral("agent_id")) != ctx.agentID
        || textOf(record, QStringLiteral("tenant_id")) != ctx.workspaceID)
        throw unexpected();
    validatedSpecs(record);
    co_return AgentConfigurationSnapshot{textOf(record, QStringLiteral("name")).value_or(ctx.agentID), record};
}

vrax::Task<QHash<QString, AgentSkillReadiness>> AgentConfiguration::fetchReadiness(Context ctx)
{
    const QString path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(ctx.agentID)
                         + QStringLiteral("/spec-catalog");
    const vrax::JSONValue reply = co_await getJSON(ctx, path);
    QHash<QString, AgentSkillReadiness> table;
    for (const vrax::JSONValue &entry : requireArray(QStringLiteral("specs"), reply)) {
        if (entry.kind() != vrax::JSONValue::Kind::Object)
            continue;
        const vrax::JSONObject &object = entry.asObject();
        const auto id = textOf(object, QStringLiteral("spec_id"));
        if (!id)
            continue;
        AgentSkillReadiness readiness;
        readiness.status = textOf(object, QStringLiteral("status")).value_or(QString());
        if (const vrax::JSONValue *requires_ = object.find(QStringLiteral("requires"));
            requires_ && requires_->kind() == vrax::JSONValue::Kind::Object && !requires_->asObject().isEmpty())
            readiness.connectorID = textOf(requires_->asObject(), QStringLiteral("connector"));
        readiness.explanation = textOf(object, QStringLiteral("action"));
        table.insert(*id, readiness);
    }
    co_return table;
}

vrax::Task<QList<AgentIntegrationChoice>> AgentConfiguration::fetchIntegrations(Context ctx)
{
    // Both lists are asked at once; leaving early cancels the other.
    auto workspace = vrax::spawn(getJSON(ctx, QStringLiteral("/api/v1/integrations")));
    auto own = vrax::spawn(getJSON(ctx, QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(ctx.agentID)
                                            + QStringLiteral("/integrations")));
    std::optional<vrax::JSONValue::Array> workspaceList;
    std::exception_ptr failure;
    try {
        const vrax::JSONValue reply = co_await workspace.join();
        workspaceList = requireArray(QStringLiteral("integrations"), reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        own.cancel();
        try {
            co_await own.join();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    const vrax::JSONValue ownReply = co_await own.join();
    const vrax::JSONValue::Array ownList = requireArray(QStringLiteral("integrations"), ownReply);

    QSet<QString> explicitIDs;
    for (const vrax::JSONValue &element : ownList)
        if (const auto id = integrationIdOf(element))
            explicitIDs.insert(*id);
    QHash<QString, vrax::JSONObject> merged;
    QStringList order;
    for (const vrax::JSONValue::Array *list :
         std::initializer_list<const vrax::JSONValue::Array *>{&*workspaceList, &ownList}) {
        for (const vrax::JSONValue &element : *list) {
            const auto id = integrationIdOf(element);
            if (!id)
                throw unexpected();
            if (!merged.contains(*id))
                order.append(*id);
            merged.insert(*id, element.asObject());
        }
    }
    QList<AgentIntegrationChoice> choices;
    for (const QString &id : std::as_const(order))
        choices.append(AgentIntegrationChoice::make(id, merged.value(id), explicitIDs, ctx.agentID));
    std::stable_sort(
        choices.begin(), choices.end(),
        [](const AgentIntegrationChoice &a, const AgentIntegrationChoice &b) { return nameLessThan(a.name, b.name); });
    co_return choices;
}

vrax::Task<AgentConfiguration::MCPRead> AgentConfiguration::fetchMCP(Context ctx)
{
    const QString ownPath =
        QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(ctx.agentID) + QStringLiteral("/mcp-servers");
    const vrax::JSONValue ownReply = co_await getJSON(ctx, ownPath);
    const vrax::JSONValue::Array own = requireArray(QStringLiteral("servers"), ownReply);
    MCPRead read;
    vrax::JSONValue::Array base = own;
    if (ctx.canReadMCPRegistry) {
        std::optional<AppError> registryFailure;
        try {
            const QString registryPath = QStringLiteral("/api/v1/mcp/servers");
            const vrax::JSONValue registry = co_await getJSON(ctx, registryPath);
            base = requireArray(QStringLiteral("servers"), registry);
        } catch (...) {
            registryFailure = AppError::fromCurrentException();
        }
        if (registryFailure) {
            if (registryFailure->kind == AppError::Kind::sessionEnded
                || registryFailure->kind == AppError::Kind::cancelled)
                throw *registryFailure;
            read.registryError = registryFailure;
        }
    }
    QSet<QString> connected;
    for (const vrax::JSONValue &element : own)
        if (element.kind() == vrax::JSONValue::Kind::Object)
            if (const auto id = textOf(element.asObject(), QStringLiteral("id")))
                connected.insert(*id);
    QHash<QString, vrax::JSONObject> merged;
    QStringList order;
    for (const vrax::JSONValue::Array *list : std::initializer_list<const vrax::JSONValue::Array *>{&base, &own}) {
        for (const vrax::JSONValue &element : *list) {
            const auto id = element.kind() == vrax::JSONValue::Kind::Object
                                ? textOf(element.asObject(), QStringLiteral("id"))
                                : std::nullopt;
            if (!id)
                throw unexpected();
            if (!merged.contains(*id))
                order.append(*id);
            merged.insert(*id, element.asObject());
        }
    }
    for (const QString &id : std::as_const(order))
        read.choices.append(AgentMCPChoice::make(id, merged.value(id), connected));
    std::stable_sort(read.choices.begin(), read.choices.end(),
                     [](const AgentMCPChoice &a, const AgentMCPChoice &b) { return nameLessThan(a.name, b.name); });
    co_return read;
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

// --- Writes -------------------------------------------------------------------

QString AgentConfiguration::busyID(const Intent &intent)
{
    switch (intent.kind) {
    case Intent::Kind::autonomy:
        return QStringLiteral("autonomy");
    case Intent::Kind::skill:
    case Intent::Kind::installSkill:
        return QStringLiteral("skill:") + intent.id;
    case Intent::Kind::mcp:
        return QStringLiteral("mcp:") + intent.id;
    case Intent::Kind::integration:
        break;
    }
    return QStringLiteral("integration:") + intent.id;
}

bool AgentConfiguration::canPerform(const Intent &intent) const
{
    return isActive() && m_canEdit && (intent.kind != Intent::Kind::integration || m_canEditIntegrations);
}

void AgentConfiguration::perform(const Intent &intent)
{
    if (!canPerform(intent) || m_failedRequest || m_busyIDs.contains(busyID(intent)))
        return;
    startWrite(intent, std::nullopt, false, std::nullopt);
}

void AgentConfiguration::clearFailure()
{
    const bool changed = m_actionError || m_failedRequest;
    m_actionError.reset();
    m_failedIntent.reset();
    m_failureID.reset();
    m_failedRequest.reset();
    m_failedReadbackOnly = false;
    if (changed)
        notifyChanged();
}

vrax::TaskHandle<bool> &AgentConfiguration::startWrite(const Intent &intent, std::optional<PreparedWrite> held,
                                                       bool readbackOnly, std::optional<QUuid> failureID)
{
    const QUuid writeID = QUuid::createUuid();
    ChangeBatch batch(this);
    if (!failureID) {
        m_pendingIntents.insert(busyID(intent), intent);
        clearFailure();
    }
    m_busyIDs.insert(busyID(intent));
    notifyChanged();
    auto &slot = m_writes[writeID];
    slot = spawnWeak(this, &AgentConfiguration::writeTask, intent, std::move(held), readbackOnly, failureID, writeID);
    return slot;
}

void AgentConfiguration::finishWrite(const Intent &intent, const QUuid &writeID)
{
    ChangeBatch batch(this);
    m_busyIDs.remove(busyID(intent));
    m_pendingIntents.remove(busyID(intent));
    notifyChanged();
    // This runs inside the write's own task: its handle goes once it has returned.
    QMetaObject::invokeMethod(
        this,
        [this, writeID]() {
            const auto it = m_writes.find(writeID);
            if (it != m_writes.end() && it->second.isDone())
                m_writes.erase(it);
        },
        Qt::QueuedConnection);
}

std::function<void()> AgentConfiguration::retryAction(const QUuid &errorID)
{
    if (!isActive() || m_failureID != errorID || !m_actionError || m_actionError->id != errorID || !m_failedIntent
        || !canPerform(*m_failedIntent) || m_busyIDs.contains(busyID(*m_failedIntent)))
        return {};
    const auto recovery = m_actionError->recovery.kind();
    if (recovery != ErrorRecovery::Kind::retry && recovery != ErrorRecovery::Kind::retryAfter
        && m_actionError->kind != AppError::Kind::mfaRequired)
        return {};
    std::weak_ptr<Model> weak = weak_from_this();
    const Intent intent = *m_failedIntent;
    return [weak, errorID, intent]() {
        auto model = std::static_pointer_cast<AgentConfiguration>(weak.lock());
        if (!model || model->m_failureID != errorID || !model->m_actionError || model->m_actionError->id != errorID
            || !model->canPerform(intent) || model->m_busyIDs.contains(busyID(intent)))
            return;
        model->startWrite(intent, model->m_failedRequest, model->m_failedReadbackOnly, std::nullopt);
    };
}

vrax::Task<bool> AgentConfiguration::assignIntegration(QString integrationId)
{
    const Intent intent = Intent::integration(integrationId, true);
    if (!m_canEditIntegrations || !isActive() || m_failedRequest || m_busyIDs.contains(busyID(intent)))
        co_return false;
    auto join = startWrite(intent, std::nullopt, false, std::nullopt).join();
    bool result = false;
    try {
        result = co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
    co_return result;
}

vrax::Task<bool> AgentConfiguration::verifyIntegration(QString integrationId)
{
    return verify(WeakModel<AgentConfiguration>(weak_from_this()), std::move(integrationId));
}

vrax::Task<bool> AgentConfiguration::verify(WeakModel<AgentConfiguration> weak, QString integrationId)
{
    std::optional<Context> ctx;
    {
        auto self = weak.lock();
        if (!self || !self->m_canRead || !self->isActive())
            co_return false;
        ctx = self->context();
    }
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<QList<AgentIntegrationChoice>> list;
    std::optional<AppError> failure;
    try {
        list = co_await fetchIntegrations(*ctx);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self || !self->isActive() || token.isCancelled())
        co_return false;
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        self->setActionError(*failure);
        self->m_failureID = failure->id;
        self->m_failedIntent.reset();
        co_return false;
    }
    self->storeIntegrations(*list);
    using Access = AgentIntegrationChoice::EffectiveAccess;
    co_return std::any_of(list->begin(), list->end(), [&](const AgentIntegrationChoice &c) {
        return c.id == integrationId && (c.isExplicitlyAssigned || c.effectiveAccess == Access::inherited)
               && c.status == u"active";
    });
}

void AgentConfiguration::recordFailure(const AppError &error, const Intent &intent, bool readbackOnly,
                                       std::optional<PreparedWrite> request)
{
    if (!isActive())
        return;
    if (error.kind == AppError::Kind::sessionEnded) {
        endSession();
        return;
    }
    if (error.kind == AppError::Kind::cancelled)
        return;
    ChangeBatch batch(this);
    setActionError(error);
    m_failureID = error.id;
    m_failedIntent = intent;
    m_failedReadbackOnly = readbackOnly;
    m_failedRequest = std::move(request);
    notifyChanged();
}

// --- The write task -----------------------------------------------------------

namespace {

// Runs the write's finish once, on every exit after the gate was entered.
struct WriteFinish
{
    WriteFinish(WeakModel<AgentConfiguration> w, std::function<void(AgentConfiguration &)> f)
        : weak(std::move(w)), finish(std::move(f))
    {
    }
    WeakModel<AgentConfiguration> weak;
    std::function<void(AgentConfiguration &)> finish;
    WriteFinish(const WriteFinish &) = delete;
    ~WriteFinish()
    {
        if (auto model = weak.lock())
            finish(*model);
    }
};

} // namespace

vrax::Task<bool> AgentConfiguration::writeTask(WeakModel<AgentConfiguration> weak, Intent intent,
                                               std::optional<PreparedWrite> held, bool readbackOnly,
                                               std::optional<QUuid> failureID, QUuid writeID)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<Context> ctx;
    AgentConfigurationWriteGate::Key key;
    {
        auto self = weak.lock();
        if (!self)
            co_return false;
        ctx = self->context();
        key = {&self->m_client.configuration(), self->m_workspaceID, self->m_agentID};
    }
    WriteFinish finish{weak, [intent, writeID](AgentConfiguration &model) { model.finishWrite(intent, writeID); }};
    GateHold gate{key};
    co_await AgentConfigurationWriteGate::shared().acquire(key);
    gate.held = true;

    auto mayGoOn = [&]() {
        auto self = weak.lock();
        return self && self->canPerform(intent) && !token.isCancelled();
    };
    // Records a failure of the write (unless it may no longer go on).
    auto record = [&](const AppError &error, bool readbackOnlyRecord, std::optional<PreparedWrite> request) {
        auto self = weak.lock();
        if (!self || !self->isActive() || token.isCancelled())
            return;
        self->recordFailure(error, intent, readbackOnlyRecord, std::move(request));
    };

    if (!mayGoOn())
        co_return false;
    weak.lock()->advanceGeneration(loadKeyOf(intent));
    if (!mayGoOn())
        co_return false;

    // What to do next, and how a failed read-back is recorded.
    enum class Next { build, send, readBack, done };
    Next next = Next::build;
    bool readbackRecordOnly = false;
    std::optional<PreparedWrite> sending;
    bool result = false;
    std::optional<AppError> failure;

    if (readbackOnly) {
        next = Next::readBack;
        readbackRecordOnly = true;
    } else if (held) {
        bool resend = false;
        try {
            resend = co_await replayCheck(*ctx, *held, intent);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            const bool keep = failure->code != QStringLiteral("agent_configuration_replay_changed");
            record(*failure, false, keep ? held : std::nullopt);
            co_return false;
        }
        if (failureID) {
            // The refresh re-check never sends.
            if (resend)
                co_return false;
            if (auto self = weak.lock(); self && self->m_failureID == failureID)
                self->clearFailure();
            next = Next::readBack;
            readbackRecordOnly = true;
        } else if (resend) {
            if (!mayGoOn())
                co_return false;
            sending = held;
            next = Next::send;
        } else {
            next = Next::readBack;
            readbackRecordOnly = true;
        }
    }

    int rebuilds = 0;
    while (next != Next::done) {
        if (next == Next::build) {
            std::optional<PreparedWrite> built;
            try {
                built = co_await prepareWrite(*ctx, intent);
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
            if (failure) {
                record(*failure, false, std::nullopt);
                co_return false;
            }
            if (!built) {
                next = Next::readBack;
                readbackRecordOnly = false;
                continue;
            }
            if (!mayGoOn())
                co_return false;
            sending = std::move(built);
            next = Next::send;
            continue;
        }
        if (next == Next::send) {
            std::optional<vrax::JSONValue> reply;
            bool sent = false;
            try {
                reply = co_await sendWrite(*ctx, sending->request);
                sent = true;
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
            if (!sent) {
                if (!stillActive(*ctx) || token.isCancelled())
                    co_return false;
                const AppError error = *failure;
                failure.reset();
                if (error.kind == AppError::Kind::sessionEnded || error.kind == AppError::Kind::cancelled) {
                    record(error, false, std::nullopt); // an ended session is told, nothing recorded
                    co_return false;
                }
                if (error.status == 409 && error.kind == AppError::Kind::conflict) {
                    if (error.code == QStringLiteral("IDEMPOTENCY_KEY_REUSED")) {
                        record(error, false, sending);
                        co_return false;
                    }
                    if (error.code != QStringLiteral("skill_review_changed") && rebuilds < 2) {
                        ++rebuilds;
                        if (!mayGoOn())
                            co_return false;
                        sending.reset();
                        next = Next::build;
                        continue;
                    }
                    record(error, false, std::nullopt);
                    co_return false;
                }
                const bool keep = !error.needsFreshIdempotencyKey()
                                  && error.code != QStringLiteral("agent_configuration_replay_changed");
                record(error, false, keep ? sending : std::nullopt);
                co_return false;
            }
            // The reply check.
            if (!mayGoOn())
                co_return false;
            if (intent.kind == Intent::Kind::integration && reply && reply->kind() == vrax::JSONValue::Kind::Object) {
                const vrax::JSONValue *diff = reply->asObject().find(QStringLiteral("diff"));
                const vrax::JSONValue *unknown = diff && diff->kind() == vrax::JSONValue::Kind::Object
                                                     ? diff->asObject().find(QStringLiteral("unknown"))
                                                     : nullptr;
                if (unknown && unknown->kind() == vrax::JSONValue::Kind::Array && !unknown->asArray().isEmpty()) {
                    record(AppError(AppError::Kind::invalidInput, ErrorRecovery::retry(),
                                    QStringLiteral("The platform did not assign an unknown integration.")),
                           true, std::nullopt);
                    co_return false;
                }
            }
            next = Next::readBack;
            readbackRecordOnly = true;
            continue;
        }
        // Read back.
        try {
            result = co_await readBack(*ctx, intent);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            record(*failure, readbackRecordOnly, std::nullopt);
            co_return false;
        }
        next = Next::done;
    }
    co_return result;
}

vrax::Task<std::optional<AgentConfiguration::PreparedWrite>> AgentConfiguration::prepareWrite(Context ctx,
                                                                                              Intent intent)
{
    const QString path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(ctx.agentID);
    vrax::JSONObject body;
    PreparedWrite write;
    write.request.method = QStringLiteral("PATCH");
    write.request.path = path;

    switch (intent.kind) {
    case Intent::Kind::autonomy: {
        if (intent.level == AutonomyLevel::fullAuto)
            throw AppError(AppError::Kind::noPermission, ErrorRecovery::none());
        const AgentConfigurationSnapshot snapshot = co_await fetchAgent(ctx);
        vrax::JSONObject autonomy = autonomyObjectOf(snapshot.raw);
        const QString word = autonomyWireWord(intent.level);
        if (!autonomy.isEmpty() && textOf(autonomy, QStringLiteral("level")) == word)
            co_return std::nullopt;
        write.base.kind = PreparedWrite::Base::Kind::autonomy;
        write.base.autonomy = autonomy;
        autonomy.insert(QStringLiteral("level"), vrax::JSONValue(word));
        body.insert(QStringLiteral("autonomy"), vrax::JSONValue(autonomy));
        break;
    }
    case Intent::Kind::skill: {
        const AgentConfigurationSnapshot snapshot = co_await fetchAgent(ctx);
        vrax::JSONValue::Array specs = validatedSpecs(snapshot.raw);
        const qsizetype index = specIndex(specs, intent.id);
        if (index < 0 || specs.at(index).asObject().isEmpty())
            throw AppError(AppError::Kind::notFound, ErrorRecovery::none());
        if (isPlatformSkill(intent.id))
            throw AppError(AppError::Kind::noPermission, ErrorRecovery::none());
        vrax::JSONObject element = specs.at(index).asObject();
        if (specEnabled(element) == intent.on)
            co_return std::nullopt;
        write.base.kind = PreparedWrite::Base::Kind::specs;
        write.base.specs = specs;
        element.insert(QStringLiteral("enabled"), vrax::JSONValue(intent.on));
        specs[index] = vrax::JSONValue(element);
        body.insert(QStringLiteral("specs"), vrax::JSONValue(specs));
        break;
    }
    case Intent::Kind::installSkill: {
        const AgentSkillInstallReview &reviewed = *intent.review;
        if (!reviewed.allowsInstall(intent.granted))
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none());
        const AgentSkillInstallReview current = co_await AgentSkillInstallReview::fetch(ctx.client, reviewed.item);
        if (current.manifest != reviewed.manifest || current.permissions != reviewed.permissions
            || !current.isInstallable())
            throw AppError(
                AppError::Kind::conflict, ErrorRecovery::none(),
                QStringLiteral("The skill's permissions changed. Review the current version before installing it."),
                std::nullopt, std::nullopt, QStringLiteral("skill_review_changed"));
        const AgentConfigurationSnapshot snapshot = co_await fetchAgent(ctx);
        vrax::JSONValue::Array specs = validatedSpecs(snapshot.raw);
        // A skill the agent has already, in whatever version or state, is left
        // as it is (switching it back on is a skill switch); so it never meets
        // the limit either.
        if (specIndex(specs, intent.id) >= 0)
            co_return std::nullopt;
        if (specs.size() >= maxSkills)
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                           QStringLiteral("The agent already has 50 skills."));
        write.base.kind = PreparedWrite::Base::Kind::specs;
        write.base.specs = specs;
        const QString grantedAt = formatISO8601Date(vrax::Clock::current().wallNow());
        vrax::JSONValue::Array grants;
        for (const AgentSkillPermission &permission : reviewed.permissions) {
            if (!intent.granted.contains(permission.identifier()))
                continue;
            vrax::JSONObject grant{{QStringLiteral("cap"), vrax::JSONValue(permission.capability)},
                                   {QStringLiteral("granted_by"), vrax::JSONValue(QStringLiteral("wizard"))},
                                   {QStringLiteral("granted_at"), vrax::JSONValue(grantedAt)}};
            if (permission.scope)
                grant.insert(QStringLiteral("scope"), vrax::JSONValue(*permission.scope));
            if (permission.reason)
                grant.insert(QStringLiteral("reason"), vrax::JSONValue(*permission.reason));
            grants.append(vrax::JSONValue(grant));
        }
        const vrax::JSONObject entry{{QStringLiteral("spec_id"), vrax::JSONValue(intent.id)},
                                     {QStringLiteral("version"), vrax::JSONValue(reviewed.item.version)},
                                     {QStringLiteral("enabled"), vrax::JSONValue(true)},
                                     {QStringLiteral("permissions_granted"), vrax::JSONValue(grants)}};
        specs.append(vrax::JSONValue(entry));
        body.insert(QStringLiteral("specs"), vrax::JSONValue(specs));
        break;
    }
    case Intent::Kind::mcp: {
        const MCPRead read = co_await fetchMCP(ctx);
        if (std::none_of(read.choices.begin(), read.choices.end(),
                         [&](const AgentMCPChoice &c) { return c.id == intent.id; }))
            throw AppError(AppError::Kind::notFound, ErrorRecovery::none());
        QSet<QString> connected;
        for (const AgentMCPChoice &c : read.choices)
            if (c.isConnected)
                connected.insert(c.id);
        if (connected.contains(intent.id) == intent.on)
            co_return std::nullopt;
        putIdSetWrite(write, body, connected, intent, PreparedWrite::Base::Kind::mcp, QStringLiteral("server_ids"),
                      path + QStringLiteral("/mcp-servers"));
        break;
    }
    case Intent::Kind::integration: {
        const QList<AgentIntegrationChoice> choices = co_await fetchIntegrations(ctx);
        const auto found = std::find_if(choices.begin(), choices.end(),
                                        [&](const AgentIntegrationChoice &c) { return c.id == intent.id; });
        if (found == choices.end())
            throw AppError(AppError::Kind::notFound, ErrorRecovery::none());
        using Access = AgentIntegrationChoice::EffectiveAccess;
        if (found->effectiveAccess == Access::unknown)
            throw AppError(AppError::Kind::conflict, ErrorRecovery::retry());
        if (found->effectiveAccess == Access::inherited) {
            if (intent.on)
                co_return std::nullopt;
            throw AppError(AppError::Kind::noPermission, ErrorRecovery::none(),
                           QStringLiteral("Inherited workspace access cannot be changed from an agent shortcut."));
        }
        QSet<QString> assigned;
        for (const AgentIntegrationChoice &c : choices)
            if (c.isExplicitlyAssigned)
                assigned.insert(c.id);
        if (assigned.contains(intent.id) == intent.on)
            co_return std::nullopt;
        putIdSetWrite(write, body, assigned, intent, PreparedWrite::Base::Kind::integrations,
                      QStringLiteral("integration_ids"), path + QStringLiteral("/integrations"));
        break;
    }
    }
    try {
        write.request.body = ctx.client.encode(vrax::JSONValue(body));
    } catch (const vrax::VRAXError &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
    }
    write.request.idempotent = true;
    write.request.options.maxRetries = 0;
    write.request.options.idempotencyKey = vrax::newUUIDString();
    co_return write;
}

vrax::Task<std::optional<vrax::JSONValue>> AgentConfiguration::sendWrite(Context ctx, vrax::RequestSpec request)
{
    const vrax::HTTPResponse reply = co_await ctx.client.sendRaw(request);
    const LowercasedHeaders headers = vrax::headerMap(reply.headers);
    if (reply.status == 202) {
        const auto inFlight = decodeInFlightReply(reply.body);
        if (inFlight && inFlight->error == QStringLiteral("Accepted"))
            throw AppError(AppError::Kind::timeout, ErrorRecovery::retry(),
                           QStringLiteral("Idempotent request still in flight"), std::nullopt, 202);
    }
    if (reply.status < 200 || reply.status > 299) {
        const auto problem = decodePlatformProblem(reply.body);
        std::optional<QString> code = problem ? problem->code : std::nullopt;
        if (!code)
            code = wwwAuthenticateCode(headers);
        std::optional<QString> detail = problem ? (problem->detail ? problem->detail : problem->title) : std::nullopt;
        throw AppError::classify(reply.status, code, detail, problem ? problem->correlationId : std::nullopt,
                                 retryAfterSeconds(headers), problem ? problem->reason : std::nullopt);
    }
    if (reply.body.isEmpty())
        co_return std::nullopt;
    std::optional<vrax::JSONValue> value;
    try {
        value = vrax::parseJSON(reply.body);
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromUtf8(error.what()),
                       std::nullopt, reply.status);
    }
    co_return value;
}

vrax::Task<bool> AgentConfiguration::readBack(Context ctx, Intent intent)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    switch (intent.kind) {
    case Intent::Kind::autonomy:
    case Intent::Kind::skill:
    case Intent::Kind::installSkill: {
        const AgentConfigurationSnapshot snapshot = co_await fetchAgent(ctx);
        auto self = activeModel(ctx, token);
        if (!self)
            co_return false;
        self->storeAgent(snapshot);
        self->loadReadiness();
        co_return true;
    }
    case Intent::Kind::mcp: {
        const MCPRead read = co_await fetchMCP(ctx);
        auto self = activeModel(ctx, token);
        if (!self)
            co_return false;
        self->advanceGeneration(mcpKey);
        self->storeMCP(read);
        const bool connected = std::any_of(read.choices.begin(), read.choices.end(),
                                           [&](const AgentMCPChoice &c) { return c.id == intent.id && c.isConnected; });
        if (connected != intent.on)
            throw changedElsewhere();
        co_return true;
    }
    case Intent::Kind::integration:
        break;
    }
    const QList<AgentIntegrationChoice> list = co_await fetchIntegrations(ctx);
    auto self = activeModel(ctx, token);
    if (!self)
        co_return false;
    self->storeIntegrations(list);
    using Access = AgentIntegrationChoice::EffectiveAccess;
    const bool holds = std::any_of(list.begin(), list.end(), [&](const AgentIntegrationChoice &c) {
        return c.id == intent.id
               && (c.isExplicitlyAssigned == intent.on || (intent.on && c.effectiveAccess == Access::inherited));
    });
    if (!holds)
        throw changedElsewhere();
    self->loadReadiness();
    if (!intent.on)
        co_return true;
    co_return std::any_of(list.begin(), list.end(),
                          [&](const AgentIntegrationChoice &c) { return c.id == intent.id && c.status == u"active"; });
}

vrax::Task<bool> AgentConfiguration::replayCheck(Context ctx, PreparedWrite held, Intent intent)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    using BaseKind = PreparedWrite::Base::Kind;
    bool applied = false;
    bool unchanged = false;
    switch (held.base.kind) {
    case BaseKind::autonomy:
    case BaseKind::specs: {
        const AgentConfigurationSnapshot snapshot = co_await fetchAgent(ctx);
        auto self = replayingModel(ctx, intent, token);
        self->m_configuration = LoadState<AgentConfigurationSnapshot>::loaded(snapshot);
        self->notifyChanged();
        if (held.base.kind == BaseKind::autonomy) {
            applied = intent.kind == Intent::Kind::autonomy && snapshot.autonomy() == intent.level;
            unchanged = exactlyEqual(autonomyObjectOf(snapshot.raw), held.base.autonomy);
        } else {
            const vrax::JSONValue::Array specs = validatedSpecs(snapshot.raw);
            if (intent.kind == Intent::Kind::skill) {
                const qsizetype index = specIndex(specs, intent.id);
                applied = index >= 0 && specEnabled(specs.at(index).asObject()) == intent.on;
            } else if (intent.kind == Intent::Kind::installSkill) {
                const qsizetype index = specIndex(specs, intent.id);
                applied = index >= 0 && installHolds(specs.at(index).asObject(), intent);
            }
            unchanged = exactlyEqual(specs, held.base.specs);
        }
        break;
    }
    case BaseKind::mcp: {
        const MCPRead read = co_await fetchMCP(ctx);
        auto self = replayingModel(ctx, intent, token);
        self->storeMCP(read);
        QSet<QString> connected;
        bool listed = false;
        for (const AgentMCPChoice &c : read.choices) {
            if (c.isConnected)
                connected.insert(c.id);
            listed = listed || c.id == intent.id;
        }
        applied = intent.kind == Intent::Kind::mcp && listed && connected.contains(intent.id) == intent.on;
        unchanged = connected == held.base.ids;
        break;
    }
    case BaseKind::integrations: {
        const QList<AgentIntegrationChoice> list = co_await fetchIntegrations(ctx);
        auto self = replayingModel(ctx, intent, token);
        self->m_integrations = LoadState<QList<AgentIntegrationChoice>>::loaded(list);
        self->notifyChanged();
        QSet<QString> assigned;
        for (const AgentIntegrationChoice &c : list)
            if (c.isExplicitlyAssigned)
                assigned.insert(c.id);
        const auto first =
            std::find_if(list.begin(), list.end(), [&](const AgentIntegrationChoice &c) { return c.id == intent.id; });
        applied = intent.kind == Intent::Kind::integration && first != list.end()
                  && (first->isExplicitlyAssigned == intent.on
                      || (intent.on && first->effectiveAccess == AgentIntegrationChoice::EffectiveAccess::inherited));
        unchanged = assigned == held.base.ids;
        break;
    }
    }
    if (applied)
        co_return false;
    if (unchanged)
        co_return true;
    throw replayChanged();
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
