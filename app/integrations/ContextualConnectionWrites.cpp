// The contextual connection model's steps that change something: the browser
// start, credential writes, choosing a connection, its verification for the
// agent, resuming the run, retries and the second-factor step-up.

#include "app/integrations/ContextualConnectionModel.h"

#include "app/agents/AgentConfiguration.h"
#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/integrations/IntegrationLoaders.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace velko {

namespace {

vrax::RequestSpec contextualWriteSpec(const QString &method, const QString &path, vrax::RequestBody body)
{
    vrax::RequestSpec spec;
    spec.method = method;
    spec.path = path;
    spec.body = std::move(body);
    spec.idempotent = true;
    // The model repeats a write itself, as the very same request.
    spec.options.maxRetries = 0;
    spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
    return spec;
}

// The sign-in page of a browser start: an https address with a host, and a
// non-empty "state".
std::optional<QUrl> contextualAuthorizationAddress(const vrax::JSONValue &reply)
{
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONValue *address = reply.asObject().find(QStringLiteral("auth_url"));
    const vrax::JSONValue *state = reply.asObject().find(QStringLiteral("state"));
    if (!address || address->kind() != vrax::JSONValue::Kind::String || !state
        || state->kind() != vrax::JSONValue::Kind::String || state->asString().isEmpty())
        return std::nullopt;
    const QUrl url(address->asString(), QUrl::StrictMode);
    if (!isSecureWebAddress(url))
        return std::nullopt;
    return url;
}

AppError contextualEncodingFailure(const std::exception &error)
{
    return AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
}

} // namespace

// --- Starting writes -----------------------------------------------------------------

void ContextualConnectionModel::connectInBrowser()
{
    if (!isOpenAndCurrent() || !m_canConnect || m_isWorking)
        return;
    const auto catalog = catalogValue();
    if (!catalog || !m_selectedConnectorID)
        return;
    const auto found = std::find_if(catalog->begin(), catalog->end(),
                                    [this](const Connector &c) { return c.id == *m_selectedConnectorID; });
    if (found == catalog->end() || found->auth.kind() != Connector::AuthKind::Kind::oauth)
        return;
    std::optional<vrax::RequestBody> body;
    try {
        vrax::JSONObject object;
        object.insert(QStringLiteral("connector_id"), vrax::JSONValue(found->id));
        object.insert(QStringLiteral("name"), vrax::JSONValue(found->name));
        object.insert(QStringLiteral("agent_id"), vrax::JSONValue(m_source.agentID));
        body.emplace(m_client.encode(vrax::JSONValue(std::move(object))));
    } catch (const std::exception &error) {
        applyFailure(contextualEncodingFailure(error));
        return;
    }
    Write write;
    write.id = QUuid::createUuid();
    write.connectorID = found->id;
    write.kind = Write::Kind::browser;
    write.spec = contextualWriteSpec(QStringLiteral("POST"),
                                     QStringLiteral("/api/v1/integrations/")
                                         + vrax::VRAXClient::pathSegment(found->auth.provider())
                                         + QStringLiteral("/oauth/start"),
                                     std::move(*body));
    perform(write);
}

