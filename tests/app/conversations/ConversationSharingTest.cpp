// A conversation's public link against the loopback platform: reading it,
// creating and stopping it, and the confirmations that guard both.
#include "app/conversations/ConversationSharing.h"
#include "app/conversations/ConversationShareConfirmation.h"

#include "tests/app/conversations/ConversationModelFixture.h"

namespace convotest {
namespace {

using velko::ConversationShareConfirmation;
using velko::ConversationSharing;
using velko::ShareStatus;
using Operation = ConversationShareConfirmation::Operation;

class ConversationSharingTest : public ConversationModelFixture
{
protected:
    void TearDown() override
    {
        if (sharing)
            sharing->tearDown();
        sharing.reset();
        ConversationModelFixture::TearDown();
    }
    void makeSharing(bool canManage = true, std::optional<QString> sessionId = QStringLiteral("s1"))
    {
        sharing = velko::makeModel<ConversationSharing>(std::move(sessionId), canManage, std::nullopt, client());
    }
    void loadWith(const QByteArray &reply)
    {
        server.on("GET", "/api/v1/sessions/s1/share", ScriptedReply::json(200, reply));
        sharing->load();
        ASSERT_TRUE(spin([&] { return !sharing->status().isLoading(); }));
    }
    std::optional<ConversationShareConfirmation> confirmation(Operation operation)
    {
        return ConversationShareConfirmation::make(operation, sharing, ShareStatus::Role::viewer, 168,
                                                   QStringLiteral("for 7 days"));
    }

    std::shared_ptr<ConversationSharing> sharing;
};

TEST_F(ConversationSharingTest, TheLinkIsReadAsThePlatformStatesIt)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        bool hasURL;
        std::optional<ShareStatus::Role> role;
        bool expires;
        bool active;
    };
    const QList<Case> cases{
        {"viewer link for a day",
         R"({"share_url":"https://velko.ai/s/abc","role":"viewer","expires_at":"2026-01-02T00:00:00Z"})", true,
         ShareStatus::Role::viewer, true, true},
        {"not shared", R"({"share_url":null})", false, std::nullopt, false, false},
        {"address that does not parse", R"({"share_url":"::not a url","role":"editor"})", false,
         ShareStatus::Role::editor, false, false},
        {"role in other letters", R"({"share_url":"https://velko.ai/s/abc","role":"Editor"})", true, std::nullopt,
         false, true},
        {"expiry that does not parse", R"({"share_url":"https://velko.ai/s/abc","expires_at":"tomorrow"})", true,
         std::nullopt, false, true},
        {"expired at this very moment", R"({"share_url":"https://velko.ai/s/abc","expires_at":"2026-01-01T00:00:00Z"})",
         true, std::nullopt, true, false},
    };
    makeSharing();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loadWith(c.reply);
        ASSERT_TRUE(sharing->status().isLoaded());
        const ShareStatus status = *sharing->status().carriedValue();
        EXPECT_EQ(status.url.has_value(), c.hasURL);
        EXPECT_EQ(status.role, c.role);
        EXPECT_EQ(status.expiresAt.has_value(), c.expires);
        EXPECT_EQ(status.isActive(), c.active);
        EXPECT_EQ(sharing->currentRole(), c.role.value_or(ShareStatus::Role::viewer));
    }

    makeSharing(true, std::nullopt);
    sharing->load();
    EXPECT_TRUE(sharing->status().isIdle()) << "a draft conversation has no link to read";
}

TEST_F(ConversationSharingTest, CreatingAndStoppingWriteTheLinkAndKeepFailuresApart)
{
    server.on("POST", "/api/v1/sessions/s1/share",
              ScriptedReply::json(200, R"({"share_url":"https://velko.ai/s/new","role":"viewer"})"));
    server.on("DELETE", "/api/v1/sessions/s1/share",
              {ScriptedReply::json(401, R"({"code":"UNAUTHORIZED"})"), ScriptedReply::empty(204)});
    makeSharing();
    int sessionEnds = 0;
    sharing->onSessionEnded = [&] { ++sessionEnds; };
    sharing->create(ShareStatus::Role::viewer, std::nullopt);
    sharing->create(ShareStatus::Role::editor, 24); // busy: ignored
    ASSERT_TRUE(spin([&] { return !sharing->isBusy(); }));
    const auto posts = server.requestsTo("POST", "/api/v1/sessions/s1/share");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, QByteArray(R"({"role":"viewer"})")) << "no expiry: the key is left out";
    EXPECT_FALSE(posts[0].header("Idempotency-Key"));
    EXPECT_TRUE(sharing->status().carriedValue()->isActive());

    sharing->revoke();
    ASSERT_TRUE(spin([&] { return !sharing->isBusy(); }));
    EXPECT_EQ(sessionEnds, 1);
    EXPECT_FALSE(sharing->actionError()) << "an ended sign-in is told, not shown here";
    EXPECT_TRUE(sharing->status().carriedValue()->isActive()) << "a failed stop keeps the link";

    sharing->revoke();
    ASSERT_TRUE(spin([&] { return !sharing->isBusy(); }));
    EXPECT_EQ(*sharing->status().carriedValue(), ShareStatus::unshared());
    const auto deletes = server.requestsTo("DELETE", "/api/v1/sessions/s1/share");
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_NE(header(deletes[0], "Idempotency-Key"), header(deletes[1], "Idempotency-Key"));

    makeSharing(false);
    sharing->create(ShareStatus::Role::viewer, std::nullopt);
    sharing->revoke();
    EXPECT_FALSE(sharing->isBusy()) << "without the right nothing starts";
}

TEST_F(ConversationSharingTest, ConfirmationsOfferOnlyWhatFitsTheLinkAndActOnlyOnTheLinkTheyDescribed)
{
    makeSharing();
    EXPECT_FALSE(confirmation(Operation::create)) << "the link is not read yet";
    loadWith(R"({"share_url":null})");
    EXPECT_FALSE(confirmation(Operation::replace));
    EXPECT_FALSE(confirmation(Operation::revoke));
    const auto create = confirmation(Operation::create);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->title, QStringLiteral("Create a public link?"));
    EXPECT_EQ(create->message, QStringLiteral("Anyone with the link can view this conversation, for 7 days."));
    EXPECT_EQ(create->actionTitle, QStringLiteral("Create Public Link"));
    EXPECT_FALSE(create->isDestructive());

    loadWith(R"({"share_url":"https://velko.ai/s/abc","role":"editor"})");
    EXPECT_FALSE(confirmation(Operation::create)) << "an active link is replaced, not created";
    const auto revoke = confirmation(Operation::revoke);
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->actionTitle, QStringLiteral("Stop Sharing"));
    loadWith(R"({"share_url":"https://velko.ai/s/abc","role":"viewer"})");
    revoke->perform();
    create->perform();
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/sessions/s1/share").isEmpty())
        << "the link changed while the alert was open";
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/sessions/s1/share").isEmpty());

    server.on("DELETE", "/api/v1/sessions/s1/share", ScriptedReply::empty(204));
    confirmation(Operation::revoke)->perform();
    ASSERT_TRUE(spin([&] { return !sharing->isBusy() && !sharing->status().carriedValue()->url; }));
}

} // namespace
} // namespace convotest
