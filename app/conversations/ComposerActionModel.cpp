#include "app/conversations/ComposerActionModel.h"

#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QTimeZone>

#include <utility>

namespace velko {

namespace {

QString composerActionKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString composerActionTrimmed(const QString &text)
{
    return text.trimmed();
}

// Whole seconds in UTC with a "Z": 2025-03-04T08:05:00Z.
QString composerActionDueAt(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

ComposerActionModel::ComposerActionModel(Setup setup)
    : m_kind(setup.kind), m_agentID(std::move(setup.agentID)), m_client(std::move(setup.client)),
      m_identity(std::move(setup.identity)), m_contextIsCurrent(std::move(setup.contextIsCurrent)),
      m_currentSessionID(std::move(setup.currentSessionID)), m_didSave(std::move(setup.didSave))
{
}

ComposerActionModel::ComposerActionModel(Kind kind, QString agentID) : m_kind(kind), m_agentID(std::move(agentID)) {}

// --- Tests -----------------------------------------------------------------------------

bool ComposerActionModel::isPermitted() const
{
    if (m_agentID.isEmpty() || m_closed || !m_client || !contextIsCurrent())
        return false;
    if (!m_identity.role.isDeveloperOrHigher())
        return false;
    if (m_kind == Kind::remember)
        return m_identity.allows(QStringLiteral("memory:write"));
    if (!m_identity.allows(QStringLiteral("sessions:write")))
        return false;
    const auto session = m_currentSessionID ? m_currentSessionID() : std::nullopt;
    return session.has_value() || m_identity.allows(QStringLiteral("runs:create"));
}

bool ComposerActionModel::contentExceedsLimit() const
{
    if (m_kind == Kind::schedule)
        return m_content.size() > maxInstructionsLength;
    return m_content.toUtf8().size() > maxMemoryBytes;
}

bool ComposerActionModel::scheduleTimeHasPassed() const
{
    if (m_kind == Kind::remember)
        return false;
    return m_scheduleTimeExpired || m_date <= QDateTime::currentDateTimeUtc();
}

bool ComposerActionModel::canSubmit() const
{
    if (!isPermitted() || m_deliveryIsUncertain || !m_state.isIdle() || contentExceedsLimit())
        return false;
    if (m_kind == Kind::remember)
        return !composerActionTrimmed(m_content).isEmpty();
    return !composerActionTrimmed(m_title).isEmpty() && !titleExceedsLimit();
}

bool ComposerActionModel::isEditable() const
{
    return !m_closed && contextIsCurrent() && !m_state.isWorking() && !m_state.isDone() && !m_deliveryIsUncertain;
}

// --- Operations ---------------------------------------------------------------------------

void ComposerActionModel::draftChanged()
{
    if (!isEditable())
        return;
    ChangeBatch batch(this);
    setIfChanged(m_scheduleTimeExpired, false);
    m_request.reset();
    m_authorizedErrorID.reset();
    setState(ActionState::idle());
}

void ComposerActionModel::noteScheduleTimeReached(const QDateTime &watchedDate)
{
    if (m_kind != Kind::schedule || m_date != watchedDate || !isEditable() || m_date > QDateTime::currentDateTimeUtc())
        return;
    setIfChanged(m_scheduleTimeExpired, true);
}

QString ComposerActionModel::rememberedNoteFilename(const QDateTime &time)
{
    return QStringLiteral("composer-note-%1.md").arg(time.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QString ComposerActionModel::cronText(const QDateTime &date, Repetition repetition)
{
    const QDateTime local = date.toLocalTime();
    const QString minuteHour =
        QString::number(local.time().minute()) + QLatin1Char(' ') + QString::number(local.time().hour());
    // Sunday is 0, Saturday 6.
    const QString weekday =
        repetition == Repetition::weekly ? QString::number(local.date().dayOfWeek() % 7) : QStringLiteral("*");
    return minuteHour + QStringLiteral(" * * ") + weekday;
}

void ComposerActionModel::submit()
{
    if (!canSubmit())
        return;
    if (scheduleTimeHasPassed()) {
        setIfChanged(m_scheduleTimeExpired, true);
        return;
    }
    vrax::JSONObject body;
    QString path;
    if (m_kind == Kind::remember) {
        path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(m_agentID)
               + QStringLiteral("/memory/ingest");
        body.insert(QStringLiteral("content"), vrax::JSONValue(m_content));
        body.insert(QStringLiteral("filename"),
                    vrax::JSONValue(rememberedNoteFilename(QDateTime::currentDateTimeUtc())));
    } else {
        const auto session = m_currentSessionID ? m_currentSessionID() : std::nullopt;
        path = session ? QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(*session)
                             + QStringLiteral("/todos")
                       : QStringLiteral("/api/v1/todos");
        body.insert(QStringLiteral("title"), vrax::JSONValue(composerActionTrimmed(m_title)));
        body.insert(QStringLiteral("instructions"), vrax::JSONValue(m_content));
        body.insert(QStringLiteral("due_at"), vrax::JSONValue(composerActionDueAt(m_date)));
        body.insert(QStringLiteral("require_confirmation"), vrax::JSONValue(m_requiresConfirmation));
        body.insert(session ? QStringLiteral("assign_agent_id") : QStringLiteral("agent_id"),
                    vrax::JSONValue(m_agentID));
        if (m_repetition != Repetition::none) {
            vrax::JSONObject recurrence;
            recurrence.insert(QStringLiteral("cron"), vrax::JSONValue(cronText(m_date, m_repetition)));
            recurrence.insert(QStringLiteral("timezone"),
                              vrax::JSONValue(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
            body.insert(QStringLiteral("recurrence"), vrax::JSONValue(recurrence));
        }
    }
    QByteArray encoded;
    try {
        encoded = vrax::writeJSON(vrax::JSONValue(body));
    } catch (const std::exception &error) {
        setState(ActionState::failed(
            AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()))));
        return;
    }
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = path;
    spec.body = vrax::RequestBody::json(encoded);
    spec.idempotent = true;
    // One logical save: the client retries nothing on its own, every resend is ours under this key.
    spec.options.maxRetries = 0;
    spec.options.idempotencyKey = composerActionKey();
    m_request = spec;
    dispatch();
}

void ComposerActionModel::dispatch()
{
    if (!isPermitted() || m_state.isWorking() || m_state.isDone() || !m_request)
        return;
    if (const AppError *error = m_state.error()) {
        if (error->kind == AppError::Kind::mfaRequired && m_authorizedErrorID != error->id)
            return; // the two-factor check is showing
        if (error->needsFreshIdempotencyKey())
            m_request->options.idempotencyKey = composerActionKey();
    }
    m_authorizedErrorID.reset();
    m_generation = QUuid::createUuid();
    setState(ActionState::working());
    m_task = spawnWeak(this, &ComposerActionModel::send, *m_client, *m_request, m_generation);
}

vrax::Task<> ComposerActionModel::send(WeakModel<ComposerActionModel> self, vrax::VRAXClient client,
                                       vrax::RequestSpec request, QUuid token)
{
    {
        auto model = self.lock();
        if (!model || model->m_closed || !model->contextIsCurrent() || model->m_generation != token)
            co_return;
        model->m_dispatchedGeneration = token;
    }
    std::optional<AppError> failure;
    try {
        co_await sendRetryingInFlight(client, request);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model || model->m_closed || !model->contextIsCurrent() || model->m_generation != token)
        co_return;
    if (failure && failure->kind == AppError::Kind::cancelled)
        co_return;
    ChangeBatch batch(model.get());
    model->m_dispatchedGeneration.reset();
    if (!failure) {
        model->setIfChanged(model->m_deliveryIsUncertain, false);
        model->setState(ActionState::done());
        if (model->m_didSave)
            model->m_didSave();
        co_return;
    }
    // A refusal proves nothing was written; anything else may have reached the platform.
    const bool refused =
        (failure->status && *failure->status >= 400 && *failure->status <= 499 && *failure->status != 429)
        || failure->kind == AppError::Kind::sessionEnded || failure->kind == AppError::Kind::noPermission
        || failure->kind == AppError::Kind::invalidInput || failure->kind == AppError::Kind::conversationEnded
        || failure->kind == AppError::Kind::mfaRequired;
    model->setIfChanged(model->m_deliveryIsUncertain, !refused);
    model->setState(ActionState::failed(*failure));
    if (failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
        model->onSessionEnded();
}

vrax::Task<std::optional<AppError>> ComposerActionModel::verifyCode(QString code, QUuid errorID)
{
    const AppError cancelled(AppError::Kind::cancelled, ErrorRecovery::none());
    const auto stillFailing = [this, &errorID]() {
        const AppError *error = m_state.error();
        return !m_closed && contextIsCurrent() && error && error->kind == AppError::Kind::mfaRequired
               && error->id == errorID;
    };
    if (!stillFailing() || !m_client)
        co_return cancelled;
    const QUuid generation = m_generation;
    const QUuid review = m_reviewGeneration;
    const auto weak = std::weak_ptr<Model>(shared_from_this());
    std::optional<AppError> refused = co_await verifyTwoFactorCode(code, *m_client);
    if (weak.expired() || m_generation != generation || m_reviewGeneration != review || !stillFailing())
        co_return cancelled;
    if (!refused)
        m_authorizedErrorID = errorID;
    co_return refused;
}

vrax::Task<RecoveryCheck> ComposerActionModel::verifyRecoveryCode(QString code, QUuid errorID)
{
    const AppError cancelled(AppError::Kind::cancelled, ErrorRecovery::none());
    const auto stillFailing = [this, &errorID]() {
        const AppError *error = m_state.error();
        return !m_closed && contextIsCurrent() && error && error->kind == AppError::Kind::mfaRequired
               && error->id == errorID;
    };
    if (!stillFailing() || !m_client)
        co_return RecoveryCheck(cancelled);
    const QUuid generation = m_generation;
    const QUuid review = m_reviewGeneration;
    const auto weak = std::weak_ptr<Model>(shared_from_this());
    RecoveryCheck result = co_await verifyTwoFactorRecoveryCode(code, *m_client);
    if (weak.expired() || m_generation != generation || m_reviewGeneration != review || !stillFailing())
        co_return RecoveryCheck(cancelled);
    if (std::holds_alternative<int>(result))
        m_authorizedErrorID = errorID;
    co_return result;
}

void ComposerActionModel::noteTwoFactorConfirmed(const QUuid &errorID)
{
    const AppError *error = m_state.error();
    if (!m_closed && error && error->kind == AppError::Kind::mfaRequired && error->id == errorID)
        m_authorizedErrorID = errorID;
}

void ComposerActionModel::interrupt()
{
    m_reviewGeneration = QUuid::createUuid();
    m_authorizedErrorID.reset();
    if (!m_state.isWorking())
        return;
    const bool wentOut = m_dispatchedGeneration == m_generation;
    m_generation = QUuid::createUuid();
    m_task.cancel();
    m_task = {};
    m_dispatchedGeneration.reset();
    ChangeBatch batch(this);
    if (wentOut || m_deliveryIsUncertain) {
        // The wait stops, not the write: Try Again repeats exactly this save.
        setIfChanged(m_deliveryIsUncertain, true);
        setState(ActionState::failed(AppError(AppError::Kind::timeout, ErrorRecovery::retry())));
    } else {
        setState(ActionState::idle());
        m_request.reset();
    }
}

void ComposerActionModel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_generation = QUuid::createUuid();
    m_reviewGeneration = QUuid::createUuid();
    // Cancelled, not destroyed: the send may be what closes the model.
    m_task.cancel();
    m_request.reset();
    m_authorizedErrorID.reset();
    notifyChanged();
}

} // namespace velko