void ContextualConnectionModel::saveConnection(const Connector &connector, const std::optional<Connection> &existing,
                                               const QString &name, const QHash<QString, Connector::FieldValue> &values)
{
    if (!isOpenAndCurrent() || !m_canConnect || m_isWorking || m_selectedConnectorID != connector.id
        || (existing && existing->connectorId != connector.id))
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    Write write;
    write.id = QUuid::createUuid();
    write.connectorID = connector.id;
    write.kind = Write::Kind::connection;
    write.check.connectorId = connector.id;
    write.check.name = trimmed;
    try {
        const vrax::JSONObject config = connector.configuration(values);
        std::optional<vrax::RequestBody> body;
        vrax::JSONObject object;
        object.insert(QStringLiteral("name"), vrax::JSONValue(trimmed));
        if (!existing || !config.isEmpty())
            object.insert(QStringLiteral("config"), vrax::JSONValue(config));
        if (!existing) {
            object.insert(QStringLiteral("connector_id"), vrax::JSONValue(connector.id));
            object.insert(QStringLiteral("agent_id"), vrax::JSONValue(m_source.agentID));
        }
        try {
            body.emplace(m_client.encode(vrax::JSONValue(std::move(object))));
        } catch (const std::exception &error) {
            throw contextualEncodingFailure(error);
        }
        if (existing) {
            write.expectedID = existing->id;
            write.check.connectionId = existing->id;
            write.check.sendsConfig = !config.isEmpty();
            write.spec = contextualWriteSpec(QStringLiteral("PATCH"),
                                             QStringLiteral("/api/v1/integrations/")
                                                 + vrax::VRAXClient::pathSegment(existing->id),
                                             std::move(*body));
        } else {
            if (const auto list = m_connections.carriedValue()) {
                QSet<QString> known;
                for (const Connection &connection : *list)
                    known.insert(connection.id);
                write.check.knownIds = std::move(known);
            }
            write.spec =
                contextualWriteSpec(QStringLiteral("POST"), QStringLiteral("/api/v1/integrations"), std::move(*body));
        }
    } catch (...) {
        applyFailure(AppError::fromCurrentException());
        return;
    }
    perform(write);
}

void ContextualConnectionModel::perform(const Write &write)
{
    if (!isOpenAndCurrent() || !m_canConnect || m_isWorking || m_selectedConnectorID != write.connectorID)
        return;
    ChangeBatch batch(this);
    stopWaiting();
    m_actionID = write.id;
    setActionError(std::nullopt);
    m_retry = {};
    setNotice(std::nullopt);
    setIfChanged(m_verifiedConnectionID, std::optional<QString>());
    setIfChanged(m_isWorking, true);
    m_actionTask = spawnWeak(this, &ContextualConnectionModel::runWrite, write);
}

