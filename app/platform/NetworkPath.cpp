#include "app/platform/NetworkPath.h"

#include <QtNetwork/QNetworkInformation>

namespace velko {

namespace {

class SystemNetworkPathSource final : public NetworkPathSource
{
public:
    SystemNetworkPathSource()
    {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return;
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info)
            return;
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    emit pathChanged(reachability != QNetworkInformation::Reachability::Disconnected);
                });
        // The path as it stands when watching starts, as its first update
        // (queued, so whoever connects right after this hears it too).
        QMetaObject::invokeMethod(
            this,
            [this, info] {
                emit pathChanged(info->reachability() != QNetworkInformation::Reachability::Disconnected);
            },
            Qt::QueuedConnection);
    }
};

} // namespace

std::unique_ptr<NetworkPathSource> makeSystemNetworkPathSource()
{
    return std::make_unique<SystemNetworkPathSource>();
}

} // namespace velko
