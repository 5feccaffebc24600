#include "app/settings/DevicesSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "app/platform/Log.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/schema/types/ActiveSession.h"
#include "sdk/schema/types/ListMeSessionsResponse.h"

#include <algorithm>

namespace velko {

DeviceSession DeviceSession::fromActiveSession(const vrax::ActiveSession &session,
                                               const QSet<QString> &localKeyPrefixes)
{
    DeviceSession device;
    device.id = session.keyId;
    device.name = session.name;
    device.prefix = session.prefix;
    device.isCurrent = session.isCurrent;
    device.isThisMac = localKeyPrefixes.contains(session.prefix);
    device.isActive = session.status.rawValue() == QStringLiteral("active");
    device.createdAt = parseISO8601Date(session.createdAt);
    device.lastUsedAt = parseISO8601Date(session.lastUsedAt);
    device.expiresAt = parseISO8601Date(session.expiresAt);
    return device;
}

DevicesSettings::DevicesSettings(vrax::VRAXClient client, bool isPersonal, PrefixLoader loadLocalKeyPrefixes,
                                 std::function<bool()> contextIsCurrent)
    : m_client(std::move(client)), m_isPersonal(isPersonal), m_loadLocalKeyPrefixes(std::move(loadLocalKeyPrefixes)),
      m_contextIsCurrent(std::move(contextIsCurrent))
{
}

void DevicesSettings::dismissFailedAction()
{
    clearFailedAction(m_failedAction, [this] { notifyChanged(); });
}

void DevicesSettings::setLocalKeysUnavailable(bool value)
{
    setIfChanged(m_localKeysUnavailable, value);
}

std::optional<DeviceSession> DevicesSettings::currentSession() const
{
    const auto list = m_sessions.carriedValue();
    if (!list)
        return std::nullopt;
    for (const DeviceSession &s : *list)
        if (s.isCurrent)
            return s;
    return std::nullopt;
}

QList<DeviceSession> DevicesSettings::thisMacOtherSessions() const
{
    QList<DeviceSession> out;
    const auto list = m_sessions.carriedValue();
    if (!list)
        return out;
    for (const DeviceSession &s : *list)
        if (s.isThisMac && !s.isCurrent && s.isActive)
            out.append(s);
    return out;
}

QList<DeviceSession> DevicesSettings::otherSessions() const
{
    QList<DeviceSession> out;
    const auto list = m_sessions.carriedValue();
    if (!list)
        return out;
    for (const DeviceSession &s : *list)
        if (!s.isCurrent && !s.isThisMac && s.isActive)
            out.append(s);
    const auto lastSeen = [](const DeviceSession &s) -> std::optional<QDateTime> {
        return s.lastUsedAt ? s.lastUsedAt : s.createdAt;
    };
    std::stable_sort(out.begin(), out.end(), [&lastSeen](const DeviceSession &a, const DeviceSession &b) {
        const auto da = lastSeen(a);
        const auto db = lastSeen(b);
        if (!db)
            return bool(da);
        return da && *da > *db;
    });
    return out;
}

void DevicesSettings::load()
{
    if (!m_isPersonal || m_isRetired || !m_contextIsCurrent || !m_contextIsCurrent())
        return;
    m_loadTask.cancel();
    const quint64 generation = ++m_loadGeneration;
    m_sessions = m_sessions.reloading();
    notifyChanged();
    m_loadTask = vrax::spawn(runLoad(weak_from_this(), generation));
}

bool DevicesSettings::loadStillApplies(quint64 generation, const vrax::CancellationToken &token) const
{
    return !token.isCancelled() && !m_isRetired && m_loadGeneration == generation && m_contextIsCurrent();
}

vrax::Task<void> DevicesSettings::runLoad(std::weak_ptr<Model> weak, quint64 generation)
{
    auto self = std::static_pointer_cast<DevicesSettings>(weak.lock());
    if (!self)
        co_return;
    auto awaitedToken = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaitedToken);
    if (self->m_loadLocalKeyPrefixes) {
        StoredKeyPrefixes stored;
        try {
            auto awaited = self->m_loadLocalKeyPrefixes();
            stored = co_await std::move(awaited);
        } catch (const vrax::CancellationError &) {
            co_return;
        }
        if (!self->loadStillApplies(generation, token))
            co_return;
        self->m_localKeyPrefixes = stored.prefixes;
        self->setLocalKeysUnavailable(stored.unavailableCount > 0);
    }
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/me/sessions");
    auto sending = settingsRequest<vrax::ListMeSessionsResponse>(self->m_client, spec);
    const SettingsOutcome<vrax::ListMeSessionsResponse> outcome = co_await std::move(sending);
    if (!self->loadStillApplies(generation, token))
        co_return;
    ChangeBatch batch(self.get());
    if (outcome.value) {
        QList<DeviceSession> list;
        for (const vrax::ActiveSession &item : outcome.value->items)
            list.append(DeviceSession::fromActiveSession(item, self->m_localKeyPrefixes));
        self->m_sessions = LoadState<QList<DeviceSession>>::loaded(std::move(list));
        self->notifyChanged();
        co_return;
    }
    reportIfSessionEnded(*outcome.failure, self->onSessionEnded);
    self->m_sessions = self->m_sessions.failing(*outcome.failure);
    self->notifyChanged();
}

