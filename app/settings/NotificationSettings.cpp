#include "app/settings/NotificationSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/APIError.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <QtCore/QTimeZone>
#include <QtCore/QTimer>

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
    auto sending = settingsRequest<vrax::JSONValue>(*client, request, SettingsCancellation::passesThrough);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    const std::optional<vrax::JSONValue> &reply = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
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
    auto fetching = settingsOutcome(fetchPrefs(*client), SettingsCancellation::passesThrough);
    SettingsOutcome<NotificationPrefs> outcome = co_await std::move(fetching);
    std::optional<NotificationPrefs> &prefs = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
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

namespace velko {

namespace {

// The platform's own keys: never sent back, ignored when documents are compared.
vrax::JSONObject withoutPlatformKeys(vrax::JSONObject document)
{
    document.remove(QStringLiteral("tenant_id"));
    document.remove(QStringLiteral("updated_at"));
    return document;
}

vrax::JSONValue::Array prefsStringList(const vrax::JSONObject &object, const QString &key)
{
    vrax::JSONValue::Array list;
    const vrax::JSONValue *value = object.find(key);
    if (value == nullptr || value->kind() != vrax::JSONValue::Kind::Array)
        return list;
    for (const vrax::JSONValue &element : value->asArray()) {
        if (element.kind() == vrax::JSONValue::Kind::String)
            list.append(element);
    }
    return list;
}

void changeListMember(vrax::JSONValue::Array &list, const QString &member, bool present)
{
    list.removeAll(vrax::JSONValue(member));
    if (present)
        list.append(vrax::JSONValue(member));
}

// A refusal that no resend of the same request can change.
bool refusedForGood(const AppError &error)
{
    return error.status && *error.status >= 400 && *error.status <= 499 && *error.status != 429
           && error.code != QStringLiteral("IDEMPOTENCY_KEY_REUSED");
}

} // namespace

void NotificationSettings::setChannel(const QString &priority, const QString &channel, bool enabled)
{
    edit([priority, channel, enabled](vrax::JSONObject &document) {
        const vrax::JSONValue *current = document.find(QStringLiteral("priority_channels"));
        vrax::JSONObject channels = current != nullptr && current->kind() == vrax::JSONValue::Kind::Object
                                        ? current->asObject()
                                        : vrax::JSONObject();
        vrax::JSONValue::Array list = prefsStringList(channels, priority);
        changeListMember(list, channel, enabled);
        channels.insert(priority, vrax::JSONValue(list));
        document.insert(QStringLiteral("priority_channels"), vrax::JSONValue(channels));
    });
}

void NotificationSettings::setMuted(const QString &type, bool muted)
{
    edit([type, muted](vrax::JSONObject &document) {
        vrax::JSONValue::Array list = prefsStringList(document, QStringLiteral("muted_types"));
        changeListMember(list, type, muted);
        document.insert(QStringLiteral("muted_types"), vrax::JSONValue(list));
    });
}

void NotificationSettings::edit(std::function<void(vrax::JSONObject &)> change)
{
    if (!m_canRead || !m_canEdit || m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent()
        || m_pendingPrefsSave)
        return;
    const std::optional<NotificationPrefs> held = heldPrefs();
    if (!held)
        return;
    vrax::JSONObject document = held->raw;
    change(document);
    PrefsSave save;
    save.id = QUuid::createUuid();
    save.change = std::move(change);
    save.preview = NotificationPrefs::fromDocument(document);
    const QUuid id = save.id;
    m_pendingPrefsSave = std::move(save);
    notifyChanged();
    startPrefsSave(id);
}

bool NotificationSettings::isCurrentPrefsSave(const QUuid &id) const
{
    return !m_isPrefsRetired && m_contextIsCurrent && m_contextIsCurrent() && m_pendingPrefsSave
           && m_pendingPrefsSave->id == id;
}

void NotificationSettings::setPendingStage(PrefsSave::Stage stage)
{
    m_pendingPrefsSave->stage = std::move(stage);
    notifyChanged();
}

void NotificationSettings::setPrefsSavePhase(PrefsSavePhase phase)
{
    setIfChanged(m_prefsSavePhase, std::optional<PrefsSavePhase>(phase));
}

void NotificationSettings::startPrefsSave(const QUuid &id)
{
    if (!m_canRead || !m_canEdit || m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent())
        return;
    if (m_prefsSave.isWorking())
        return;
    if (!m_pendingPrefsSave || m_pendingPrefsSave->id != id)
        return;
    ChangeBatch batch(this);
    setIfChanged(m_prefsSave, ActionState::working());
    const bool isReplay = std::holds_alternative<PrefsSave::Write>(m_pendingPrefsSave->stage);
    setPrefsSavePhase(std::holds_alternative<PrefsSave::Readback>(m_pendingPrefsSave->stage)
                          ? PrefsSavePhase::confirming
                          : PrefsSavePhase::checking);
    m_prefsGeneration.advance();
    m_prefsSaveTask = spawnWeak(this, &NotificationSettings::runPrefsSave, id, isReplay);
}

vrax::Task<> NotificationSettings::runPrefsSave(WeakModel<NotificationSettings> self, QUuid id, bool isReplay)
{
    co_await runPrefsSaveSteps(self, id, isReplay);
    if (const auto model = self.lock())
        model->finishPrefsSaveTask();
}

void NotificationSettings::failPrefsSave(const QUuid &id, AppError error)
{
    if (!isCurrentPrefsSave(id))
        return;
    if (error.kind == AppError::Kind::sessionEnded)
        reportSessionEnded();
    setIfChanged(m_prefsSave, ActionState::failed(std::move(error)));
}

void NotificationSettings::finishPrefsSaveTask()
{
    ChangeBatch batch(this);
    setIfChanged(m_prefsSavePhase, std::optional<PrefsSavePhase>());
    if (m_prefsSave.isWorking() && !m_isPrefsRetired)
        setIfChanged(m_prefsSave, ActionState::failed(AppError(AppError::Kind::cancelled, ErrorRecovery::none())));
    resumeDueQuietHoursDraft();
}

vrax::Task<> NotificationSettings::runPrefsSaveSteps(WeakModel<NotificationSettings> self, QUuid id, bool isReplay)
{
    enum class Step { prepare, replayCheck, send, readBack };
    std::optional<vrax::VRAXClient> client;
    Step step = Step::prepare;
    {
        const auto model = self.lock();
        if (!model || !model->isCurrentPrefsSave(id))
            co_return;
        client.emplace(model->m_client);
        const PrefsSave::Stage &stage = model->m_pendingPrefsSave->stage;
        if (std::holds_alternative<PrefsSave::Readback>(stage)) {
            model->setPrefsSavePhase(PrefsSavePhase::confirming);
            step = Step::readBack;
        } else if (std::holds_alternative<PrefsSave::Write>(stage)) {
            step = isReplay ? Step::replayCheck : Step::send;
            if (!isReplay)
                model->setPrefsSavePhase(PrefsSavePhase::saving);
        }
    }

    if (step == Step::prepare || step == Step::replayCheck) {
        auto fetching = settingsOutcome(fetchPrefs(*client), SettingsCancellation::passesThrough);
        const SettingsOutcome<NotificationPrefs> outcome = co_await std::move(fetching);
        const std::optional<NotificationPrefs> &current = outcome.value;
        const std::optional<AppError> &failure = outcome.failure;
        const auto model = self.lock();
        if (!model)
            co_return;
        if (failure) {
            model->failPrefsSave(id, *failure);
            co_return;
        }
        if (!model->isCurrentPrefsSave(id))
            co_return;
        model->setPrefs(LoadState<NotificationPrefs>::loaded(*current));
        if (step == Step::prepare) {
            vrax::JSONObject changed = current->raw;
            model->m_pendingPrefsSave->change(changed);
            const vrax::JSONObject body = withoutPlatformKeys(changed);
            vrax::RequestSpec request;
            request.method = QStringLiteral("PUT");
            request.path = prefsPath;
            try {
                request.body = client->encode(vrax::JSONValue(body));
            } catch (const std::exception &error) {
                model->failPrefsSave(
                    id, AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())));
                co_return;
            }
            request.idempotent = true;
            request.options.maxRetries = 0;
            // One key for this write until its outcome is known.
            request.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
            ChangeBatch batch(model.get());
            model->m_pendingPrefsSave->preview = NotificationPrefs::fromDocument(changed);
            model->setPendingStage(PrefsSave::Write{request, withoutPlatformKeys(current->raw), body});
            model->setPrefsSavePhase(PrefsSavePhase::saving);
            step = Step::send;
        } else {
            const auto *write = std::get_if<PrefsSave::Write>(&model->m_pendingPrefsSave->stage);
            const vrax::JSONObject now = withoutPlatformKeys(current->raw);
            if (write == nullptr || now == write->intended) {
                // The interrupted write took effect: nothing is sent again.
                ChangeBatch batch(model.get());
                model->m_pendingPrefsSave.reset();
                model->notifyChanged();
                model->setIfChanged(model->m_prefsSave, ActionState::done());
                co_return;
            }
            if (now != write->base) {
                // Someone changed the preferences since: sending the old write
                // again would overwrite their change.
                ChangeBatch batch(model.get());
                model->m_pendingPrefsSave.reset();
                model->notifyChanged();
                model->setIfChanged(
                    model->m_prefsSave,
                    ActionState::failed(
                        AppError(AppError::Kind::conflict, ErrorRecovery::none(),
                                 QStringLiteral(
                                     "Notification settings changed after an interrupted save; it was not sent again."),
                                 std::nullopt, std::nullopt, replayChangedCode)));
                co_return;
            }
            model->setPrefsSavePhase(PrefsSavePhase::saving);
            step = Step::send;
        }
    }

    if (step == Step::send) {
        std::optional<vrax::RequestSpec> request;
        {
            const auto model = self.lock();
            if (!model || !model->isCurrentPrefsSave(id))
                co_return;
            const auto *write = std::get_if<PrefsSave::Write>(&model->m_pendingPrefsSave->stage);
            if (write == nullptr)
                co_return;
            request = write->request;
        }
        auto sending = settingsOutcome(sendPrefsRequest(*client, *request), SettingsCancellation::passesThrough);
        const SettingsOutcome<QByteArray> outcome = co_await std::move(sending);
        const std::optional<AppError> &failure = outcome.failure;
        const auto model = self.lock();
        if (!model || !model->isCurrentPrefsSave(id))
            co_return;
        if (failure) {
            ChangeBatch batch(model.get());
            // A refusal for good forgets the request; anything else may have
            // taken effect, so only the very same request may follow.
            if (refusedForGood(*failure))
                model->setPendingStage(PrefsSave::Prepare{});
            model->failPrefsSave(id, *failure);
            co_return;
        }
        ChangeBatch batch(model.get());
        model->setPendingStage(PrefsSave::Readback{});
        model->setPrefsSavePhase(PrefsSavePhase::confirming);
        step = Step::readBack;
    }

    auto fetching = settingsOutcome(fetchPrefs(*client), SettingsCancellation::passesThrough);
    const SettingsOutcome<NotificationPrefs> outcome = co_await std::move(fetching);
    const std::optional<NotificationPrefs> &confirmed = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
    const auto model = self.lock();
    if (!model)
        co_return;
    if (failure) {
        model->failPrefsSave(id, *failure);
        co_return;
    }
    if (!model->isCurrentPrefsSave(id))
        co_return;
    ChangeBatch batch(model.get());
    model->setPrefs(LoadState<NotificationPrefs>::loaded(*confirmed));
    model->m_pendingPrefsSave.reset();
    model->notifyChanged();
    model->setIfChanged(model->m_prefsSave, ActionState::done());
}

