#pragma once

#include <QtCore/QObject>

namespace velko {

// Whether the machine's network path is usable, as the desktop reports it.
// Reports come on the thread the path lives on; whoever listens queues them.
class NetworkPath : public QObject
{
    Q_OBJECT

public:
    ~NetworkPath() override = default;

signals:
    // Once per change the system reports (the path as it stands when watching
    // starts comes as a first report); `usable` is false only when the system
    // says the machine is disconnected.
    void pathChanged(bool usable);

protected:
    NetworkPath() = default;
};

} // namespace velko
