#include "app/settings/NotificationSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/APIError.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/async/CancellationError.h"

namespace velko {

namespace {

bool notificationsAllow(const Identity &identity, const QString &scope)
{
    return identity.allows(scope);
}

bool prefsSaveFailedWithReplayRefusal(const ActionState &state)
{
    const AppError *error = state.error();
    return error != nullptr && error->code == NotificationSettings::replayChangedCode;
}

} // namespace

NotificationSettings::NotificationSettings(vrax::VRAXClient client, const Identity &identity,
                                           std::function<bool()> contextIsCurrent)
    : m_client(std::move(client)), m_contextIsCurrent(std::move(contextIsCurrent)),
      m_canRead(notificationsAllow(identity, QStringLiteral("notifications:read"))),
      m_canEdit(
          (identity.role.kind() == WorkspaceRole::Kind::admin || identity.role.kind() == WorkspaceRole::Kind::owner)
          && notificationsAllow(identity, QStringLiteral("notifications:write")))
{
}

// The save and the quiet-hours wait end with the model.
NotificationSettings::~NotificationSettings() = default;

std::optional<NotificationPrefs> NotificationSettings::heldPrefs() const
{
    if (const NotificationPrefs *loaded = m_prefs.loadedValue())
        return *loaded;
    return m_prefs.carriedValue();
}

std::optional<NotificationPrefs> NotificationSettings::displayedPrefs() const
{
    if (m_pendingPrefsSave)
        return m_pendingPrefsSave->preview;
    return heldPrefs();
}

bool NotificationSettings::canEditPrefsNow() const
{
    return m_canRead && m_canEdit && !m_isPrefsRetired && m_contextIsCurrent && m_contextIsCurrent()
           && !m_pendingPrefsSave;
}

bool NotificationSettings::canEditQuietHours() const
{
    return m_canRead && m_canEdit && !m_isPrefsRetired && m_contextIsCurrent && m_contextIsCurrent()
           && (!m_pendingPrefsSave || m_prefsSave.isWorking());
}

bool NotificationSettings::pendingSaveIsUnconfirmed() const
{
    return m_pendingPrefsSave && std::holds_alternative<PrefsSave::Write>(m_pendingPrefsSave->stage);
}

bool NotificationSettings::pendingSaveIsAccepted() const
{
    return m_pendingPrefsSave && std::holds_alternative<PrefsSave::Readback>(m_pendingPrefsSave->stage);
}

bool NotificationSettings::pendingSaveIsRevertible() const
{
    return !m_prefsSave.isWorking() && m_prefsSave.isFailed() && m_pendingPrefsSave
           && std::holds_alternative<PrefsSave::Prepare>(m_pendingPrefsSave->stage);
}

bool NotificationSettings::replayWasRefused() const
{
    return !m_prefsSave.isWorking() && !m_pendingPrefsSave && prefsSaveFailedWithReplayRefusal(m_prefsSave);
}

void NotificationSettings::setPrefs(LoadState<NotificationPrefs> state)
{
    m_prefs = std::move(state);
    notifyChanged();
}

void NotificationSettings::setTargets(LoadState<QList<DeliveryTarget>> state)
{
    m_targets = std::move(state);
    notifyChanged();
}

void NotificationSettings::reportSessionEnded() const
{
    if (m_onSessionEnded)
        m_onSessionEnded();
}

void NotificationSettings::clearQuietHoursDraft()
{
    m_quietHoursPause = {};
    m_quietHoursDraftIsDue = false;
    setIfChanged(m_quietHoursDraft, std::optional<QuietHoursDraft>());
}

void NotificationSettings::retirePrefs()
{
    if (m_isPrefsRetired)
        return;
    ChangeBatch batch(this);
    m_isPrefsRetired = true;
    m_prefsGeneration.advance();
    m_prefsSaveTask = {};
    m_prefsRead = {};
    if (m_pendingPrefsSave) {
        m_pendingPrefsSave.reset();
        notifyChanged();
    }
    setIfChanged(m_prefsSave, ActionState::idle());
    setIfChanged(m_prefsSavePhase, std::optional<PrefsSavePhase>());
    clearQuietHoursDraft();
}

void NotificationSettings::load()
{
    if (!m_canRead || m_isPrefsRetired)
        return;
    if (!m_pendingPrefsSave)
        m_prefsRead = spawnWeak(this, &NotificationSettings::readPrefs, m_prefsGeneration.advance());
    m_targetsRead = spawnWeak(this, [](WeakModel<NotificationSettings> self) -> vrax::Task<> {
        std::optional<vrax::Task<>> read;
        if (const auto model = self.lock())
            read.emplace(model->reloadTargets());
        if (read)
            co_await std::move(*read);
    });
}

vrax::Task<> NotificationSettings::reloadTargets()
{
    const auto self = std::static_pointer_cast<Model>(shared_from_this());
    return readTargets(WeakModel<NotificationSettings>(std::weak_ptr<Model>(self)));
}

vrax::Task<> NotificationSettings::readTargets(WeakModel<NotificationSettings> self)
{
    std::optional<vrax::VRAXClient> client;
    Generation::Ticket ticket = 0;
    {
        const auto model = self.require();
        client.emplace(model->m_client);
        ticket = model->m_targetsGeneration.advance();
        model->setTargets(model->m_targets.reloading());
    }
    vrax::RequestSpec request;
    request.method = QStringLiteral("GET");
    request.path = targetsPath;
    std::optional<vrax::JSONValue> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await sendDecoding<vrax::JSONValue>(*client, request);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model || !model->m_targetsGeneration.isCurrent(ticket))
        co_return;
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            model->reportSessionEnded();
        model->setTargets(model->m_targets.failing(*failure));
        co_return;
    }
    QList<DeliveryTarget> targets;
    int devices = 0;
    if (const std::optional<vrax::JSONValue> list = (*reply)["targets"];
        list && list->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &record : list->asArray()) {
            if (std::optional<DeliveryTarget> target = DeliveryTarget::parse(record, devices))
                targets.append(std::move(*target));
        }
    }
    ChangeBatch batch(model.get());
    model->setIfChanged(model->m_deviceTargetCount, devices);
    model->setTargets(LoadState<QList<DeliveryTarget>>::loaded(std::move(targets)));
}

