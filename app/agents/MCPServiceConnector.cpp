#include "app/agents/MCPServiceConnector.h"

#include "app/agents/MCPOAuthCallback.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/CancellationError.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {

using vrax::JSONValue;

// Case and diacritics left out, for the catalog search.
QString mcpSearchFold(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

// A POST the platform never sees twice by accident: a fresh key now, no
// automatic retries (a held completion is sent again by hand, with its key).
vrax::RequestSpec mcpPost(const vrax::VRAXClient &client, QString path, const vrax::JSONObject &body)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = std::move(path);
    try {
        spec.body = client.encode(JSONValue(body));
    } catch (const vrax::VRAXError &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
    }
    spec.idempotent = true;
    spec.options.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    spec.options.maxRetries = 0;
    return spec;
}

vrax::RequestSpec mcpConnectRequest(const vrax::VRAXClient &client, const MCPServiceConnector::Target &target,
                                    const QString &agentID)
{
    const JSONValue returnTo(MCPServiceConnector::callbackAddress());
    if (target.kind == MCPServiceConnector::Target::Kind::reconnect)
        return mcpPost(client,
                       QStringLiteral("/api/v1/mcp/servers/") + vrax::VRAXClient::pathSegment(target.subjectID)
                           + QStringLiteral("/reconnect"),
                       vrax::JSONObject{{QStringLiteral("return_to"), returnTo}});
    vrax::JSONObject body{{QStringLiteral("catalog_id"), JSONValue(target.subjectID)},
                          {QStringLiteral("agent_ids"), JSONValue(JSONValue::Array{JSONValue(agentID)})},
                          {QStringLiteral("return_to"), returnTo}};
    if (target.readOnly)
        body.insert(QStringLiteral("read_only"), JSONValue(*target.readOnly));
    return mcpPost(client, QStringLiteral("/api/v1/mcp/connect"), body);
}

AppError mcpAdjusted(const AppError &error, ErrorRecovery recovery)
{
    return AppError(error.kind, recovery, error.detail, error.correlationId, error.status, error.code);
}

} // namespace

MCPFailureWording mcpFailureWording(const AppError &error, MCPServiceConnector::State::Kind failedStep,
                                    const MCPServiceConnector::Target &target)
{
    using Step = MCPServiceConnector::State::Kind;
    const auto tr = [](const char *text) { return QCoreApplication::translate("MCPServiceConnector", text); };
    const QString &name = target.name;
    if (error.code == u"VERIFICATION_FAILED" || error.code == u"MISSING_FIELD")
        //: MCP connect: OAuth state unknown, older than 10 minutes or used
        return {mcpAdjusted(error, ErrorRecovery::retry()),
                tr("The sign-in expired or was already used. Try again to start a new one.")};
    if (error.code == u"STARTED_BY_ANOTHER_USER")
        //: MCP connect: OAuth completion by a different user
        return {mcpAdjusted(error, ErrorRecovery::retry()),
                tr("This sign-in was started by someone else. Try again to start your own.")};
    if (error.status == 409 && target.kind == MCPServiceConnector::Target::Kind::reconnect)
        //: MCP reconnect: server not OAuth or no longer needs authorization
        return {mcpAdjusted(error, ErrorRecovery::none()),
                tr("This connection no longer needs a new sign-in. Refresh to see its current state.")};
    if (error.status == 422 && failedStep == Step::connecting
        && target.kind == MCPServiceConnector::Target::Kind::catalog)
        //: MCP connect: vendor accepts neither client metadata nor dynamic registration; the argument is the service
        //: name
        return {error, tr("%1 can't be connected automatically right now.").arg(name)};
    if (error.status == 502 && failedStep == Step::completing)
        //: MCP connect: vendor refused the OAuth code; the argument is the service name
        return {mcpAdjusted(error, ErrorRecovery::retry()),
                tr("%1 didn't accept the sign-in. Try again to start a new one.").arg(name)};
    if (error.status == 502)
        //: MCP connect: vendor or its authorization server unreachable; the argument is the service name
        return {error, tr("%1 or its sign-in server couldn't be reached. Try again shortly.").arg(name)};
    if (error.code == u"mcp_oauth_state_mismatch")
        //: MCP connect: OAuth callback state mismatch
        return {error, tr("The sign-in reply didn't belong to this connection, so it was ignored.")};
    return {error, std::nullopt};
}

