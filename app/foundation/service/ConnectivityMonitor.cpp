#include "app/foundation/service/ConnectivityMonitor.h"

#include "app/platform/NetworkPath.h"

namespace velko {

ConnectivityMonitor::ConnectivityMonitor(bool initiallyOnline, std::unique_ptr<NetworkPath> path)
    : m_isOnline(this, initiallyOnline), m_path(std::move(path))
{
    if (m_path) {
        // Queued: an update is applied on this object's thread, and dropped
        // once the monitor is gone.
        connect(m_path.get(), &NetworkPath::pathChanged, this, &ConnectivityMonitor::setOnline, Qt::QueuedConnection);
    }
}

ConnectivityMonitor::~ConnectivityMonitor() = default;

QUuid ConnectivityMonitor::addRestoredHandler(std::function<void()> handler)
{
    const QUuid token = QUuid::createUuid();
    m_restoredHandlers.insert(token, std::move(handler));
    return token;
}

void ConnectivityMonitor::removeRestoredHandler(const QUuid &token)
{
    m_restoredHandlers.remove(token);
}

void ConnectivityMonitor::setOnline(bool online)
{
    const bool wasOnline = m_isOnline;
    m_isOnline.set(online);
    if (!online || wasOnline)
        return;
    // A handler may add or remove handlers (or tear its owner down): run
    // from a copy, skipping any removed by an earlier one.
    const auto handlers = m_restoredHandlers;
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
        if (m_restoredHandlers.contains(it.key()) && it.value())
            it.value()();
    }
}

} // namespace velko
