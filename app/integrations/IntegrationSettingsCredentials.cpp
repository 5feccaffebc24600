// Saving a connection's credentials from the integrations tab: the write and
// the read-back, kept as one save that outlives its form. A write whose
// outcome is unknown is only ever repeated unchanged, after a look at the list
// shows that it did not take effect already.

#include "app/integrations/IntegrationSettings.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/integrations/ConnectionWrites.h"
#include "app/integrations/IntegrationLoaders.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"

namespace velko {

namespace {

AppError credentialSaveCancelled()
{
    return AppError(AppError::Kind::cancelled, ErrorRecovery::none());
}

vrax::Task<std::optional<AppError>> finishedCredentialSave(std::optional<AppError> result)
{
    co_return result;
}

vrax::Task<std::optional<AppError>> joinCredentialSave(vrax::TaskHandle<std::optional<AppError>>::JoinAwaiter join)
{
    co_return co_await std::move(join);
}

bool allowsCredentialRetry(const AppError &error)
{
    return error.recovery.kind() == ErrorRecovery::Kind::retryAfter
           || error.recovery.kind() == ErrorRecovery::Kind::retry || error.kind == AppError::Kind::mfaRequired;
}

} // namespace

vrax::Task<std::optional<AppError>> IntegrationSettings::createConnection(Connector connector, QString name,
                                                                          QHash<QString, Connector::FieldValue> values)
{
    if (!m_canEdit || !isContextCurrent())
        return finishedCredentialSave(AppError(AppError::Kind::noPermission, ErrorRecovery::none()));
    if (m_credentialSave)
        return finishedCredentialSave(AppError(AppError::Kind::conflict, ErrorRecovery::none()));
    CredentialSave save;
    try {
        CreateConnection body;
        body.connectorId = connector.id;
        body.name = name;
        body.config = connector.configuration(values);
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/integrations");
        try {
            spec.body = m_client.encode(body.toJSON());
        } catch (const std::exception &error) {
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
        }
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
        save.write = std::move(spec);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        reportSessionEnded(error);
        return finishedCredentialSave(error);
    }
    save.id = QUuid::createUuid();
    save.name = std::move(name);
    save.busyID = connector.id;
    save.check.connectorId = connector.id;
    save.check.name = save.name;
    if (const auto list = m_connections.carriedValue()) {
        QSet<QString> known;
        for (const Connection &connection : *list)
            known.insert(connection.id);
        save.check.knownIds = std::move(known);
    }
    return beginCredentialSave(std::move(save));
}

vrax::Task<std::optional<AppError>> IntegrationSettings::updateConnection(Connection connection, Connector connector,
                                                                          QString name,
                                                                          QHash<QString, Connector::FieldValue> values)
{
    if (!m_canEdit || !isContextCurrent())
        return finishedCredentialSave(AppError(AppError::Kind::noPermission, ErrorRecovery::none()));
    if (m_credentialSave)
        return finishedCredentialSave(AppError(AppError::Kind::conflict, ErrorRecovery::none()));
    CredentialSave save;
    try {
        UpdateConnection body;
        body.name = name;
        vrax::JSONObject config = connector.configuration(values);
        if (!config.isEmpty())
            body.config = std::move(config);
        save.check.sendsConfig = body.config.has_value();
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("PATCH");
        spec.path = QStringLiteral("/api/v1/integrations/") + vrax::VRAXClient::pathSegment(connection.id);
        try {
            spec.body = m_client.encode(body.toJSON());
        } catch (const std::exception &error) {
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
        }
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
        save.write = std::move(spec);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        reportSessionEnded(error);
        return finishedCredentialSave(error);
    }
    save.id = QUuid::createUuid();
    save.name = std::move(name);
    save.busyID = connection.id;
    save.connectionID = connection.id;
    save.check.connectorId = connector.id;
    save.check.name = save.name;
    save.check.connectionId = connection.id;
    return beginCredentialSave(std::move(save));
}

vrax::Task<std::optional<AppError>> IntegrationSettings::beginCredentialSave(CredentialSave save)
{
    const QUuid id = save.id;
    m_credentialSave = std::move(save);
    notifyChanged();
    // Kept by the model, so closing the form (whose wait is cancelled) does
    // not cancel the save; the form only waits for its result.
    // (In a field of its own: the form reads a copy of its result.)
    m_saveTask = vrax::spawnLinked(runCredentialSave(WeakModel<IntegrationSettings>(weak_from_this()), id), lifetime());
    return joinCredentialSave(m_saveTask.join());
}

vrax::Task<std::optional<AppError>> IntegrationSettings::runCredentialSave(WeakModel<IntegrationSettings> weak,
                                                                           QUuid id)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    QString busyID;
    {
        const auto self = weak.lock();
        if (!self || !self->m_canEdit || !self->isContextCurrent() || token.isCancelled() || self->m_isSavingCredentials
            || !self->m_credentialSave || self->m_credentialSave->id != id)
            co_return credentialSaveCancelled();
        busyID = self->m_credentialSave->busyID;
        ChangeBatch batch(self.get());
        self->setIfChanged(self->m_isSavingCredentials, true);
        if (self->m_credentialSaveError) {
            self->m_credentialSaveError.reset();
            self->notifyChanged();
        }
        self->insertBusy(busyID);
    }
    std::optional<AppError> result;
    try {
        result = co_await runCredentialSaveSteps(weak, id);
    } catch (const vrax::CancellationError &) {
        if (const auto self = weak.lock())
            self->finishCredentialSave(busyID);
        throw;
    }
    if (const auto self = weak.lock())
        self->finishCredentialSave(busyID);
    co_return result;
}