MCPServiceConnector::MCPServiceConnector(Setup setup) : m_setup(std::move(setup)) {}

MCPServiceConnector::~MCPServiceConnector() = default;

bool MCPServiceConnector::isOpenForWork() const
{
    return !m_isClosed && !m_setup.agentID.isEmpty() && (!m_setup.contextIsCurrent || m_setup.contextIsCurrent());
}

bool MCPServiceConnector::canStartAttempt() const
{
    return m_setup.canConnect && isOpenForWork() && (!m_attempt || !m_attempt->state.isInProgress());
}

std::optional<MCPServiceConnector::Attempt> MCPServiceConnector::attemptFor(const QString &subjectID) const
{
    if (m_attempt && m_attempt->target.subjectID == subjectID)
        return m_attempt;
    return std::nullopt;
}

bool MCPServiceConnector::isCurrent(const QUuid &attemptID) const
{
    return isOpenForWork() && m_attempt && m_attempt->id == attemptID;
}

void MCPServiceConnector::setAttempt(std::optional<Attempt> attempt)
{
    setIfChanged(m_attempt, std::move(attempt));
}

void MCPServiceConnector::setAttemptState(State state)
{
    if (!m_attempt)
        return;
    Attempt next = *m_attempt;
    next.state = std::move(state);
    setAttempt(next);
}

// --- the catalog ---

void MCPServiceConnector::loadCatalog()
{
    if (!m_setup.canBrowse || !isOpenForWork())
        return;
    const quint64 generation = ++m_catalogGeneration;
    m_catalogTask = vrax::TaskHandle<void>();
    m_catalog = m_catalog.reloading();
    notifyChanged();
    m_catalogTask = spawnWeak(this, &MCPServiceConnector::fetchCatalog, generation);
}

vrax::Task<void> MCPServiceConnector::fetchCatalog(WeakModel<MCPServiceConnector> weak, quint64 generation)
{
    std::optional<vrax::VRAXClient> client;
    if (auto self = weak.lock())
        client = self->m_setup.client;
    if (!client)
        co_return;
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/mcp/catalog");
    std::optional<MCPCatalogReply> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await sendDecoding<MCPCatalogReply>(*client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self || !self->isOpenForWork() || self->m_catalogGeneration != generation)
        co_return;
    if (reply) {
        self->m_catalog = LoadState<QList<MCPCatalogEntry>>::loaded(reply->items);
    } else {
        if (failure->kind == AppError::Kind::cancelled)
            co_return;
        if (failure->kind == AppError::Kind::sessionEnded && self->m_setup.onSessionEnded)
            self->m_setup.onSessionEnded();
        self->m_catalog = self->m_catalog.failing(*failure);
    }
    self->notifyChanged();
}

QList<MCPCatalogSection> MCPServiceConnector::sections(const QString &text, const QStringList &localizations) const
{
    const QList<MCPCatalogEntry> entries = knownEntries().value_or(QList<MCPCatalogEntry>());
    const QString wanted = mcpSearchFold(text.trimmed());
    if (wanted.isEmpty())
        return serviceSections(entries);
    QList<MCPCatalogEntry> matching;
    for (const MCPCatalogEntry &entry : entries) {
        if (mcpSearchFold(entry.name).contains(wanted)
            || mcpSearchFold(entry.shownDescription(localizations)).contains(wanted)
            || mcpSearchFold(serviceCategoryTitle(entry.category)).contains(wanted))
            matching.append(entry);
    }
    return serviceSections(matching);
}

// --- attempts ---

void MCPServiceConnector::start(const Target &target, SignIn signIn)
{
    if (!canStartAttempt())
        return;
    const QUuid id = QUuid::createUuid();
    m_heldCompletion.reset();
    m_signIn = signIn;
    setAttempt(Attempt{id, target, State{State::Kind::connecting, std::nullopt, std::nullopt}, std::nullopt});
    m_attemptTask = vrax::TaskHandle<void>();
    m_attemptTask = spawnWeak(this, &MCPServiceConnector::runAttempt, target, id, std::move(signIn));
}

