#include "app/settings/ApprovalSettings.h"

#include "app/conversations/LocalizedTextSearch.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/CancellationError.h"

#include <QtCore/QUuid>

#include <algorithm>
#include <exception>

namespace velko {

namespace {

// At most three attempts in all when the platform reports a conflict.
constexpr int maxApprovalConflictRetries = 2;

vrax::RequestSpec approvalReadSpec(const QString &path)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = path;
    spec.idempotent = false;
    return spec;
}

vrax::RequestSpec approvalPatchSpec(const vrax::VRAXClient &client, const QString &agentId, const vrax::JSONValue &body)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("PATCH");
    spec.path = ApprovalSettings::agentPath(agentId);
    try {
        spec.body = client.encode(body);
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }
    spec.idempotent = true;
    // A new key for every build: a conflict retry is a new write.
    spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
    return spec;
}

} // namespace

ApprovalSettings::ApprovalSettings(vrax::VRAXClient client, const Identity &identity)
    : m_client(std::move(client)), m_agentId(identity.workspace.headAgentId),
      m_canEdit(identity.role.isDeveloperOrHigher() && identity.allows(QStringLiteral("agents:write"))),
      m_headAgentId(identity.workspace.headAgentId), m_directory(makeModel<AgentDirectory>(m_client))
{
}

QString ApprovalSettings::agentPath(const QString &agentId)
{
    return QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentId);
}

std::optional<ApprovalPolicy> ApprovalSettings::shownPolicy() const
{
    if (const ApprovalPolicy *loaded = m_policy.loadedValue())
        return *loaded;
    return m_policy.carriedValue();
}

