#include "app/foundation/runtime/TaskRegistry.h"

#include "app/platform/Log.h"

#include <typeinfo>

namespace velko {

TaskRegistry::TaskRegistry() = default;

TaskRegistry::~TaskRegistry()
{
    m_closing = true;
    // Each entry's handle unwinds its task as it goes.
    auto entries = std::move(m_entries);
    m_entries.clear();
    entries.clear();
}

void TaskRegistry::cancelAll()
{
    for (auto &[id, entry] : m_entries)
        entry.cancel();
}

quint64 TaskRegistry::add(Entry entry)
{
    const auto id = ++m_nextId;
    m_entries.emplace(id, std::move(entry));
    return id;
}

void TaskRegistry::finished(quint64 id)
{
    if (m_closing)
        return;
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    auto entry = std::move(it->second);
    m_entries.erase(it);
    entry.reportEnd();
}

void TaskRegistry::logFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCWarning(Log::tasks, "a background task failed: %s", typeid(e).name());
    } catch (...) {
        qCWarning(Log::tasks, "a background task failed with a non-standard error");
    }
}

} // namespace velko