vrax::Task<MCPConnectReply> MCPServiceConnector::send(WeakModel<MCPServiceConnector> weak, vrax::RequestSpec request,
                                                      QUuid attemptID)
{
    std::optional<vrax::VRAXClient> client;
    {
        auto self = weak.lock();
        if (!self || !self->isCurrent(attemptID))
            throw vrax::CancellationError();
        client = self->m_setup.client;
    }
    MCPConnectReply reply = co_await sendDecoding<MCPConnectReply>(*client, request);
    auto self = weak.lock();
    if (!self || !self->isCurrent(attemptID))
        throw vrax::CancellationError();
    co_return reply;
}

vrax::Task<void> MCPServiceConnector::runAttempt(WeakModel<MCPServiceConnector> weak, Target target, QUuid attemptID,
                                                 SignIn signIn)
{
    std::optional<AppError> failure;
    std::optional<QString> explanation;
    std::optional<vrax::RequestSpec> completion;
    try {
        vrax::RequestSpec request;
        {
            auto self = weak.require();
            request = mcpConnectRequest(self->m_setup.client, target, self->m_setup.agentID);
        }
        const MCPConnectReply reply = co_await send(weak, request, attemptID);
        if (reply.status == u"connected") {
            if (auto self = weak.lock())
                self->finish(reply, attemptID);
            co_return;
        }
        const auto signInRequest = reply.signInRequest();
        if (!signInRequest)
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("Connect reply without an https sign-in URL and state"));
        {
            auto self = weak.require();
            if (!self->isCurrent(attemptID))
                co_return;
            self->setAttemptState(State{State::Kind::authorizing, std::nullopt, std::nullopt});
        }
        if (!signIn)
            throw AppError(AppError::Kind::unknown, ErrorRecovery::retry(),
                           QStringLiteral("No web sign-in to connect the service"));
        const QString expectedState = signInRequest->state;
        const ReturnCheck belongs = [expectedState](const QString &address) {
            return firstQueryValue(QStringLiteral("state"), QUrl(address)) == expectedState;
        };
        const std::optional<QString> returned = co_await signIn(signInRequest->address, belongs);
        auto self = weak.require();
        if (!self->isCurrent(attemptID))
            co_return;
        if (!returned) {
            // The person closed the sign-in: nothing failed.
            self->m_heldCompletion.reset();
            self->setAttempt(std::nullopt);
            co_return;
        }
        const MCPOAuthCallback callback = MCPOAuthCallback::read(*returned, signInRequest->state);
        if (!callback.isCode()) {
            explanation = refusalExplanation(callback.value(), callback.description(), target.name);
            const QString detail = callback.description()
                                       ? callback.value() + QStringLiteral(": ") + *callback.description()
                                       : callback.value();
            throw AppError(AppError::Kind::unknown, ErrorRecovery::retry(), detail, std::nullopt, std::nullopt,
                           callback.value());
        }
        completion = mcpPost(self->m_setup.client, QStringLiteral("/api/v1/mcp/oauth/complete"),
                             vrax::JSONObject{{QStringLiteral("state"), JSONValue(signInRequest->state)},
                                              {QStringLiteral("code"), JSONValue(callback.value())}});
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        auto self = weak.lock();
        if (!self)
            co_return;
        if (failure->kind == AppError::Kind::sessionEnded && self->m_setup.onSessionEnded)
            self->m_setup.onSessionEnded();
        self->fail(*failure, attemptID, explanation);
        co_return;
    }
    co_await sendCompletion(weak, *completion, attemptID);
}

