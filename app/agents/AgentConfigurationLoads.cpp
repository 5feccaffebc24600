// The keyed loads of an agent's configuration: only the newest load of a key,
// in an open model whose context is current, writes its field; a read-back's
// result replaces what is shown and outdates a load under way.

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationInternal.h"

#include "app/agents/DeferredRelease.h"

#include "sdk/core/async/Cancellation.h"

#include <exception>

namespace velko {

using namespace agentconfiguration;

namespace {

// The frame around every load: a current result is stored, a current failure
// recorded with the value shown before; anything else is dropped.
template <class T, class Store>
void finishLoad(AgentConfiguration *self, LoadState<T> &field, bool current, std::optional<T> value,
                std::exception_ptr error, Store &&store, const std::function<void(const AppError &)> &onSessionEnded)
{
    if (!current)
        return;
    if (value) {
        store(std::move(*value));
        return;
    }
    const AppError appError = AppError::fromException(error);
    if (appError.kind == AppError::Kind::sessionEnded)
        onSessionEnded(appError);
    field = field.failing(appError);
    self->notifyChanged();
}

} // namespace

void AgentConfiguration::loadConfiguration()
{
    beginLoad(m_canRead, m_configuration, agentKey, &AgentConfiguration::agentLoad);
}

void AgentConfiguration::loadIntegrations()
{
    beginLoad(m_canRead, m_integrations, integrationsKey, &AgentConfiguration::integrationsLoad);
}

void AgentConfiguration::loadMCP()
{
    beginLoad(m_canReadMCP, m_mcpServers, mcpKey, &AgentConfiguration::mcpLoad);
}

void AgentConfiguration::loadReadiness()
{
    beginLoad(m_canRead, m_skillReadiness, readinessKey, &AgentConfiguration::readinessLoad);
}

template <class T>
void AgentConfiguration::beginLoad(bool allowed, LoadState<T> &field, const QString &key, LoadOperation operation)
{
    if (!allowed || !isActive())
        return;
    field = field.reloading();
    notifyChanged();
    startLoad(key, operation);
}

void AgentConfiguration::startLoad(const QString &key, LoadOperation operation)
{
    advanceGeneration(key);
    const quint64 generation = m_generations.value(key);
    m_loads[key] = spawnWeak(this, operation, key, generation);
}

void AgentConfiguration::advanceGeneration(const QString &key)
{
    m_generations[key] += 1;
    const auto it = m_loads.find(key);
    if (it != m_loads.end()) {
        releaseLater(std::move(it->second));
        m_loads.erase(it);
    }
}

bool AgentConfiguration::isCurrentLoad(const QString &key, quint64 generation,
                                       const vrax::CancellationToken &token) const
{
    return isActive() && !token.isCancelled() && m_generations.contains(key) && m_generations.value(key) == generation;
}

// The frame of every load: read, then hand the result to `settle` with
// whether this load is still the current one.
template <class T>
vrax::Task<void> AgentConfiguration::loadInto(WeakModel<AgentConfiguration> weak, QString key, quint64 generation,
                                              vrax::Task<T> (*fetch)(Context), LoadSettle<T> settle)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<Context> ctx;
    if (auto self = weak.lock())
        ctx = self->context();
    else
        co_return;
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value = co_await fetch(*ctx);
    } catch (...) {
        error = std::current_exception();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    settle(*self, self->isCurrentLoad(key, generation, token), std::move(value), error);
}

// A plain load: a current result is stored, a current failure recorded with
// the value shown before; anything else is dropped.
template <class T, LoadState<T> AgentConfiguration::*field>
void AgentConfiguration::settleLoad(AgentConfiguration &model, bool current, std::optional<T> value,
                                    std::exception_ptr error)
{
    finishLoad(
        &model, model.*field, current, std::move(value), error,
        [&model](T loaded) {
            model.*field = LoadState<T>::loaded(std::move(loaded));
            model.notifyChanged();
        },
        [&model](const AppError &) { model.endSession(); });
}

// The servers' load also clears the registry's failure once the whole read fails.
void AgentConfiguration::settleMCP(AgentConfiguration &model, bool current, std::optional<MCPRead> value,
                                   std::exception_ptr error)
{
    if (current && !value && model.m_mcpRegistryError) {
        model.m_mcpRegistryError.reset();
        model.notifyChanged();
    }
    std::optional<QList<AgentMCPChoice>> choices;
    if (value)
        choices = value->choices;
    finishLoad(
        &model, model.m_mcpServers, current, std::move(choices), error,
        [&model, &value](QList<AgentMCPChoice>) { model.storeMCP(*value); },
        [&model](const AppError &) { model.endSession(); });
}

vrax::Task<void> AgentConfiguration::agentLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation)
{
    return loadInto(std::move(weak), std::move(key), generation, &AgentConfiguration::fetchAgent,
                    &AgentConfiguration::settleLoad<AgentConfigurationSnapshot, &AgentConfiguration::m_configuration>);
}

vrax::Task<void> AgentConfiguration::readinessLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation)
{
    return loadInto(
        std::move(weak), std::move(key), generation, &AgentConfiguration::fetchReadiness,
        &AgentConfiguration::settleLoad<QHash<QString, AgentSkillReadiness>, &AgentConfiguration::m_skillReadiness>);
}

vrax::Task<void> AgentConfiguration::integrationsLoad(WeakModel<AgentConfiguration> weak, QString key,
                                                      quint64 generation)
{
    return loadInto(
        std::move(weak), std::move(key), generation, &AgentConfiguration::fetchIntegrations,
        &AgentConfiguration::settleLoad<QList<AgentIntegrationChoice>, &AgentConfiguration::m_integrations>);
}

vrax::Task<void> AgentConfiguration::mcpLoad(WeakModel<AgentConfiguration> weak, QString key, quint64 generation)
{
    return loadInto(std::move(weak), std::move(key), generation, &AgentConfiguration::fetchMCP,
                    &AgentConfiguration::settleMCP);
}

void AgentConfiguration::storeAgent(const AgentConfigurationSnapshot &snapshot)
{
    advanceGeneration(agentKey);
    m_configuration = LoadState<AgentConfigurationSnapshot>::loaded(snapshot);
    notifyChanged();
}

void AgentConfiguration::storeIntegrations(const QList<AgentIntegrationChoice> &list)
{
    advanceGeneration(integrationsKey);
    m_integrations = LoadState<QList<AgentIntegrationChoice>>::loaded(list);
    notifyChanged();
}

void AgentConfiguration::storeMCP(const MCPRead &read)
{
    m_mcpServers = LoadState<QList<AgentMCPChoice>>::loaded(read.choices);
    m_mcpRegistryError = read.registryError;
    notifyChanged();
}

} // namespace velko
