#pragma once

// Whether the machine can reach the network, and a way to be told when it
// can again. One monitor is shared by the whole application (main thread).

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/Observed.h"

#include <QtCore/QMap>
#include <QtCore/QUuid>

#include <functional>
#include <memory>

namespace velko {

class NetworkPath;

class ConnectivityMonitor : public Model
{
    Q_OBJECT

public:
    ~ConnectivityMonitor() override;

    // Whether the last path seen was usable (the initial value until then).
    bool isOnline() const { return m_isOnline; }

    // Runs `handler` each time connectivity returns after a loss, until the
    // token is removed. A handler captures its owner weakly.
    QUuid addRestoredHandler(std::function<void()> handler);
    void removeRestoredHandler(const QUuid &token);

    // Stores the value (a change notifies); offline -> online runs the
    // restored handlers after the value is stored.
    void setOnline(bool online);

    // `path` null: nothing watches the network and the value stays as given.
    // Made with makeModel<ConnectivityMonitor>(online, path); the application
    // makes one, online and over the system's path.
    ConnectivityMonitor(bool initiallyOnline, std::unique_ptr<NetworkPath> path);

private:
    Observed<bool> m_isOnline;
    std::unique_ptr<NetworkPath> m_path;
    QMap<QUuid, std::function<void()>> m_restoredHandlers;
};

} // namespace velko
