// The reads of an agent's configuration: the agent record, its skills'
// readiness, and the integrations and business-service connections offered to
// it, merged from the workspace's lists and the agent's own.

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationInternal.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"

#include <algorithm>

namespace velko {

using namespace agentconfiguration;

namespace {

vrax::JSONValue::Array requireArray(const QString &key, const vrax::JSONValue &value)
{
    if (value.kind() != vrax::JSONValue::Kind::Object)
        throw unexpected();
    const vrax::JSONValue *array = value.asObject().find(key);
    if (!array || array->kind() != vrax::JSONValue::Kind::Array)
        throw unexpected();
    return array->asArray();
}

std::optional<QString> integrationIdOf(const vrax::JSONValue &element)
{
    if (element.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    if (auto id = textOf(element.asObject(), QStringLiteral("id")))
        return id;
    return textOf(element.asObject(), QStringLiteral("integration_id"));
}

} // namespace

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

} // namespace velko