void IntegrationSettings::finishCredentialSave(const QString &busyID)
{
    ChangeBatch batch(this);
    setIfChanged(m_isSavingCredentials, false);
    removeBusy(busyID);
}

vrax::Task<std::optional<AppError>> IntegrationSettings::runCredentialSaveSteps(WeakModel<IntegrationSettings> weak,
                                                                                QUuid id)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    // Every failure past this point is kept with the save for its retry.
    const auto fail = [&weak, &id](AppError error) -> std::optional<AppError> {
        if (const auto self = weak.lock()) {
            self->reportSessionEnded(error);
            if (self->m_credentialSave && self->m_credentialSave->id == id) {
                self->m_credentialSaveError = error;
                self->notifyChanged();
            }
        }
        return error;
    };

    std::optional<vrax::VRAXClient> client;
    std::optional<CredentialSave> save;
    {
        const auto self = weak.require();
        client.emplace(self->m_client);
        save = self->m_credentialSave;
    }
    std::optional<QList<Connection>> listed;

    if (save->write && save->outcomeUnknown && save->check.canBeSeenInList()) {
        // The last send may have taken effect: look before sending it again.
        std::optional<AppError> failure;
        try {
            listed = co_await loadConnections(*client);
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure)
            co_return fail(*failure);
        if (!save->check.seenIn(*listed))
            listed.reset();
        else
            save->write.reset(); // the platform holds it: nothing is sent again
    }

    if (save->write) {
        std::optional<AppError> failure;
        try {
            auto awaited = sendRetryingInFlight(*client, *save->write);
            co_await std::move(awaited);
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        const auto self = weak.require();
        if (!self->m_credentialSave || self->m_credentialSave->id != id)
            co_return credentialSaveCancelled();
        CredentialSave &held = *self->m_credentialSave;
        if (failure) {
            if (failure->needsFreshIdempotencyKey()) {
                held.write->options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
                held.outcomeUnknown = false;
            } else {
                held.outcomeUnknown = writeOutcomeIsUnknown(*failure);
            }
            self->notifyChanged();
            co_return fail(*failure);
        }
    }

    {
        // The write is in place: from here on only the list is read again.
        const auto self = weak.require();
        if (!self->m_credentialSave || self->m_credentialSave->id != id)
            co_return credentialSaveCancelled();
        CredentialSave &held = *self->m_credentialSave;
        const bool wasWriting = held.write.has_value();
        held.write.reset();
        held.outcomeUnknown = false;
        if ((wasWriting || listed) && held.connectionID)
            self->m_testResults.remove(*held.connectionID);
        self->notifyChanged();
        if (!self->isContextCurrent() || token.isCancelled())
            co_return fail(credentialSaveCancelled());
    }

    if (!listed) {
        std::optional<AppError> failure;
        try {
            listed = co_await loadConnections(*client);
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure)
            co_return fail(*failure);
    }

    const auto self = weak.require();
    if (!self->isContextCurrent() || token.isCancelled())
        co_return fail(credentialSaveCancelled());
    ChangeBatch batch(self.get());
    self->m_connections = LoadState<QList<Connection>>::loaded(*listed);
    self->m_completedCredentialSaveID = id;
    self->m_credentialSave.reset();
    self->m_credentialSaveError.reset();
    self->notifyChanged();
    co_return std::nullopt;
}

