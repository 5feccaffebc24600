// The settings every client of the application shares: the platform's
// address and the user agent.
#include "app/foundation/service/APIClientFactory.h"

#include "sdk/core/LibraryConstants.h"
#include "tests/support/EnvironmentVariable.h"

#include <gtest/gtest.h>

using velko::test::EnvironmentVariable;

TEST(APIClientFactory, BaseAddressAndUserAgentSuffix)
{
    const QUrl fallback(QString::fromLatin1(vrax::defaultBaseURL));
    // Plain http carries the key in clear: only to this computer.
    for (const char *unusable : {"not an address", "", "relative/path", "http://", "http://platform.example",
                                 "http://127.0.0.2:9", "http://localhost.example", "ftp://127.0.0.1"}) {
        const EnvironmentVariable base("VRAX_BASE_URL", unusable);
        EXPECT_EQ(velko::APIClientFactory::baseURL(), fallback) << unusable;
    }
    for (const char *usable : {"http://127.0.0.1:9/x", "http://[::1]:9", "http://localhost:9", "https://p.example"}) {
        const EnvironmentVariable base("VRAX_BASE_URL", usable);
        EXPECT_EQ(velko::APIClientFactory::baseURL(), QUrl(QString::fromLatin1(usable))) << usable;
    }
    qunsetenv("VRAX_BASE_URL");
    EXPECT_EQ(velko::APIClientFactory::baseURL(), fallback);

    using velko::APIClientFactory::userAgentSuffix;
    EXPECT_EQ(userAgentSuffix(QStringLiteral("1.4"), QStringLiteral("212")), QStringLiteral("VelkoMac/1.4 (212)"));
    EXPECT_EQ(userAgentSuffix(QStringLiteral("1.4"), std::nullopt), QStringLiteral("VelkoMac/1.4 (0)"));
    EXPECT_EQ(userAgentSuffix(std::nullopt, std::nullopt), QStringLiteral("VelkoMac/0 (0)"));
}