vrax::Task<void> ContextualConnectionModel::runWrite(WeakModel<ContextualConnectionModel> weak, Write write)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<vrax::VRAXClient> client;
    {
        const auto self = weak.lock();
        if (!self || !self->isCurrentFor(write.id, token))
            co_return;
        client.emplace(self->m_client);
    }
    std::optional<Connection> accepted;
    std::optional<vrax::JSONValue> reply;
    std::optional<AppError> failure;
    std::optional<QList<Connection>> listed;

    if (write.outcomeUnknown && write.kind == Write::Kind::connection && write.check.canBeSeenInList()) {
        // The last send may have taken effect: look before sending it again.
        try {
            listed = co_await loadConnections(*client);
            accepted = write.check.seenIn(*listed);
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }
    const bool sends = !accepted && !failure;
    if (sends) {
        try {
            auto awaited = sendDecoding<vrax::JSONValue>(*client, write.spec);
            reply.emplace(co_await std::move(awaited));
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }

    auto self = weak.lock();
    if (!self || !self->isCurrentFor(write.id, token))
        co_return;
    bool outcomeKnown = false;
    if (!failure && !accepted) {
        outcomeKnown = true; // the platform answered
        if (write.kind == Write::Kind::browser) {
            if (const auto address = contextualAuthorizationAddress(*reply)) {
                ChangeBatch batch(self.get());
                self->setIfChanged(self->m_browserURL, std::optional<QUrl>(*address));
                self->setIfChanged(self->m_isWorking, false);
                self->beginWaiting(write.connectorID, write.id);
                co_return;
            }
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("OAuth start missing secure URL or state"));
        } else {
            const auto connection = Connection::fromJSON(*reply, true);
            if (connection && !connection->id.isEmpty() && connection->connectorId == write.connectorID
                && (!write.expectedID || *write.expectedID == connection->id))
                accepted = connection;
            else
                failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                   QStringLiteral("Connection response does not match the submitted form"));
        }
    }

    if (failure) {
        ChangeBatch batch(self.get());
        self->setIfChanged(self->m_isWorking, false);
        self->applyFailure(*failure);
        Write again = write;
        const QString method = write.spec.method;
        if (failure->needsFreshIdempotencyKey() && (method == u"POST" || method == u"PATCH")) {
            again.id = QUuid::createUuid();
            again.spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
            again.outcomeUnknown = false;
        } else {
            // Only a send without the platform's verdict may have taken
            // effect; a look at the list that failed leaves it as it was.
            again.outcomeUnknown = !outcomeKnown && (sends ? writeOutcomeIsUnknown(*failure) : write.outcomeUnknown);
        }
        const WeakModel<ContextualConnectionModel> retryWeak = weak;
        self->installRetry(write.id, [retryWeak, again]() {
            if (const auto model = retryWeak.lock())
                model->perform(again);
        });
        co_return;
    }

    {
        ChangeBatch batch(self.get());
        if (listed) {
            self->m_connections = LoadState<QList<Connection>>::loaded(*listed);
            self->notifyChanged();
        }
        self->setIfChanged(self->m_savedConnectionID, std::optional<QString>(accepted->id));
        self->setIfChanged(self->m_savedReceiptID, std::optional<QUuid>(QUuid::createUuid()));
    }
    self.reset();
    const bool verified = co_await verify(weak, accepted->id, write.connectorID, write.id, true);
    self = weak.lock();
    if (!self || !self->isCurrentFor(write.id, token))
        co_return;
    ChangeBatch batch(self.get());
    self->setIfChanged(self->m_isWorking, false);
    if (verified) {
        self->setIfChanged(self->m_verifiedConnectionID, std::optional<QString>(accepted->id));
    } else if (self->m_actionError) {
        // Verifies again; never repeats the write.
        const WeakModel<ContextualConnectionModel> retryWeak = weak;
        const Connection saved = *accepted;
        self->installRetry(write.id, [retryWeak, saved]() {
            if (const auto model = retryWeak.lock())
                model->useConnection(saved);
        });
    }
}

// --- Choosing, verifying, resuming ------------------------------------------------------

void ContextualConnectionModel::useConnection(const Connection &connection)
{
    if (!isOpenAndCurrent() || !m_canRead || m_isWorking || !m_selectedConnectorID
        || *m_selectedConnectorID != connection.connectorId)
        return;
    ChangeBatch batch(this);
    stopWaiting();
    m_actionID = QUuid::createUuid();
    setActionError(std::nullopt);
    m_retry = {};
    setIfChanged(m_verifiedConnectionID, std::optional<QString>());
    setIfChanged(m_isWorking, true);
    m_actionTask = spawnWeak(this, &ContextualConnectionModel::runUse, connection, m_actionID);
}

vrax::Task<void> ContextualConnectionModel::runUse(WeakModel<ContextualConnectionModel> weak, Connection connection,
                                                   QUuid actionID)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    {
        const auto self = weak.lock();
        if (!self || !self->isOpenAndCurrent())
            co_return;
    }
    const bool verified = co_await verify(weak, connection.id, connection.connectorId, actionID, true);
    const auto self = weak.lock();
    if (!self || !self->isCurrentFor(actionID, token))
        co_return;
    ChangeBatch batch(self.get());
    self->setIfChanged(self->m_isWorking, false);
    if (verified) {
        self->setIfChanged(self->m_verifiedConnectionID, std::optional<QString>(connection.id));
    } else if (self->m_actionError) {
        const WeakModel<ContextualConnectionModel> retryWeak = weak;
        self->installRetry(actionID, [retryWeak, connection]() {
            if (const auto model = retryWeak.lock())
                model->useConnection(connection);
        });
    }
}

