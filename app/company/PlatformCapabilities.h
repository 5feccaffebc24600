#pragma once

// The company features the platform offers: the capability names of its
// health reply ("/api/v1/health", "capabilities").

#include "sdk/core/JSONValue.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct PlatformCapabilities
{
    QSet<QString> names;

    bool offers(const QString &name) const { return names.contains(name); }

    // The health reply: an object whose optional "capabilities" is a list of
    // texts. None when the reply does not read so (the model then offers
    // nothing); a missing or null list gives no names.
    static std::optional<PlatformCapabilities> fromHealthReply(const QByteArray &body);

    friend bool operator==(const PlatformCapabilities &, const PlatformCapabilities &) = default;
};

} // namespace velko
