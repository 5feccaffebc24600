#pragma once

#include "app/platform/NetworkPath.h"

namespace velko {

// The network path over QNetworkInformation's reachability. Without a backend
// (none installed, none that reports reachability) nothing is ever reported:
// the machine counts as online.
class SystemNetworkPath final : public NetworkPath
{
    Q_OBJECT

public:
    SystemNetworkPath();
    // Whether a backend reports reachability here.
    bool isWatching() const { return m_watching; }

private:
    bool m_watching = false;
};

} // namespace velko
