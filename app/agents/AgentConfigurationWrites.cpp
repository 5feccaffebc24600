// The write pipeline of an agent's configuration: a change starts as an intent
// under its busy key, waits at the agent's write gate, is built, sent once and
// read back; a failure leaves the record that decides what Try Again does.

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationInternal.h"

#include "app/agents/DeferredRelease.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"

#include <QtCore/QMetaObject>

#include <algorithm>

namespace velko {

using namespace agentconfiguration;

namespace {

QString loadKeyOf(const AgentConfiguration::Intent &intent)
{
    switch (intent.kind) {
    case AgentConfiguration::Intent::Kind::mcp:
        return mcpKey;
    case AgentConfiguration::Intent::Kind::integration:
        return integrationsKey;
    default:
        return agentKey;
    }
}

// Releases the write gate however the write's frame ends.
struct GateHold
{
    explicit GateHold(AgentConfigurationWriteGate::Key k) : key(std::move(k)) {}
    AgentConfigurationWriteGate::Key key;
    bool held = false;
    GateHold(const GateHold &) = delete;
    ~GateHold()
    {
        if (held)
            AgentConfigurationWriteGate::shared().release(key);
    }
};

// Runs the write's finish once, on every exit after the gate was entered.
struct WriteFinish
{
    WriteFinish(WeakModel<AgentConfiguration> w, std::function<void(AgentConfiguration &)> f)
        : weak(std::move(w)), finish(std::move(f))
    {
    }
    WeakModel<AgentConfiguration> weak;
    std::function<void(AgentConfiguration &)> finish;
    WriteFinish(const WriteFinish &) = delete;
    ~WriteFinish()
    {
        if (auto model = weak.lock())
            finish(*model);
    }
};

} // namespace

// --- Writes -------------------------------------------------------------------

QString AgentConfiguration::busyID(const Intent &intent)
{
    switch (intent.kind) {
    case Intent::Kind::autonomy:
        return QStringLiteral("autonomy");
    case Intent::Kind::skill:
    case Intent::Kind::installSkill:
        return QStringLiteral("skill:") + intent.id;
    case Intent::Kind::mcp:
        return QStringLiteral("mcp:") + intent.id;
    case Intent::Kind::integration:
        break;
    }
    return QStringLiteral("integration:") + intent.id;
}

bool AgentConfiguration::canPerform(const Intent &intent) const
{
    return isActive() && m_canEdit && (intent.kind != Intent::Kind::integration || m_canEditIntegrations);
}

void AgentConfiguration::perform(const Intent &intent)
{
    if (!canPerform(intent) || m_failedRequest || m_busyIDs.contains(busyID(intent)))
        return;
    startWrite(intent, std::nullopt, false, std::nullopt);
}

void AgentConfiguration::clearFailure()
{
    const bool changed = m_actionError || m_failedRequest;
    m_actionError.reset();
    m_failedIntent.reset();
    m_failureID.reset();
    m_failedRequest.reset();
    m_failedReadbackOnly = false;
    if (changed)
        notifyChanged();
}

vrax::TaskHandle<bool> &AgentConfiguration::startWrite(const Intent &intent, std::optional<PreparedWrite> held,
                                                       bool readbackOnly, std::optional<QUuid> failureID)
{
    const QUuid writeID = QUuid::createUuid();
    ChangeBatch batch(this);
    if (!failureID) {
        m_pendingIntents.insert(busyID(intent), intent);
        clearFailure();
    }
    m_busyIDs.insert(busyID(intent));
    notifyChanged();
    auto &slot = m_writes[writeID];
    slot = spawnWeak(this, &AgentConfiguration::writeTask, intent, std::move(held), readbackOnly, failureID, writeID);
    return slot;
}

void AgentConfiguration::finishWrite(const Intent &intent, const QUuid &writeID)
{
    ChangeBatch batch(this);
    m_busyIDs.remove(busyID(intent));
    m_pendingIntents.remove(busyID(intent));
    notifyChanged();
    // This runs inside the write's own task: its handle goes once it has returned.
    QMetaObject::invokeMethod(
        this,
        [this, writeID]() {
            const auto it = m_writes.find(writeID);
            if (it != m_writes.end() && it->second.isDone())
                m_writes.erase(it);
        },
        Qt::QueuedConnection);
}

std::function<void()> AgentConfiguration::retryAction(const QUuid &errorID)
{
    if (!isActive() || m_failureID != errorID || !m_actionError || m_actionError->id != errorID || !m_failedIntent
        || !canPerform(*m_failedIntent) || m_busyIDs.contains(busyID(*m_failedIntent)))
        return {};
    const auto recovery = m_actionError->recovery.kind();
    if (recovery != ErrorRecovery::Kind::retry && recovery != ErrorRecovery::Kind::retryAfter
        && m_actionError->kind != AppError::Kind::mfaRequired)
        return {};
    std::weak_ptr<Model> weak = weak_from_this();
    const Intent intent = *m_failedIntent;
    return [weak, errorID, intent]() {
        auto model = std::static_pointer_cast<AgentConfiguration>(weak.lock());
        if (!model || model->m_failureID != errorID || !model->m_actionError || model->m_actionError->id != errorID
            || !model->canPerform(intent) || model->m_busyIDs.contains(busyID(intent)))
            return;
        model->startWrite(intent, model->m_failedRequest, model->m_failedReadbackOnly, std::nullopt);
    };
}

vrax::Task<bool> AgentConfiguration::assignIntegration(QString integrationId)
{
    const Intent intent = Intent::integration(integrationId, true);
    if (!m_canEditIntegrations || !isActive() || m_failedRequest || m_busyIDs.contains(busyID(intent)))
        co_return false;
    auto join = startWrite(intent, std::nullopt, false, std::nullopt).join();
    bool result = false;
    try {
        result = co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
    co_return result;
}

vrax::Task<bool> AgentConfiguration::verifyIntegration(QString integrationId)
{
    return verify(WeakModel<AgentConfiguration>(weak_from_this()), std::move(integrationId));
}

vrax::Task<bool> AgentConfiguration::verify(WeakModel<AgentConfiguration> weak, QString integrationId)
{
    std::optional<Context> ctx;
    {
        auto self = weak.lock();
        if (!self || !self->m_canRead || !self->isActive())
            co_return false;
        ctx = self->context();
    }
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<QList<AgentIntegrationChoice>> list;
    std::optional<AppError> failure;
    try {
        list = co_await fetchIntegrations(*ctx);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self || !self->isActive() || token.isCancelled())
        co_return false;
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        self->setActionError(*failure);
        self->m_failureID = failure->id;
        self->m_failedIntent.reset();
        co_return false;
    }
    self->storeIntegrations(*list);
    using Access = AgentIntegrationChoice::EffectiveAccess;
    co_return std::any_of(list->begin(), list->end(), [&](const AgentIntegrationChoice &c) {
        return c.id == integrationId && (c.isExplicitlyAssigned || c.effectiveAccess == Access::inherited)
               && c.status == u"active";
    });
}

void AgentConfiguration::recordFailure(const AppError &error, const Intent &intent, bool readbackOnly,
                                       std::optional<PreparedWrite> request)
{
    if (!isActive())
        return;
    if (error.kind == AppError::Kind::sessionEnded) {
        endSession();
        return;
    }
    if (error.kind == AppError::Kind::cancelled)
        return;
    ChangeBatch batch(this);
    setActionError(error);
    m_failureID = error.id;
    m_failedIntent = intent;
    m_failedReadbackOnly = readbackOnly;
    m_failedRequest = std::move(request);
    notifyChanged();
}

// --- The write task -----------------------------------------------------------

vrax::Task<bool> AgentConfiguration::writeTask(WeakModel<AgentConfiguration> weak, Intent intent,
                                               std::optional<PreparedWrite> held, bool readbackOnly,
                                               std::optional<QUuid> failureID, QUuid writeID)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<Context> ctx;
    AgentConfigurationWriteGate::Key key;
    {
        auto self = weak.lock();
        if (!self)
            co_return false;
        ctx = self->context();
        key = {&self->m_client.configuration(), self->m_workspaceID, self->m_agentID};
    }
    WriteFinish finish{weak, [intent, writeID](AgentConfiguration &model) { model.finishWrite(intent, writeID); }};
    GateHold gate{key};
    co_await AgentConfigurationWriteGate::shared().acquire(key);
    gate.held = true;

