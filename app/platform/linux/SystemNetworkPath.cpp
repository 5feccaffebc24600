#include "app/platform/linux/SystemNetworkPath.h"

#include <QtNetwork/QNetworkInformation>

namespace velko {

SystemNetworkPath::SystemNetworkPath()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    m_watching = true;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                emit pathChanged(reachability != QNetworkInformation::Reachability::Disconnected);
            });
    // The path as it stands when watching starts, as its first report
    // (queued, so whoever connects right after construction hears it too).
    QMetaObject::invokeMethod(
        this,
        [this, info] { emit pathChanged(info->reachability() != QNetworkInformation::Reachability::Disconnected); },
        Qt::QueuedConnection);
}

} // namespace velko
