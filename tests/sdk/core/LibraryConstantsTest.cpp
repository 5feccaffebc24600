#include "sdk/core/LibraryConstants.h"
#include "sdk/core/URLRequestBuilder.h"

#include <gtest/gtest.h>

#include <QtCore/QUrl>

#include <thread>

using namespace vrax;

TEST(LibraryConstants, VersionsAndOrigin)
{
    EXPECT_STREQ(sdkVersion, "0.10.0");
    EXPECT_STREQ(apiVersion, "0.4.0");
    EXPECT_TRUE(userAgent(Configuration{}).contains(QStringLiteral("/0.10.0")));
    const QUrl origin(QString::fromLatin1(defaultBaseURL), QUrl::StrictMode);
    EXPECT_TRUE(origin.isValid());
    EXPECT_EQ(origin.scheme(), "https");
    EXPECT_TRUE(origin.path().isEmpty());
}

TEST(LibraryConstants, KnownScopesInThePlatformsOrder)
{
    const QStringList &scopes = knownScopes();
    ASSERT_EQ(scopes.size(), 34);
    EXPECT_EQ(scopes.first(), "admin");
    EXPECT_EQ(scopes.last(), "webhooks:write");
    EXPECT_LT(scopes.indexOf("runs:create"), scopes.indexOf("runs:read"));
    EXPECT_LT(scopes.indexOf("marketplace:invoke"), scopes.indexOf("marketplace:read"));
    EXPECT_FALSE(scopes.contains("*"));
    EXPECT_EQ(QSet<QString>(scopes.begin(), scopes.end()).size(), 34);
}

TEST(LibraryConstants, KnownScopesAreBuiltOnceForEveryThread)
{
    const QStringList *seen[2] = {};
    std::thread a([&] { seen[0] = &knownScopes(); });
    std::thread b([&] { seen[1] = &knownScopes(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &knownScopes());
}
