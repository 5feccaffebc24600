// The checks that read a write's part of the configuration again: the
// read-back that confirms a write, and the replay check before a held write is
// sent again.

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationInternal.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"

#include <algorithm>

namespace velko {

using namespace agentconfiguration;

namespace {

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

} // namespace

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

} // namespace velko
