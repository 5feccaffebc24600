#include "app/agents/AgentSkillInstallReview.h"

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>

#include <algorithm>

namespace velko {

namespace {

using vrax::JSONValue;

[[noreturn]] void throwMalformedSpec()
{
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry());
}

QString skillReviewText(const char *text)
{
    //: Skill install unavailable
    return QCoreApplication::translate("AgentSkillInstallReview", text);
}

std::optional<QString> skillOptionalText(const vrax::JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    if (!value)
        return std::nullopt;
    if (value->kind() != JSONValue::Kind::String)
        throwMalformedSpec();
    return value->asString();
}

} // namespace

QString AgentCatalogSkill::identifier() const
{
    return QStringLiteral("@") + scope + QStringLiteral("/") + name;
}

QString AgentCatalogSkill::specPath() const
{
    return QStringLiteral("/api/v1/registry/spec/") + vrax::VRAXClient::pathSegment(scope) + QStringLiteral("/")
           + vrax::VRAXClient::pathSegment(name) + QStringLiteral("/") + vrax::VRAXClient::pathSegment(version);
}

size_t qHash(const AgentCatalogSkill &skill, size_t seed)
{
    return qHashMulti(seed, skill.scope, skill.name, skill.version, skill.summary, skill.runtimeScope,
                      skill.isFeatured);
}

QString AgentSkillPermission::identifier() const
{
    return capability + QChar(0x1F) + scope.value_or(QString());
}

const QStringList &AgentSkillPermission::grantableCapabilities()
{
    static const QStringList capabilities{QStringLiteral("http_request"),
                                          QStringLiteral("read_credentials"),
                                          QStringLiteral("read_agent_memory"),
                                          QStringLiteral("write_agent_memory"),
                                          QStringLiteral("read_other_tool_results"),
                                          QStringLiteral("call_other_tool"),
                                          QStringLiteral("read_run_history"),
                                          QStringLiteral("read_environment"),
                                          QStringLiteral("emit_event"),
                                          QStringLiteral("schedule_self"),
                                          QStringLiteral("read_files"),
                                          QStringLiteral("write_files"),
                                          QStringLiteral("read_drawing"),
                                          QStringLiteral("write_drawing"),
                                          QStringLiteral("make_payment")};
    return capabilities;
}

bool AgentSkillPermission::isGrantableCapability(const QString &capability)
{
    return capability != u"platform_control" && grantableCapabilities().contains(capability);
}

const QStringList &AgentSkillInstallReview::supportedSchemaVersions()
{
    static const QStringList versions{QStringLiteral("0.1.0"), QStringLiteral("0.2.0")};
    return versions;
}

QString AgentSkillInstallReview::identifier() const
{
    return item.identifier() + QStringLiteral("@") + item.version;
}

bool AgentSkillInstallReview::isInstallable() const
{
    if (unavailableReason)
        return false;
    return std::all_of(permissions.begin(), permissions.end(),
                       [](const AgentSkillPermission &p) { return !p.isRequired || p.isGrantable(); });
}

bool AgentSkillInstallReview::allowsInstall(const QSet<QString> &granted) const
{
    if (!isInstallable())
        return false;
    for (const QString &id : granted) {
        const auto it = std::find_if(permissions.begin(), permissions.end(),
                                     [&id](const AgentSkillPermission &p) { return p.identifier() == id; });
        if (it == permissions.end() || !it->isGrantable())
            return false;
    }
    for (const AgentSkillPermission &permission : permissions) {
        if (permission.isRequired && !granted.contains(permission.identifier()))
            return false;
    }
    return true;
}