    auto mayGoOn = [&]() {
        auto self = weak.lock();
        return self && self->canPerform(intent) && !token.isCancelled();
    };
    // Records a failure of the write (unless it may no longer go on).
    auto record = [&](const AppError &error, bool readbackOnlyRecord, std::optional<PreparedWrite> request) {
        auto self = weak.lock();
        if (!self || !self->isActive() || token.isCancelled())
            return;
        self->recordFailure(error, intent, readbackOnlyRecord, std::move(request));
    };

    if (!mayGoOn())
        co_return false;
    weak.lock()->advanceGeneration(loadKeyOf(intent));
    if (!mayGoOn())
        co_return false;

    // What to do next, and how a failed read-back is recorded.
    enum class Next { build, send, readBack, done };
    Next next = Next::build;
    bool readbackRecordOnly = false;
    std::optional<PreparedWrite> sending;
    bool result = false;
    std::optional<AppError> failure;

    if (readbackOnly) {
        next = Next::readBack;
        readbackRecordOnly = true;
    } else if (held) {
        bool resend = false;
        try {
            resend = co_await replayCheck(*ctx, *held, intent);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            const bool keep = failure->code != QStringLiteral("agent_configuration_replay_changed");
            record(*failure, false, keep ? held : std::nullopt);
            co_return false;
        }
        if (failureID) {
            // The refresh re-check never sends.
            if (resend)
                co_return false;
            if (auto self = weak.lock(); self && self->m_failureID == failureID)
                self->clearFailure();
            next = Next::readBack;
            readbackRecordOnly = true;
        } else if (resend) {
            if (!mayGoOn())
                co_return false;
            sending = held;
            next = Next::send;
        } else {
            next = Next::readBack;
            readbackRecordOnly = true;
        }
    }