vrax::Task<void> MCPServiceConnector::sendCompletion(WeakModel<MCPServiceConnector> weak, vrax::RequestSpec request,
                                                     QUuid attemptID)
{
    {
        auto self = weak.lock();
        if (!self || !self->isCurrent(attemptID))
            co_return;
        self->m_heldCompletion.reset();
        self->setAttemptState(State{State::Kind::completing, std::nullopt, std::nullopt});
    }
    std::optional<MCPConnectReply> reply;
    std::optional<AppError> failure;
    bool answered = false; // the platform replied: it knows how the completion went
    try {
        reply = co_await send(weak, request, attemptID);
        answered = true;
        if (reply->status != u"connected")
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("OAuth completion did not report a connection"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self || !self->isCurrent(attemptID))
        co_return;
    if (!failure) {
        self->finish(*reply, attemptID);
        co_return;
    }
    if (failure->kind != AppError::Kind::cancelled) {
        if (failure->kind == AppError::Kind::sessionEnded && self->m_setup.onSessionEnded)
            self->m_setup.onSessionEnded();
        // Held only when the platform may have completed it without telling
        // us: no reply at all, or one saying it is still at work.
        if (!answered && (!failure->status || failure->status == 202))
            self->m_heldCompletion = request;
    }
    self->fail(*failure, attemptID, std::nullopt);
}

void MCPServiceConnector::finish(const MCPConnectReply &reply, const QUuid &attemptID)
{
    if (!isCurrent(attemptID))
        return;
    m_heldCompletion.reset();
    Attempt next = *m_attempt;
    next.explanation.reset();
    next.state = State{State::Kind::connected, MCPConnectOutcome::fromReply(reply), std::nullopt};
    setAttempt(next);
    if (m_setup.onConnected)
        m_setup.onConnected();
}

void MCPServiceConnector::fail(const AppError &error, const QUuid &attemptID, const std::optional<QString> &explanation)
{
    if (!isCurrent(attemptID))
        return;
    if (error.kind == AppError::Kind::cancelled) {
        m_heldCompletion.reset();
        setAttempt(std::nullopt);
        return;
    }
    const MCPFailureWording wording = mcpFailureWording(error, m_attempt->state.kind, m_attempt->target);
    Attempt next = *m_attempt;
    next.state = State{State::Kind::failed, std::nullopt, wording.error};
    next.explanation = explanation ? explanation : wording.explanation;
    setAttempt(next);
}

std::function<void()> MCPServiceConnector::retryAction(const QUuid &errorId)
{
    if (!canStartAttempt() || !m_attempt || m_attempt->state.kind != State::Kind::failed || !m_attempt->state.error
        || m_attempt->state.error->id != errorId || !m_signIn)
        return {};
    const AppError &error = *m_attempt->state.error;
    const bool retryable = error.recovery.kind() == ErrorRecovery::Kind::retry
                           || error.recovery.kind() == ErrorRecovery::Kind::retryAfter
                           || error.kind == AppError::Kind::mfaRequired;
    if (!retryable)
        return {};
    const std::weak_ptr<Model> weakSelf = weak_from_this();
    const Attempt copy = *m_attempt;
    const SignIn signIn = m_signIn;
    return [weakSelf, copy, errorId, signIn]() {
        auto model = std::static_pointer_cast<MCPServiceConnector>(weakSelf.lock());
        if (!model || !model->canStartAttempt() || !model->m_attempt || model->m_attempt->id != copy.id
            || model->m_attempt->state.kind != State::Kind::failed || !model->m_attempt->state.error
            || model->m_attempt->state.error->id != errorId)
            return;
        if (model->m_heldCompletion) {
            const vrax::RequestSpec held = *model->m_heldCompletion;
            model->setAttemptState(State{State::Kind::completing, std::nullopt, std::nullopt});
            model->m_attemptTask = vrax::TaskHandle<void>();
            model->m_attemptTask = spawnWeak(model.get(), &MCPServiceConnector::sendCompletion, held, copy.id);
            return;
        }
        model->start(copy.target, signIn);
    };
}

void MCPServiceConnector::cancelAttempt()
{
    m_attemptTask = vrax::TaskHandle<void>();
    m_heldCompletion.reset();
    setAttempt(std::nullopt);
}

void MCPServiceConnector::close()
{
    if (m_isClosed)
        return;
    m_isClosed = true;
    m_catalogTask = vrax::TaskHandle<void>();
    cancelAttempt();
    m_signIn = nullptr;
}

} // namespace velko