vrax::Task<> NotificationSettings::readPrefs(WeakModel<NotificationSettings> self, Generation::Ticket ticket)
{
    std::optional<vrax::VRAXClient> client;
    {
        const auto model = self.lock();
        if (!model || model->m_isPrefsRetired || !model->m_prefsGeneration.isCurrent(ticket)
            || model->m_pendingPrefsSave)
            co_return;
        client.emplace(model->m_client);
        model->setPrefs(model->m_prefs.reloading());
    }
    std::optional<NotificationPrefs> prefs;
    std::optional<AppError> failure;
    try {
        prefs = co_await fetchPrefs(*client);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model || model->m_isPrefsRetired || !model->m_prefsGeneration.isCurrent(ticket))
        co_return;
    if (prefs) {
        model->setPrefs(LoadState<NotificationPrefs>::loaded(std::move(*prefs)));
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        model->reportSessionEnded();
    model->setPrefs(model->m_prefs.failing(*failure));
}

vrax::Task<QByteArray> NotificationSettings::sendPrefsRequest(vrax::VRAXClient client, vrax::RequestSpec request)
{
    const vrax::HTTPResponse reply = co_await client.sendRaw(std::move(request));
    if (reply.status == 202) {
        // The platform has not finished: the outcome of a write is unknown and
        // only the save pipeline decides whether to send it again.
        throw AppError(AppError::Kind::timeout, ErrorRecovery::retry(),
                       QStringLiteral("Notification settings save is still in flight"), std::nullopt, qint64(202));
    }
    if (vrax::isSuccessStatus(reply.status))
        co_return reply.body;
    const LowercasedHeaders headers = vrax::headerMap(reply.headers);
    const PlatformProblem problem = decodePlatformProblem(reply.body).value_or(PlatformProblem{});
    std::optional<QString> correlation = problem.correlationId;
    if (!correlation) {
        const auto found = headers.constFind(QStringLiteral("x-request-id"));
        if (found != headers.constEnd())
            correlation = *found;
    }
    throw AppError::classify(reply.status, problem.code ? problem.code : wwwAuthenticateCode(headers),
                             problem.detail ? problem.detail : problem.title, correlation, retryAfterSeconds(headers),
                             problem.reason ? problem.reason : wwwAuthenticateReason(headers));
}

vrax::Task<NotificationPrefs> NotificationSettings::fetchPrefs(vrax::VRAXClient client)
{
    vrax::RequestSpec request;
    request.method = QStringLiteral("GET");
    request.path = prefsPath;
    request.options.maxRetries = 0;
    const QByteArray body = co_await sendPrefsRequest(std::move(client), std::move(request));
    std::optional<vrax::JSONValue> document;
    try {
        document = vrax::parseJSON(body);
    } catch (const vrax::DecodingError &error) {
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), error.description());
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromUtf8(error.what()));
    }
    if (document->kind() != vrax::JSONValue::Kind::Object)
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                       QStringLiteral("Notification settings weren't returned as an object"));
    co_return NotificationPrefs::fromDocument(document->asObject());
}

} // namespace velko
