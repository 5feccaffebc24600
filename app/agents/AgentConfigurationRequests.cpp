// The requests of the configuration writes: each is built from a fresh read of
// the part it changes, with only the intent's item changed, and sent once under
// its idempotency key.

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationInternal.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/APIError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/Clock.h"

#include <algorithm>

namespace velko {

using namespace agentconfiguration;

namespace {

vrax::JSONValue sortedIds(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end()); // plain code-unit order
    vrax::JSONValue::Array array;
    for (const QString &id : std::as_const(list))
        array.append(vrax::JSONValue(id));
    return vrax::JSONValue(array);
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

} // namespace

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

} // namespace velko
