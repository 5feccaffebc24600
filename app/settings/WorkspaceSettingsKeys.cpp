// The company's API keys: the list, the creation (its secret handed to the
// creation sheet only) and the revocation.

#include "app/settings/WorkspaceSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/APIKeyResponse.h"
#include "sdk/schema/types/CreateAPIKeyRequest.h"

#include <algorithm>

namespace velko {

namespace {

// The middle of "<kind>_<prefix>_<secret>": the part of the configured key
// that the list shows as a key's prefix.
std::optional<QString> currentKeyPrefix(const QString &configuredAPIKey)
{
    const QStringList parts = configuredAPIKey.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return std::nullopt;
    return parts[1];
}

std::optional<QString> keyStringMember(const vrax::JSONValue &object, const char *name)
{
    const std::optional<vrax::JSONValue> member = object[QString::fromLatin1(name)];
    return member ? member->stringValue() : std::nullopt;
}

bool isOwnSignInKeyName(const QString &name)
{
    for (const QString &prefix : WorkspaceSettings::ownSignInKeyPrefixes())
        if (name.startsWith(prefix))
            return true;
    return false;
}

} // namespace

const QSet<QString> &WorkspaceSettings::standardKeyScopes()
{
    static const QSet<QString> scopes{
        QStringLiteral("agents:read"),        QStringLiteral("agents:write"),        QStringLiteral("runs:create"),
        QStringLiteral("runs:read"),          QStringLiteral("sessions:read"),       QStringLiteral("sessions:write"),
        QStringLiteral("notifications:read"), QStringLiteral("notifications:write"), QStringLiteral("memory:read"),
        QStringLiteral("memory:write"),       QStringLiteral("files:read"),          QStringLiteral("files:write"),
        QStringLiteral("analytics:read"),
    };
    return scopes;
}

const QStringList &WorkspaceSettings::ownSignInKeyPrefixes()
{
    // This client's sign-in keys, and those that builds for the Mac made.
    static const QStringList prefixes{QStringLiteral("Velko for Linux · "), QStringLiteral("Velko for Mac · ")};
    return prefixes;
}

QList<WorkspaceKey> readWorkspaceKeys(const vrax::JSONValue &reply, const QString &configuredAPIKey)
{
    const std::optional<QString> current = currentKeyPrefix(configuredAPIKey);
    QList<WorkspaceKey> keys;
    const std::optional<vrax::JSONValue> list = reply["keys"];
    const auto elements = list ? list->arrayValue() : std::nullopt;
    if (!elements)
        return keys;
    for (const vrax::JSONValue &element : *elements) {
        if (!element.objectValue())
            continue;
        const auto id = keyStringMember(element, "key_id");
        const auto name = keyStringMember(element, "name");
        const auto prefix = keyStringMember(element, "prefix");
        if (!id || !name || !prefix)
            continue;
        if (keyStringMember(element, "kind") != QStringLiteral("api_key")
            || keyStringMember(element, "status") != QStringLiteral("active"))
            continue;
        if (isOwnSignInKeyName(*name))
            continue;
        WorkspaceKey key;
        key.id = *id;
        key.name = *name;
        key.prefix = *prefix;
        key.isCurrent = current && *current == *prefix;
        const auto owner = keyStringMember(element, "created_by_email");
        key.isOwned = owner && !owner->isEmpty();
        key.createdAt = parseISO8601Date(keyStringMember(element, "created_at"));
        key.lastUsedAt = parseISO8601Date(keyStringMember(element, "last_used_at"));
        keys.append(key);
    }
    // Newest first; undated keys last, in reply order.
    std::stable_sort(keys.begin(), keys.end(), [](const WorkspaceKey &a, const WorkspaceKey &b) {
        if (!b.createdAt)
            return a.createdAt.has_value();
        return a.createdAt && *a.createdAt > *b.createdAt;
    });
    return keys;
}

vrax::Task<WorkspaceResult<CreatedKey>> WorkspaceSettings::createKey(QString name, QString idempotencyKey)
{
    return runCreateKey(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()), std::move(name),
                        std::move(idempotencyKey));
}

