#include "app/agents/MCPOAuthCallback.h"

#include "app/foundation/service/AppError.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::MCPOAuthCallback;

namespace {

TEST(MCPOAuthCallbackTest, TheReturnIsReadOnlyAtItsAddressAndWithItsState)
{
    const struct
    {
        const char *callback;
        std::optional<MCPOAuthCallback> expected; // none: fails
        const char *detail;
    } cases[] = {
        {"VELKO://MCP/oauth/callback?state=S1&code=C1", MCPOAuthCallback::code(QStringLiteral("C1")), ""},
        {"velko://mcp/oauth/Callback?state=S1&code=C1", std::nullopt, "OAuth callback at an unexpected address"},
        {"velko://mcp/oauth/callback/?state=S1&code=C1", std::nullopt, "OAuth callback at an unexpected address"},
        {"velko://auth/callback?state=S1&code=C1", std::nullopt, "OAuth callback at an unexpected address"},
        {"https://mcp/oauth/callback?state=S1&code=C1", std::nullopt, "OAuth callback at an unexpected address"},
        {"velko://mcp/oauth/callback?state=&state=S1&code=C1", std::nullopt,
         "OAuth callback state does not match the started connection"},
        {"velko://mcp/oauth/callback?state=S2&error=access_denied", std::nullopt,
         "OAuth callback state does not match the started connection"},
        {"velko://mcp/oauth/callback?state=S1&error=access_denied&code=C1",
         MCPOAuthCallback::refused(QStringLiteral("access_denied")), ""},
        {"velko://mcp/oauth/callback?state=S1&error=server_error&error_description=Try%20later",
         MCPOAuthCallback::refused(QStringLiteral("server_error"), QStringLiteral("Try later")), ""},
        {"velko://mcp/oauth/callback?state=S1", MCPOAuthCallback::refused(QStringLiteral("missing_code")), ""},
        {"velko://mcp/oauth/callback?state=S1&error=&code=C1", MCPOAuthCallback::code(QStringLiteral("C1")), ""},
    };
    for (const auto &c : cases) {
        const QString callback = QString::fromLatin1(c.callback);
        if (c.expected) {
            EXPECT_EQ(MCPOAuthCallback::read(callback, QStringLiteral("S1")), *c.expected) << c.callback;
            continue;
        }
        try {
            MCPOAuthCallback::read(callback, QStringLiteral("S1"));
            ADD_FAILURE() << c.callback << " was accepted";
        } catch (const AppError &error) {
            EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse) << c.callback;
            EXPECT_EQ(error.code, QStringLiteral("mcp_oauth_state_mismatch")) << c.callback;
            EXPECT_EQ(error.detail, QString::fromLatin1(c.detail)) << c.callback;
        }
    }
}

TEST(MCPOAuthCallbackTest, ARefusalIsExplainedInTheServicesNameOrItsOwnWords)
{
    const QString stripe = QStringLiteral("Stripe");
    EXPECT_EQ(velko::refusalExplanation(QStringLiteral("access_denied"), QStringLiteral("ignored"), stripe),
              QStringLiteral("Access wasn't allowed on Stripe's sign-in page."));
    EXPECT_EQ(velko::refusalExplanation(QStringLiteral("issuer_mismatch"), std::nullopt, stripe),
              QStringLiteral("The sign-in came back from a different server than the one it started with, so it was "
                             "stopped."));
    EXPECT_EQ(velko::refusalExplanation(QStringLiteral("missing_code"), std::nullopt, stripe),
              QStringLiteral("Stripe didn't return a sign-in code."));
    EXPECT_EQ(velko::refusalExplanation(QStringLiteral("temporarily_unavailable"), QStringLiteral("Back soon"), stripe),
              QStringLiteral("Back soon"));
    EXPECT_EQ(velko::refusalExplanation(QStringLiteral("Access_Denied"), std::nullopt, QStringLiteral("Hubs")),
              QStringLiteral("Hubs's sign-in page reported a problem."));
}

} // namespace