std::function<void()> IntegrationSettings::credentialRetryAction(const QUuid &errorID)
{
    if (!m_canEdit || !isContextCurrent() || m_isSavingCredentials || !m_credentialSave || !m_credentialSaveError
        || m_credentialSaveError->id != errorID || !allowsCredentialRetry(*m_credentialSaveError))
        return {};
    const WeakModel<IntegrationSettings> weak(weak_from_this());
    const QUuid saveID = m_credentialSave->id;
    return [weak, saveID, errorID]() {
        if (const auto model = weak.lock())
            model->retryCredentialSave(saveID, errorID);
    };
}

bool IntegrationSettings::retryConditionsHold(const QUuid &saveID, const QUuid &errorID) const
{
    return isContextCurrent() && m_credentialSave && m_credentialSave->id == saveID && m_credentialSaveError
           && m_credentialSaveError->id == errorID && !m_isSavingCredentials;
}

void IntegrationSettings::retryCredentialSave(const QUuid &saveID, const QUuid &errorID)
{
    if (!retryConditionsHold(saveID, errorID))
        return;
    // The previous retry is left to end on its own.
    m_background.adopt(std::move(m_credentialRetryTask));
    m_credentialRetryTask = spawnWeak(this, &IntegrationSettings::retryCredentialSaveTask, saveID, errorID);
}

vrax::Task<void> IntegrationSettings::retryCredentialSaveTask(WeakModel<IntegrationSettings> weak, QUuid saveID,
                                                              QUuid errorID)
{
    {
        const auto self = weak.lock();
        if (!self || !self->retryConditionsHold(saveID, errorID))
            co_return;
    }
    co_await runCredentialSave(weak, saveID);
}

void IntegrationSettings::discardCredentialSave(const QUuid &errorID)
{
    if (!isContextCurrent() || !m_credentialSaveError || m_credentialSaveError->id != errorID
        || !canDiscardCredentialSave())
        return;
    ChangeBatch batch(this);
    m_credentialSave.reset();
    m_credentialSaveError.reset();
    notifyChanged();
}

bool IntegrationSettings::canDiscardCredentialSave() const
{
    if (m_isSavingCredentials || (m_credentialSave && !m_credentialSave->write))
        return false;
    return m_credentialSaveError && m_credentialSaveError->status && *m_credentialSaveError->status >= 400
           && *m_credentialSaveError->status <= 499;
}

bool IntegrationSettings::isKnownCredentialRejection() const
{
    if (!canDiscardCredentialSave())
        return false;
    const AppError &error = *m_credentialSaveError;
    return error.status != 429 && error.code != QStringLiteral("IDEMPOTENCY_KEY_REUSED")
           && error.kind != AppError::Kind::mfaRequired;
}

bool IntegrationSettings::hasUnsettledCredentialSave() const
{
    if (m_isSavingCredentials)
        return true;
    if (!m_credentialSave || !m_credentialSave->write)
        return false;
    return !canDiscardCredentialSave();
}

} // namespace velko