std::function<void()> NotificationSettings::retryAction(const QUuid &errorId) const
{
    if (m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent() || m_prefsSave.isWorking()
        || !m_pendingPrefsSave)
        return {};
    const AppError *error = m_prefsSave.error();
    if (error == nullptr || error->id != errorId)
        return {};
    const ErrorRecovery::Kind recovery = error->recovery.kind();
    if (recovery != ErrorRecovery::Kind::retry && recovery != ErrorRecovery::Kind::retryAfter
        && error->kind != AppError::Kind::mfaRequired)
        return {};
    const std::weak_ptr<Model> weak = std::const_pointer_cast<Model>(shared_from_this());
    const QUuid saveId = m_pendingPrefsSave->id;
    return [weak, saveId, errorId]() {
        if (const auto model = std::static_pointer_cast<NotificationSettings>(weak.lock()))
            model->retryPrefsSave(saveId, errorId);
    };
}

void NotificationSettings::retryPrefsSave(const QUuid &id, const QUuid &errorId)
{
    if (!m_contextIsCurrent || !m_contextIsCurrent())
        return;
    const AppError *error = m_prefsSave.error();
    if (!m_pendingPrefsSave || m_pendingPrefsSave->id != id || error == nullptr || error->id != errorId)
        return;
    startPrefsSave(id);
}