AgentSkillInstallReview AgentSkillInstallReview::fromReply(const AgentCatalogSkill &item, const JSONValue &reply)
{
    if (reply.kind() != JSONValue::Kind::Object)
        throwMalformedSpec();
    const vrax::JSONObject &object = reply.asObject();
    for (const auto &pair :
         {std::pair{"scope", &item.scope}, std::pair{"name", &item.name}, std::pair{"version", &item.version}}) {
        const JSONValue *value = object.find(QString::fromLatin1(pair.first));
        if (!value || value->kind() != JSONValue::Kind::String || value->asString() != *pair.second)
            throwMalformedSpec();
    }
    const JSONValue *manifestValue = object.find(QStringLiteral("manifest"));
    if (!manifestValue || manifestValue->kind() != JSONValue::Kind::Object)
        throwMalformedSpec();
    const vrax::JSONObject &manifest = manifestValue->asObject();

    AgentSkillInstallReview review;
    review.item = item;
    review.manifest = manifest;

    const JSONValue *yanked = object.find(QStringLiteral("yanked"));
    const JSONValue *runtime = manifest.find(QStringLiteral("runtime_scope"));
    const QString runtimeScope =
        runtime && runtime->kind() == JSONValue::Kind::String ? runtime->asString() : QStringLiteral("local");
    const JSONValue *schema = manifest.find(QStringLiteral("schema_version"));
    const QString schemaVersion =
        schema && schema->kind() == JSONValue::Kind::String ? schema->asString() : QStringLiteral("0.1.0");
    if (yanked && yanked->boolValue() == true)
        review.unavailableReason = skillReviewText("This version has been withdrawn by its publisher.");
    else if (runtimeScope != u"cloud")
        review.unavailableReason =
            skillReviewText("This skill runs on a local machine. It can't be installed on an AI agent.");
    else if (!supportedSchemaVersions().contains(schemaVersion))
        review.unavailableReason =
            skillReviewText("This skill uses a permission format this version of Velko cannot review.");

    QList<AgentSkillPermission> gathered;
    if (const JSONValue *permissions = manifest.find(QStringLiteral("permissions"))) {
        if (permissions->kind() != JSONValue::Kind::Object)
            throwMalformedSpec();
        bool ungrantableRequired = false;
        for (const char *group : {"required", "optional"}) {
            const JSONValue *entries = permissions->asObject().find(QString::fromLatin1(group));
            if (!entries)
                continue;
            if (entries->kind() != JSONValue::Kind::Array)
                throwMalformedSpec();
            const bool required = qstrcmp(group, "required") == 0;
            for (const JSONValue &entry : entries->asArray()) {
                if (entry.kind() != JSONValue::Kind::Object)
                    throwMalformedSpec();
                const vrax::JSONObject &fields = entry.asObject();
                const JSONValue *cap = fields.find(QStringLiteral("cap"));
                if (!cap || cap->kind() != JSONValue::Kind::String)
                    throwMalformedSpec();
                AgentSkillPermission permission{cap->asString(), skillOptionalText(fields, "scope"),
                                                skillOptionalText(fields, "reason"), required};
                if (required && !permission.isGrantable())
                    ungrantableRequired = true;
                const QString id = permission.identifier();
                const auto held = std::find_if(gathered.begin(), gathered.end(),
                                               [&id](const AgentSkillPermission &p) { return p.identifier() == id; });
                if (held == gathered.end())
                    gathered.append(permission);
                else if (!held->isRequired)
                    *held = permission;
            }
        }
        if (ungrantableRequired)
            review.unavailableReason = skillReviewText("This skill requires a permission that cannot be granted here.");
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const AgentSkillPermission &a, const AgentSkillPermission &b) {
                         if (a.isRequired != b.isRequired)
                             return a.isRequired;
                         return a.identifier() < b.identifier();
                     });
    review.permissions = gathered;
    return review;
}

vrax::Task<AgentSkillInstallReview> AgentSkillInstallReview::fetch(vrax::VRAXClient client, AgentCatalogSkill item)
{
    vrax::RequestSpec spec;
    spec.path = item.specPath();
    const JSONValue reply = co_await sendDecoding<JSONValue>(client, spec);
    co_return fromReply(item, reply);
}

} // namespace velko