vrax::Task<bool> ContextualConnectionModel::verify(WeakModel<ContextualConnectionModel> weak, QString connectionID,
                                                   QString connectorID, QUuid actionID, bool allowsAssignment)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<vrax::VRAXClient> client;
    {
        const auto self = weak.lock();
        if (!self || !self->isCurrentFor(actionID, token))
            co_return false;
        client.emplace(self->m_client);
    }
    std::optional<QList<Connection>> list;
    std::optional<AppError> failure;
    try {
        list = co_await loadConnections(*client);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    std::shared_ptr<AgentConfiguration> configuration;
    {
        const auto self = weak.lock();
        if (!self || !self->isCurrentFor(actionID, token))
            co_return false;
        if (failure) {
            self->applyFailure(*failure);
            co_return false;
        }
        ChangeBatch batch(self.get());
        self->m_connections = LoadState<QList<Connection>>::loaded(*list);
        self->notifyChanged();
        const bool found = std::any_of(list->begin(), list->end(), [&](const Connection &c) {
            return c.id == connectionID && c.connectorId == connectorID && c.status == Connection::Status::active();
        });
        if (!found) {
            //: Contextual connection verification requires an active exact connection
            self->setNotice(QCoreApplication::translate("ContextualConnectionModel",
                                                        "The selected connection must be active before continuing."));
            self->setActionError(
                AppError(AppError::Kind::invalidInput, ErrorRecovery::retry(),
                         QStringLiteral("Selected connection is absent, inactive, or belongs to another connector")));
            co_return false;
        }
        configuration = self->m_configuration;
    }
    const bool assigned = co_await configuration->verifyIntegration(connectionID);
    {
        const auto self = weak.lock();
        if (!self || !self->isCurrentFor(actionID, token))
            co_return false;
        if (assigned) {
            self->setNotice(std::nullopt);
            co_return true;
        }
        const std::optional<AppError> configurationError = configuration->actionError();
        if (!allowsAssignment) {
            ChangeBatch batch(self.get());
            //: Resume never restores an assignment that changed after connection verification
            self->setNotice(QCoreApplication::translate(
                "ContextualConnectionModel", "The agent's access changed. Choose a connection again before resuming."));
            self->setActionError(
                configurationError.value_or(AppError(AppError::Kind::invalidInput, ErrorRecovery::retry())));
            co_return false;
        }
        if (!configuration->canEditIntegrations()) {
            ChangeBatch batch(self.get());
            //: Connection exists but the current sign-in cannot assign it to the exact agent
            self->setNotice(QCoreApplication::translate(
                "ContextualConnectionModel", "Ask an administrator to assign this connection to the agent."));
            self->setActionError(
                configurationError.value_or(AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner())));
            co_return false;
        }
    }
    const bool assignedNow = co_await configuration->assignIntegration(connectionID);
    const auto self = weak.lock();
    if (!self || !self->isCurrentFor(actionID, token))
        co_return false;
    if (assignedNow) {
        self->setNotice(std::nullopt);
        co_return true;
    }
    self->setActionError(
        configuration->actionError().value_or(AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry())));
    co_return false;
}

void ContextualConnectionModel::resumeRun(const QString &connectionID, const QString &connectorID)
{
    if (!isOpenAndCurrent() || !m_canRead || m_isWorking || m_hasResumed || !m_source.runID || !m_resume)
        return;
    ChangeBatch batch(this);
    m_actionID = QUuid::createUuid();
    setActionError(std::nullopt);
    m_retry = {};
    setIfChanged(m_isWorking, true);
    m_actionTask = spawnWeak(this, &ContextualConnectionModel::runResume, connectionID, connectorID, m_actionID);
}