void NotificationSettings::discardPrefsSave(const QUuid &errorId)
{
    if (m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent())
        return;
    const AppError *error = m_prefsSave.error();
    if (error == nullptr || error->id != errorId)
        return;
    if (!pendingSaveIsRevertible() && !replayWasRefused())
        return;
    ChangeBatch batch(this);
    if (m_pendingPrefsSave) {
        m_pendingPrefsSave.reset();
        notifyChanged();
    }
    setIfChanged(m_prefsSave, ActionState::idle());
    setIfChanged(m_prefsSavePhase, std::optional<PrefsSavePhase>());
    resumeDueQuietHoursDraft();
}

} // namespace velko

namespace velko {

void NotificationSettings::setFailedAction(AppError error, std::function<void()> retry)
{
    m_failedAction = FailedAction{std::move(error), std::move(retry)};
    notifyChanged();
}

void NotificationSettings::retryFailedAction()
{
    runFailedActionAgain(m_failedAction, [this] { notifyChanged(); });
}

void NotificationSettings::dismissFailedAction()
{
    clearFailedAction(m_failedAction, [this] { notifyChanged(); });
}

void NotificationSettings::keepTargetTask(vrax::TaskHandle<> task)
{
    std::erase_if(m_targetTasks, [](const vrax::TaskHandle<> &kept) { return kept.isDone(); });
    m_targetTasks.push_back(std::move(task));
}

vrax::Task<std::optional<AppError>> NotificationSettings::addTarget(vrax::JSONObject config, QString label,
                                                                    SheetPresenceRef presence)
{
    const auto self = std::static_pointer_cast<Model>(shared_from_this());
    return runAdd(WeakModel<NotificationSettings>(std::weak_ptr<Model>(self)), std::move(config), std::move(label),
                  std::move(presence));
}

vrax::Task<std::optional<AppError>> NotificationSettings::runAdd(WeakModel<NotificationSettings> self,
                                                                 vrax::JSONObject config, QString label,
                                                                 SheetPresenceRef presence)
{
    std::optional<vrax::VRAXClient> client;
    std::optional<vrax::RequestSpec> request;
    std::optional<AppError> failure;
    QByteArray addIdentity;
    {
        const auto model = self.require();
        if (!model->m_canEdit)
            co_return AppError(AppError::Kind::noPermission, ErrorRecovery::none());
        client.emplace(model->m_client);
        vrax::JSONObject body;
        body.insert(QStringLiteral("config"), vrax::JSONValue(config));
        if (!label.isEmpty())
            body.insert(QStringLiteral("label"), vrax::JSONValue(label));
        try {
            vrax::RequestSpec spec;
            spec.method = QStringLiteral("POST");
            spec.path = targetsPath;
            spec.body = client->encode(vrax::JSONValue(body));
            spec.idempotent = true;
            addIdentity = writeJSON(vrax::JSONValue(body));
            QString &key = model->m_addKeys[addIdentity];
            if (key.isEmpty())
                key = vrax::uuidString(QUuid::createUuid());
            spec.options.idempotencyKey = key;
            request = std::move(spec);
        } catch (const std::exception &error) {
            failure = AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
        }
    }
    if (request) {
        auto sending = settingsRequest<vrax::JSONValue>(*client, *request, SettingsCancellation::passesThrough);
        const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
        failure = outcome.failure;
    }
    std::optional<vrax::Task<>> reload;
    {
        const auto model = self.lock();
        if (!model)
            co_return failure;
        // The platform has answered this add for good: a later add is a new one.
        if (!failure || (failure->status && *failure->status >= 400 && *failure->status <= 499))
            model->m_addKeys.remove(addIdentity);
        if (!failure)
            reload.emplace(model->reloadTargets());
    }
    if (reload) {
        co_await std::move(*reload);
        co_return std::nullopt;
    }
    const auto model = self.lock();
    if (!model)
        co_return failure;
    if (failure->kind == AppError::Kind::sessionEnded)
        model->reportSessionEnded();
    if (presence && presence->isShown)
        co_return failure;
    if (failure->kind == AppError::Kind::cancelled || failure->kind == AppError::Kind::sessionEnded)
        co_return failure;
    const WeakModel<NotificationSettings> weak = self;
    model->setFailedAction(*failure, [weak, config, label]() {
        if (const auto again = weak.lock())
            again->keepTargetTask(
                vrax::spawn([](WeakModel<NotificationSettings> owner, vrax::JSONObject c, QString l) -> vrax::Task<> {
                    std::optional<vrax::Task<std::optional<AppError>>> add;
                    if (const auto m = owner.lock())
                        add.emplace(m->addTarget(c, l, nullptr));
                    if (add)
                        co_await std::move(*add);
                }(weak, config, label)));
    });
    co_return failure;
}

void NotificationSettings::removeTarget(const DeliveryTarget &target)
{
    startTargetWrite(target, TargetWrite::remove);
}

void NotificationSettings::testTarget(const DeliveryTarget &target)
{
    startTargetWrite(target, TargetWrite::test);
}

void NotificationSettings::startTargetWrite(const DeliveryTarget &target, TargetWrite kind)
{
    if (!m_canEdit || m_busyIds.contains(target.id))
        return;
    ChangeBatch batch(this);
    m_busyIds.insert(target.id);
    notifyChanged();
    dismissFailedAction();
    keepTargetTask(spawnWeak(this, &NotificationSettings::runTargetWrite, target, kind));
}

vrax::Task<> NotificationSettings::runTargetWrite(WeakModel<NotificationSettings> self, DeliveryTarget target,
                                                  TargetWrite kind)
{
    std::optional<vrax::VRAXClient> client;
    {
        const auto model = self.lock();
        if (!model)
            co_return;
        client.emplace(model->m_client);
    }
    vrax::RequestSpec request;
    request.method = kind == TargetWrite::remove ? QStringLiteral("DELETE") : QStringLiteral("POST");
    request.path = targetsPath + u'/' + vrax::VRAXClient::pathSegment(target.id);
    if (kind == TargetWrite::test)
        request.path += QStringLiteral("/test");
    request.idempotent = true;
    request.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
    auto sending = settingsOutcome(sendRetryingInFlight(*client, request), SettingsCancellation::passesThrough);
    const SettingsOutcome<vrax::HTTPResponse> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    const auto model = self.lock();
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    if (!failure && kind == TargetWrite::remove) {
        std::optional<QList<DeliveryTarget>> held;
        if (const QList<DeliveryTarget> *loaded = model->m_targets.loadedValue())
            held = *loaded;
        else
            held = model->m_targets.carriedValue();
        if (held) {
            held->removeIf([&target](const DeliveryTarget &entry) { return entry.id == target.id; });
            model->m_targetsGeneration.advance();
            model->setTargets(LoadState<QList<DeliveryTarget>>::loaded(std::move(*held)));
        }
    } else if (!failure) {
        model->keepTargetTask(spawnWeak(model.get(), &NotificationSettings::reloadTargetsLater));
    } else if (failure->kind == AppError::Kind::sessionEnded) {
        model->reportSessionEnded();
    } else if (failure->kind != AppError::Kind::cancelled) {
        const WeakModel<NotificationSettings> weak = self;
        model->setFailedAction(*failure, [weak, target, kind]() {
            if (const auto again = weak.lock())
                again->startTargetWrite(target, kind);
        });
    }
    if (model->m_busyIds.remove(target.id))
        model->notifyChanged();
}

vrax::Task<> NotificationSettings::reloadTargetsLater(WeakModel<NotificationSettings> self)
{
    try {
        co_await vrax::sleep(std::chrono::seconds(4), vrax::ClockKind::continuous);
    } catch (const vrax::CancellationError &) {
        co_return;
    }
    std::optional<vrax::Task<>> reload;
    if (const auto model = self.lock())
        reload.emplace(model->reloadTargets());
    if (reload)
        co_await std::move(*reload);
}

} // namespace velko