vrax::Task<WorkspaceResult<CreatedKey>> WorkspaceSettings::runCreateKey(std::shared_ptr<WorkspaceSettings> self,
                                                                        QString name, QString idempotencyKey)
{
    const QString trimmed = name.trimmed();
    if (!self->m_permissions.canManageKeys)
        co_return AppError(AppError::Kind::noPermission, ErrorRecovery::none());
    if (trimmed.isEmpty())
        co_return AppError(AppError::Kind::invalidInput, ErrorRecovery::none());

    vrax::CreateAPIKeyRequest body;
    body.name = trimmed;
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/tenants/me/keys");
    spec.idempotent = true;
    spec.options.idempotencyKey = idempotencyKey.isEmpty() ? vrax::newUUIDString() : idempotencyKey;
    auto sending = settingsWrite<vrax::APIKeyResponse>(self->m_client, spec, body);
    const SettingsOutcome<vrax::APIKeyResponse> outcome = co_await std::move(sending);
    if (outcome.failure) {
        self->reportSessionEnded(*outcome.failure);
        co_return *outcome.failure;
    }
    const std::optional<vrax::APIKeyResponse> &reply = outcome.value;
    if (!reply->rawKey || reply->rawKey->isEmpty())
        co_return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("createAPIKey returned no raw_key"));
    self->loadKeys();

    CreatedKey created;
    created.id = reply->keyId.value_or(vrax::newUUIDString());
    created.name = trimmed;
    created.secret = *reply->rawKey;
    if (reply->scopes) {
        const QSet<QString> granted(reply->scopes->begin(), reply->scopes->end());
        if (granted != standardKeyScopes()) {
            QStringList sorted = *reply->scopes;
            std::sort(sorted.begin(), sorted.end());
            created.narrowedScopes = sorted;
        }
    }
    if (reply->warning && !reply->warning->trimmed().isEmpty())
        created.warning = reply->warning;
    co_return created;
}

void WorkspaceSettings::revokeKey(WorkspaceKey key)
{
    if (!beginWrite(key.id))
        return;
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("DELETE");
    spec.path = QStringLiteral("/api/v1/tenants/me/keys/") + vrax::VRAXClient::pathSegment(key.id);
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    const QString id = key.id;
    runWrite(
        id, std::move(spec), WorkspaceScope::keys,
        [id](WorkspaceSettings &model) {
            std::optional<QList<WorkspaceKey>> list = model.m_keys.carriedValue();
            if (!list)
                return;
            list->removeIf([&](const WorkspaceKey &k) { return k.id == id; });
            model.m_keys = LoadState<QList<WorkspaceKey>>::loaded(*list);
            model.notifyChanged();
        },
        weakRetry([key](WorkspaceSettings &model) { model.revokeKey(key); }));
}

// --- The creation sheet ------------------------------------------------------------

KeyCreation::KeyCreation(std::shared_ptr<WorkspaceSettings> workspace)
    : m_workspace(std::move(workspace)), m_idempotencyKey(vrax::newUUIDString())
{
}

vrax::Task<std::optional<AppError>> KeyCreation::create(QString name)
{
    return runCreate(std::static_pointer_cast<KeyCreation>(shared_from_this()), std::move(name));
}

vrax::Task<std::optional<AppError>> KeyCreation::runCreate(std::shared_ptr<KeyCreation> self, QString name)
{
    if (self->m_created || self->m_isWorking)
        co_return std::nullopt;
    self->setIfChanged(self->m_isWorking, true);
    auto awaited = self->m_workspace->createKey(std::move(name), self->m_idempotencyKey);
    WorkspaceResult<CreatedKey> result = co_await std::move(awaited);
    self->setIfChanged(self->m_isWorking, false);
    if (auto *created = std::get_if<CreatedKey>(&result)) {
        self->m_created = std::move(*created);
        self->notifyChanged();
        co_return std::nullopt;
    }
    AppError error = std::get<AppError>(std::move(result));
    // Only a plain refusal proves that no key was made: then the next attempt
    // is a new creation. After a lost reply, a server failure or a reply
    // without its secret the same key is sent again, so the platform answers
    // for the key it may have made instead of making a second one.
    const bool refused =
        (error.status && *error.status >= 400 && *error.status < 500 && *error.status != 408 && *error.status != 409
         && *error.status != 429)
        || (!error.status && (error.kind == AppError::Kind::invalidInput || error.kind == AppError::Kind::noPermission))
        || error.needsFreshIdempotencyKey();
    if (refused)
        self->m_idempotencyKey = vrax::newUUIDString();
    co_return error;
}

void KeyCreation::close()
{
    if (m_created) {
        m_created.reset();
        notifyChanged();
    }
}

} // namespace velko