vrax::Task<void> ContextualConnectionModel::runResume(WeakModel<ContextualConnectionModel> weak, QString connectionID,
                                                      QString connectorID, QUuid actionID)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    {
        const auto self = weak.lock();
        if (!self || !self->isOpenAndCurrent())
            co_return;
    }
    const bool verified = co_await verify(weak, connectionID, connectorID, actionID, false);
    const auto self = weak.lock();
    if (!self || !self->isCurrentFor(actionID, token))
        co_return;
    ChangeBatch batch(self.get());
    self->setIfChanged(self->m_isWorking, false);
    if (verified) {
        if (!self->m_hasResumed && self->m_resume) {
            self->setIfChanged(self->m_hasResumed, true);
            const std::function<void()> resume = self->m_resume;
            resume();
        }
        co_return;
    }
    self->setIfChanged(self->m_verifiedConnectionID, std::optional<QString>());
    const WeakModel<ContextualConnectionModel> retryWeak = weak;
    self->installRetry(actionID, [retryWeak, connectionID, connectorID]() {
        if (const auto model = retryWeak.lock())
            model->resumeRun(connectionID, connectorID);
    });
}

// --- Retries and the step-up ----------------------------------------------------------

void ContextualConnectionModel::installRetry(const QUuid &actionID, std::function<void()> action)
{
    if (!m_actionError)
        return;
    const AppError error = *m_actionError;
    const auto recovery = error.recovery.kind();
    if (recovery != ErrorRecovery::Kind::retryAfter && recovery != ErrorRecovery::Kind::retry
        && error.kind != AppError::Kind::mfaRequired)
        return;
    const WeakModel<ContextualConnectionModel> weak(weak_from_this());
    const QUuid errorID = error.id;
    m_retry = [weak, actionID, errorID, action]() {
        const auto model = weak.lock();
        if (!model || !model->isOpenAndCurrent() || model->m_actionID != actionID || !model->m_actionError
            || model->m_actionError->id != errorID || model->m_isWorking)
            return;
        action();
    };
}

std::function<void()> ContextualConnectionModel::retryAction(const QUuid &errorID)
{
    if (!isOpenAndCurrent() || m_isWorking || !m_actionError || m_actionError->id != errorID || !m_retry)
        return {};
    const WeakModel<ContextualConnectionModel> weak(weak_from_this());
    const std::function<void()> retry = m_retry;
    return [weak, errorID, retry]() {
        const auto model = weak.lock();
        if (!model || !model->isOpenAndCurrent() || model->m_isWorking || !model->m_actionError
            || model->m_actionError->id != errorID)
            return;
        retry();
    };
}

bool ContextualConnectionModel::needsTwoFactor(const QUuid &errorID) const
{
    if (!isOpenAndCurrent())
        return false;
    const auto demands = [&errorID](const AppError *error) {
        return error && error->id == errorID && error->kind == AppError::Kind::mfaRequired;
    };
    return demands(m_actionError ? &*m_actionError : nullptr) || demands(m_catalog.error())
           || demands(m_connections.error());
}

std::shared_ptr<ContextualConnectionAuthorization>
ContextualConnectionModel::authorization(const QUuid &errorID, std::function<void(int)> onRecoveryUsed,
                                         std::function<void()> onConfirmed)
{
    if (!needsTwoFactor(errorID))
        return nullptr;
    const WeakModel<ContextualConnectionModel> weak(weak_from_this());
    const vrax::VRAXClient client = m_client;
    TwoFactorVerification::Operations operations;
    operations.contextIsCurrent = [weak, errorID]() {
        const auto model = weak.lock();
        return model && model->needsTwoFactor(errorID);
    };
    operations.verifyCode = [client](QString code) { return verifyTwoFactorCode(std::move(code), client); };
    operations.verifyRecoveryCode = [client](QString code) {
        return verifyTwoFactorRecoveryCode(std::move(code), client);
    };
    operations.onRecoveryUsed = std::move(onRecoveryUsed);
    operations.onConfirmed = std::move(onConfirmed);
    operations.acceptedNoteDuration = std::chrono::milliseconds(1500);
    auto authorization = std::make_shared<ContextualConnectionAuthorization>();
    authorization->id = QUuid::createUuid();
    authorization->errorID = errorID;
    authorization->verification = makeModel<TwoFactorVerification>(std::move(operations));
    return authorization;
}

} // namespace velko