namespace velko {

QString NotificationSettings::knownTimeZoneId(const QString &timeZone)
{
    // Offsets such as "UTC+01:00" are not zone ids the platform reads.
    const bool isOffset = timeZone.startsWith(QStringLiteral("UTC+")) || timeZone.startsWith(QStringLiteral("UTC-"));
    if (timeZone.isEmpty() || isOffset || !QTimeZone::isTimeZoneIdAvailable(timeZone.toUtf8()))
        return QStringLiteral("UTC");
    return timeZone;
}

void NotificationSettings::setQuietHours(const std::optional<QString> &start, const std::optional<QString> &end,
                                         const QString &timeZone)
{
    const QString zone = knownTimeZoneId(timeZone);
    edit([start, end, zone](vrax::JSONObject &document) {
        if (!start || !end) {
            document.remove(QStringLiteral("quiet_hours"));
            return;
        }
        const vrax::JSONValue *current = document.find(QStringLiteral("quiet_hours"));
        vrax::JSONObject quiet = current != nullptr && current->kind() == vrax::JSONValue::Kind::Object
                                     ? current->asObject()
                                     : vrax::JSONObject();
        const auto nonEmptyString = [&quiet](const QString &key) {
            const vrax::JSONValue *value = quiet.find(key);
            return value != nullptr && value->kind() == vrax::JSONValue::Kind::String && !value->asString().isEmpty();
        };
        if (!nonEmptyString(QStringLiteral("timezone"))) {
            const bool storedTimes =
                !quiet.isEmpty()
                && (nonEmptyString(QStringLiteral("start_local")) || nonEmptyString(QStringLiteral("start_utc")));
            quiet.insert(QStringLiteral("timezone"), vrax::JSONValue(storedTimes ? QStringLiteral("UTC") : zone));
        }
        quiet.insert(QStringLiteral("start_local"), vrax::JSONValue(*start));
        quiet.insert(QStringLiteral("end_local"), vrax::JSONValue(*end));
        quiet.remove(QStringLiteral("start_utc"));
        quiet.remove(QStringLiteral("end_utc"));
        document.insert(QStringLiteral("quiet_hours"), vrax::JSONValue(quiet));
    });
}

void NotificationSettings::setQuietHoursTimeZone(const QString &timeZone)
{
    const QString zone = knownTimeZoneId(timeZone);
    edit([zone](vrax::JSONObject &document) {
        const vrax::JSONValue *current = document.find(QStringLiteral("quiet_hours"));
        if (current == nullptr || current->kind() != vrax::JSONValue::Kind::Object)
            return;
        vrax::JSONObject quiet = current->asObject();
        quiet.insert(QStringLiteral("timezone"), vrax::JSONValue(zone));
        document.insert(QStringLiteral("quiet_hours"), vrax::JSONValue(quiet));
    });
}

void NotificationSettings::editQuietHoursDraft(const QString &start, const QString &end)
{
    if (!m_canRead || !m_canEdit || m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent())
        return;
    if (m_pendingPrefsSave && !m_prefsSave.isWorking())
        return;
    m_quietHoursPause = {};
    const std::optional<NotificationPrefs> shown = displayedPrefs();
    if (shown && shown->quietStart == start && shown->quietEnd == end) {
        clearQuietHoursDraft();
        return;
    }
    setIfChanged(m_quietHoursDraft, std::optional<QuietHoursDraft>(QuietHoursDraft{start, end}));
    m_quietHoursDraftIsDue = false;
    m_quietHoursPause = spawnWeak(this, &NotificationSettings::waitForQuietHoursPause);
}

vrax::Task<> NotificationSettings::waitForQuietHoursPause(WeakModel<NotificationSettings> self)
{
    co_await vrax::sleep(quietHoursPause);
    if (const auto model = self.lock())
        model->flushQuietHoursDraft();
}

void NotificationSettings::flushQuietHoursDraft()
{
    // Called from the wait itself: the handle is let go, not destroyed here.
    vrax::TaskHandle<> pause = std::move(m_quietHoursPause);
    pause.cancel();
    QTimer::singleShot(0, [held = std::make_shared<vrax::TaskHandle<>>(std::move(pause))] {});
    if (!m_quietHoursDraft)
        return;
    if (!m_canRead || !m_canEdit || m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent()) {
        clearQuietHoursDraft();
        return;
    }
    if (!canEditPrefsNow()) {
        m_quietHoursDraftIsDue = true;
        return;
    }
    const std::optional<NotificationPrefs> held = heldPrefs();
    if (!held || (held->quietStart == m_quietHoursDraft->start && held->quietEnd == m_quietHoursDraft->end)) {
        clearQuietHoursDraft();
        return;
    }
    const QuietHoursDraft draft = *m_quietHoursDraft;
    saveQuietHours(draft.start, draft.end);
}

void NotificationSettings::saveQuietHours(const QString &start, const QString &end)
{
    if (!m_canRead || !m_canEdit || m_isPrefsRetired || !m_contextIsCurrent || !m_contextIsCurrent()
        || m_pendingPrefsSave)
        return;
    clearQuietHoursDraft();
    setQuietHours(start, end, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

void NotificationSettings::resumeDueQuietHoursDraft()
{
    if (!m_quietHoursDraftIsDue)
        return;
    if (m_pendingPrefsSave || m_prefsSave.isWorking() || m_prefsSave.isFailed())
        return;
    flushQuietHoursDraft();
}

} // namespace velko