QList<ApprovalSettings::AgentChoice> ApprovalSettings::agentChoices() const
{
    const LoadState<QList<AgentInfo>> &roster = m_directory->roster();
    QList<AgentInfo> agents;
    if (const QList<AgentInfo> *loaded = roster.loadedValue())
        agents = *loaded;
    else if (!roster.isIdle())
        agents = roster.carriedValue().value_or(QList<AgentInfo>());

    QList<AgentChoice> choices;
    for (const AgentInfo &agent : agents) {
        if (agent.isMachine || agent.hire || agent.status.is(AgentInfo::StatusKind::deposed))
            continue;
        choices.append(AgentChoice{agent.id, agent.name, m_headAgentId && *m_headAgentId == agent.id});
    }
    if (m_agentId && std::none_of(choices.cbegin(), choices.cend(), [this](const AgentChoice &choice) {
            return choice.id == *m_agentId;
        })) {
        QString name;
        const std::optional<ApprovalPolicy> policy = shownPolicy();
        if (policy && policy->agentName)
            name = *policy->agentName;
        else if (const std::optional<AgentInfo> info = m_directory->agentInfo(*m_agentId))
            name = info->name;
        choices.append(AgentChoice{*m_agentId, name, m_headAgentId && *m_headAgentId == *m_agentId});
    }

    QList<AgentChoice> ordered;
    QList<AgentChoice> others;
    for (const AgentChoice &choice : choices)
        (choice.isHead ? ordered : others).append(choice);
    std::stable_sort(others.begin(), others.end(), [](const AgentChoice &a, const AgentChoice &b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    ordered.append(others);
    return ordered;
}

bool ApprovalSettings::isHeadAgentSelected() const
{
    return m_agentId && m_headAgentId && *m_agentId == *m_headAgentId;
}

bool ApprovalSettings::isBusy(const QString &busyId) const
{
    return m_agentId && m_busy.value(*m_agentId).contains(busyId);
}

void ApprovalSettings::setPolicy(LoadState<ApprovalPolicy> state)
{
    // A load state notifies on every assignment.
    m_policy = std::move(state);
    notifyChanged();
}

void ApprovalSettings::reportSessionEnded() const
{
    if (m_onSessionEnded)
        m_onSessionEnded();
}

void ApprovalSettings::select(const std::optional<QString> &agentId)
{
    const std::optional<QString> chosen = agentId && !agentId->isEmpty() ? agentId : m_headAgentId;
    if (chosen == m_agentId)
        return;
    ChangeBatch batch(this);
    m_agentId = chosen;
    setPolicy(LoadState<ApprovalPolicy>::idle());
}

void ApprovalSettings::reload()
{
    if (!m_agentId)
        return;
    const Generation::Ticket ticket = m_generation.advance();
    setPolicy(m_policy.reloading());
    m_load = spawnWeak(this, &ApprovalSettings::load, ticket, *m_agentId);
}

vrax::Task<ApprovalPolicy> ApprovalSettings::fetchPolicy(vrax::VRAXClient client, QString agentId)
{
    const QString path = agentPath(agentId);
    const vrax::RequestSpec agentSpec = approvalReadSpec(path);
    const vrax::RequestSpec catalogSpec = approvalReadSpec(path + QStringLiteral("/spec-catalog"));
    // Both reads start at once; a failed agent read cancels the catalog's.
    vrax::TaskHandle<vrax::JSONValue> catalogRead = vrax::spawn(sendDecoding<vrax::JSONValue>(client, catalogSpec));
    const vrax::JSONValue agent = co_await sendDecoding<vrax::JSONValue>(client, agentSpec);
    std::optional<vrax::JSONValue> catalog;
    try {
        catalog = co_await catalogRead.join();
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        // Without the catalog every tool lands in the unplaced group.
    }
    co_return ApprovalPolicy::parse(agent, catalog);
}

vrax::Task<> ApprovalSettings::load(WeakModel<ApprovalSettings> self, Generation::Ticket ticket, QString agentId)
{
    vrax::VRAXClient client = self.require()->m_client;
    auto fetching = settingsOutcome(fetchPolicy(client, agentId), SettingsCancellation::passesThrough);
    SettingsOutcome<ApprovalPolicy> outcome = co_await std::move(fetching);
    const std::optional<AppError> &failure = outcome.failure;
    std::optional<ApprovalPolicy> &policy = outcome.value;
    const auto model = self.lock();
    if (!model || !model->m_generation.isCurrent(ticket))
        co_return;
    if (policy) {
        model->setPolicy(LoadState<ApprovalPolicy>::loaded(std::move(*policy)));
        co_return;
    }
    if (failure->kind == AppError::Kind::notFound && model->m_headAgentId && *model->m_headAgentId != agentId) {
        // The agent has gone: show the head agent instead.
        model->select(model->m_headAgentId);
        model->reload();
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        model->reportSessionEnded();
    model->setPolicy(model->m_policy.failing(*failure));
}

void ApprovalSettings::setLevel(AutonomyLevel level)
{
    const vrax::VRAXClient client = m_client;
    enqueue(levelBusyId, std::nullopt, [client, level](const ApprovalPolicy &policy, const QString &agentId) {
        return approvalPatchSpec(client, agentId, vrax::JSONValue(levelBody(level, policy)));
    });
}

void ApprovalSettings::setApprovalRequired(bool required, const QStringList &toolIds, const QString &busyId)
{
    if (toolIds.isEmpty())
        return;
    const vrax::VRAXClient client = m_client;
    enqueue(busyId, std::nullopt, [client, required, toolIds](const ApprovalPolicy &policy, const QString &agentId) {
        return approvalPatchSpec(client, agentId, approvalBody(toolIds, required, policy).toJSON());
    });
}

void ApprovalSettings::enqueue(const QString &busyId, const std::optional<QString> &agentId, Build build)
{
    if (!m_canEdit)
        return;
    const std::optional<QString> target = agentId ? agentId : m_agentId;
    if (!target)
        return;
    if (m_busy.value(*target).contains(busyId))
        return;
    ChangeBatch batch(this);
    m_busy[*target].insert(busyId);
    notifyChanged();
    if (m_failedAction) {
        m_failedAction.reset();
        notifyChanged();
    }
    m_queue.append(PendingWrite{*target, busyId, std::move(build)});
    if (!m_writerRunning) {
        m_writerRunning = true;
        m_writer = spawnWeak(this, &ApprovalSettings::runWriter);
    }
}

void ApprovalSettings::release(const QString &agentId, const QString &busyId)
{
    const auto found = m_busy.find(agentId);
    if (found == m_busy.end() || !found->remove(busyId))
        return;
    if (found->isEmpty())
        m_busy.erase(found);
    notifyChanged();
}

vrax::Task<> ApprovalSettings::runWriter(WeakModel<ApprovalSettings> self)
{
    while (true) {
        std::optional<PendingWrite> next;
        {
            const auto model = self.lock();
            if (!model)
                co_return;
            if (model->m_queue.isEmpty()) {
                model->m_writerRunning = false;
                co_return;
            }
            next = model->m_queue.takeFirst();
        }
        co_await perform(self, std::move(*next));
    }
}

vrax::Task<> ApprovalSettings::perform(WeakModel<ApprovalSettings> self, PendingWrite write)
{
    const vrax::VRAXClient client = self.require()->m_client;
    int conflicts = 0;
    while (true) {
        std::optional<AppError> failure;
        bool cancelled = false;
        try {
            const ApprovalPolicy current = co_await fetchPolicy(client, write.agentId);
            const vrax::RequestSpec request = write.build(current, write.agentId);
            co_await sendRetryingInFlight(client, request);
            std::optional<ApprovalPolicy> readBack;
            try {
                readBack = co_await fetchPolicy(client, write.agentId);
            } catch (const vrax::CancellationError &) {
                throw;
            } catch (...) {
                // The write went through; a failed read-back is not reported.
            }
            const auto model = self.require();
            if (readBack && model->m_agentId == write.agentId) {
                model->m_generation.advance();
                model->setPolicy(LoadState<ApprovalPolicy>::loaded(std::move(*readBack)));
            }
            model->release(write.agentId, write.busyId);
            co_return;
        } catch (const vrax::CancellationError &) {
            cancelled = true;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        const auto model = self.lock();
        if (!model)
            co_return;
        if (cancelled || failure->kind == AppError::Kind::cancelled) {
            model->release(write.agentId, write.busyId);
            co_return;
        }
        if (failure->kind == AppError::Kind::sessionEnded) {
            model->reportSessionEnded();
            model->release(write.agentId, write.busyId);
            co_return;
        }
        if (failure->kind == AppError::Kind::conflict && conflicts < maxApprovalConflictRetries) {
            ++conflicts;
            continue;
        }
        ChangeBatch batch(model.get());
        const WeakModel<ApprovalSettings> weak = self;
        const QString agentId = write.agentId;
        const QString busyId = write.busyId;
        const Build build = write.build;
        model->m_failedAction = FailedAction{*failure, [weak, agentId, busyId, build]() {
                                                 if (const auto again = weak.lock())
                                                     again->enqueue(busyId, agentId, build);
                                             }};
        model->notifyChanged();
        model->release(write.agentId, write.busyId);
        co_return;
    }
}

void ApprovalSettings::retryFailedAction()
{
    runFailedActionAgain(m_failedAction, [this] { notifyChanged(); });
}

void ApprovalSettings::dismissFailedAction()
{
    clearFailedAction(m_failedAction, [this] { notifyChanged(); });
}

} // namespace velko