    int rebuilds = 0;
    while (next != Next::done) {
        if (next == Next::build) {
            std::optional<PreparedWrite> built;
            try {
                built = co_await prepareWrite(*ctx, intent);
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
            if (failure) {
                record(*failure, false, std::nullopt);
                co_return false;
            }
            if (!built) {
                next = Next::readBack;
                readbackRecordOnly = false;
                continue;
            }
            if (!mayGoOn())
                co_return false;
            sending = std::move(built);
            next = Next::send;
            continue;
        }
        if (next == Next::send) {
            std::optional<vrax::JSONValue> reply;
            bool sent = false;
            try {
                reply = co_await sendWrite(*ctx, sending->request);
                sent = true;
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
            if (!sent) {
                if (!stillActive(*ctx) || token.isCancelled())
                    co_return false;
                const AppError error = *failure;
                failure.reset();
                if (error.kind == AppError::Kind::sessionEnded || error.kind == AppError::Kind::cancelled) {
                    record(error, false, std::nullopt); // an ended session is told, nothing recorded
                    co_return false;
                }
                if (error.status == 409 && error.kind == AppError::Kind::conflict) {
                    if (error.code == QStringLiteral("IDEMPOTENCY_KEY_REUSED")) {
                        record(error, false, sending);
                        co_return false;
                    }
                    if (error.code != QStringLiteral("skill_review_changed") && rebuilds < 2) {
                        ++rebuilds;
                        if (!mayGoOn())
                            co_return false;
                        sending.reset();
                        next = Next::build;
                        continue;
                    }
                    record(error, false, std::nullopt);
                    co_return false;
                }
                const bool keep = !error.needsFreshIdempotencyKey()
                                  && error.code != QStringLiteral("agent_configuration_replay_changed");
                record(error, false, keep ? sending : std::nullopt);
                co_return false;
            }
            // The reply check.
            if (!mayGoOn())
                co_return false;
            if (intent.kind == Intent::Kind::integration && reply && reply->kind() == vrax::JSONValue::Kind::Object) {
                const vrax::JSONValue *diff = reply->asObject().find(QStringLiteral("diff"));
                const vrax::JSONValue *unknown = diff && diff->kind() == vrax::JSONValue::Kind::Object
                                                     ? diff->asObject().find(QStringLiteral("unknown"))
                                                     : nullptr;
                if (unknown && unknown->kind() == vrax::JSONValue::Kind::Array && !unknown->asArray().isEmpty()) {
                    record(AppError(AppError::Kind::invalidInput, ErrorRecovery::retry(),
                                    QStringLiteral("The platform did not assign an unknown integration.")),
                           true, std::nullopt);
                    co_return false;
                }
            }
            next = Next::readBack;
            readbackRecordOnly = true;
            continue;
        }
        // Read back.
        try {
            result = co_await readBack(*ctx, intent);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            record(*failure, readbackRecordOnly, std::nullopt);
            co_return false;
        }
        next = Next::done;
    }
    co_return result;
}

} // namespace velko
