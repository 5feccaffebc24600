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
    for (const char *unusable : {"not an address", "", "relative/path", "http://"}) {
        const EnvironmentVariable base("VRAX_BASE_URL", unusable);
        EXPECT_EQ(velko::APIClientFactory::baseURL(), fallback) << unusable;
    }
    {
        const EnvironmentVariable base("VRAX_BASE_URL", "http://127.0.0.1:9/x");
        EXPECT_EQ(velko::APIClientFactory::baseURL(), QUrl(QStringLiteral("http://127.0.0.1:9/x")));
    }
    qunsetenv("VRAX_BASE_URL");
    EXPECT_EQ(velko::APIClientFactory::baseURL(), fallback);

    using velko::APIClientFactory::userAgentSuffix;
    EXPECT_EQ(userAgentSuffix(QStringLiteral("1.4"), QStringLiteral("212")), QStringLiteral("VelkoMac/1.4 (212)"));
    EXPECT_EQ(userAgentSuffix(QStringLiteral("1.4"), std::nullopt), QStringLiteral("VelkoMac/1.4 (0)"));
    EXPECT_EQ(userAgentSuffix(std::nullopt, std::nullopt), QStringLiteral("VelkoMac/0 (0)"));
}
