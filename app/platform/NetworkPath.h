#pragma once

// Whether the machine's network path is usable, as the desktop reports it.

#include <QtCore/QObject>

#include <memory>

namespace velko {

class NetworkPathSource : public QObject
{
    Q_OBJECT

public:
    ~NetworkPathSource() override = default;

signals:
    // Once per change the system reports; `usable` is false only when the
    // system says the machine is disconnected.
    void pathChanged(bool usable);

protected:
    NetworkPathSource() = default;
};

// Over QNetworkInformation's reachability. Without a backend (none installed,
// none that reports reachability) nothing is ever reported: the machine
// counts as online.
std::unique_ptr<NetworkPathSource> makeSystemNetworkPathSource();

} // namespace velko