void DevicesSettings::signOut(const DeviceSession &session)
{
    if (session.isCurrent || m_busyIds.contains(session.id))
        return;
    ChangeBatch batch(this);
    m_busyIds.insert(session.id);
    m_failedAction.reset();
    notifyChanged();
    m_signOuts.spawn(runSignOut(weak_from_this(), session));
}

vrax::Task<void> DevicesSettings::runSignOut(std::weak_ptr<Model> weak, DeviceSession session)
{
    auto self = std::static_pointer_cast<DevicesSettings>(weak.lock());
    if (!self)
        co_return;
    auto sending =
        settingsRequest<NoContent>(self->m_client, settingsDelete(QStringLiteral("/api/v1/me/sessions/")
                                                                  + vrax::VRAXClient::pathSegment(session.id)));
    const SettingsOutcome<NoContent> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    ChangeBatch batch(self.get());
    if (!failure) {
        if (session.isThisMac && self->onLocalKeyRevoked)
            self->onLocalKeyRevoked(session.prefix);
        self->removeSession(session.id);
        qCInfo(Log::settings()).noquote() << QStringLiteral("Signed out device %1").arg(session.prefix);
    } else if (failure->kind == AppError::Kind::sessionEnded) {
        reportIfSessionEnded(*failure, self->onSessionEnded);
    } else if (failure->kind == AppError::Kind::notFound) {
        self->removeSession(session.id);
    } else {
        const std::weak_ptr<Model> retryTarget = weak;
        self->m_failedAction =
            SettingsFailedAction{*failure, [retryTarget, session]() {
                                     if (auto model = std::static_pointer_cast<DevicesSettings>(retryTarget.lock()))
                                         model->signOut(session);
                                 }};
        self->notifyChanged();
    }
    self->m_busyIds.remove(session.id);
    self->notifyChanged();
}

void DevicesSettings::removeSession(const QString &id)
{
    auto list = m_sessions.carriedValue();
    if (!list)
        return;
    list->removeIf([&id](const DeviceSession &s) { return s.id == id; });
    m_sessions = LoadState<QList<DeviceSession>>::loaded(std::move(*list));
    notifyChanged();
}

void DevicesSettings::retryFailedAction()
{
    runFailedActionAgain(m_failedAction, [this] { notifyChanged(); });
}

void DevicesSettings::retire()
{
    m_isRetired = true;
    ++m_loadGeneration;
    m_loadTask.cancel();
    m_loadTask = {};
}

} // namespace velko
