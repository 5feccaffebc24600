#include "sdk/core/LibraryConstants.h"

#include "sdk/core/URLRequestBuilder.h"

#include <string_view>

namespace vrax {

static_assert(std::string_view(sdkVersion) == std::string_view(kLibraryVersion),
              "the user agent and the published version must change together");

const QStringList &knownScopes()
{
    // Built once, on first use; the initialisation of a local static is
    // thread-safe, so concurrent first readers all see the one list.
    static const QStringList scopes{
        QStringLiteral("admin"),
        QStringLiteral("agents:read"),
        QStringLiteral("agents:write"),
        QStringLiteral("analytics:read"),
        QStringLiteral("api_keys:read"),
        QStringLiteral("api_keys:write"),
        QStringLiteral("billing:read"),
        QStringLiteral("billing:write"),
        QStringLiteral("drawing:read"),
        QStringLiteral("drawing:write"),
        QStringLiteral("evaluations:read"),
        QStringLiteral("evaluations:write"),
        QStringLiteral("events:read"),
        QStringLiteral("files:read"),
        QStringLiteral("files:write"),
        QStringLiteral("guardrails:read"),
        QStringLiteral("guardrails:write"),
        QStringLiteral("marketplace:invoke"),
        QStringLiteral("marketplace:read"),
        QStringLiteral("marketplace:write"),
        QStringLiteral("memory:read"),
        QStringLiteral("memory:write"),
        QStringLiteral("notifications:read"),
        QStringLiteral("notifications:write"),
        QStringLiteral("runs:create"),
        QStringLiteral("runs:read"),
        QStringLiteral("search:read"),
        QStringLiteral("sessions:read"),
        QStringLiteral("sessions:write"),
        QStringLiteral("tenants:write"),
        QStringLiteral("users:read"),
        QStringLiteral("users:write"),
        QStringLiteral("webhooks:read"),
        QStringLiteral("webhooks:write"),
    };
    return scopes;
}

} // namespace vrax
