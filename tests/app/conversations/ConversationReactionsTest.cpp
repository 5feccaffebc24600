// The person's reactions to replies against the loopback platform: stored
// ones load run by run, a change shows at once and is written, and a refused
// write puts the earlier reaction back with its error and retry.
#include "app/conversations/ConversationReactions.h"

#include "tests/app/conversations/ConversationModelFixture.h"

namespace convotest {
namespace {

using velko::ConversationReactions;
using velko::Reaction;

Reaction reactionOf(Reaction::Kind kind, std::optional<QString> reason = std::nullopt)
{
    Reaction reaction;
    reaction.kind = kind;
    reaction.reason = std::move(reason);
    return reaction;
}

class ConversationReactionsTest : public ConversationModelFixture
{
protected:
    void TearDown() override
    {
        if (reactions)
            reactions->tearDown();
        reactions.reset();
        ConversationModelFixture::TearDown();
    }
    void makeReactions(bool canReact = true, std::optional<QString> sessionId = QStringLiteral("s1"))
    {
        reactions = velko::makeModel<ConversationReactions>(std::move(sessionId), canReact, client());
    }
    bool settled()
    {
        return spin([&] { return reactions->busyIds().isEmpty(); });
    }
    QList<velko::test::RecordedRequest> puts() const
    {
        return server.requestsTo("PUT", "/api/v1/sessions/s1/runs/r1/feedback");
    }

    std::shared_ptr<ConversationReactions> reactions;
};

TEST_F(ConversationReactionsTest, StoredReactionsLoadOnceAndNeverOverrideThePersonsChange)
{
    server.on("GET", "/api/v1/runs/r1/feedback",
              ScriptedReply::json(200, R"({"feedbacks":[{"message_id":"m1","reaction":"down","reason":"vague"},)"
                                       R"({"message_id":"m2","reaction":null},{"message_id":"m3","reaction":"meh"},)"
                                       R"({"message_id":"m4","reaction":"up"}]})")
                  .after(200ms));
    server.on("GET", "/api/v1/runs/gone/feedback", ScriptedReply::json(404, R"({"code":"NOT_FOUND"})"));
    server.on("PUT", "/api/v1/sessions/s1/runs/r1/feedback", ScriptedReply::empty(204));
    makeReactions();
    reactions->load(QStringLiteral("r1"));
    reactions->load(QStringLiteral("r1"));
    reactions->setReaction(reactionOf(Reaction::Kind::down), QStringLiteral("m4"), QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return reactions->loadedRunIds().contains(QStringLiteral("r1")) && settled(); }));
    EXPECT_EQ(reactions->reaction(QStringLiteral("m1")), reactionOf(Reaction::Kind::down, QStringLiteral("vague")));
    EXPECT_FALSE(reactions->reaction(QStringLiteral("m2")));
    EXPECT_FALSE(reactions->reaction(QStringLiteral("m3"))) << "an unknown word is ignored";
    EXPECT_EQ(reactions->reaction(QStringLiteral("m4")), reactionOf(Reaction::Kind::down)) << "the person's change";
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs/r1/feedback").size(), 1);

    reactions->load(QStringLiteral("gone"));
    ASSERT_TRUE(spin([&] { return reactions->loadedRunIds().contains(QStringLiteral("gone")); }));
    EXPECT_TRUE(reactions->loadFailures().isEmpty()) << "an unknown run has nothing to show, and no error";

    makeReactions(true, std::nullopt);
    reactions->load(QStringLiteral("r1"));
    reactions->setReaction(reactionOf(Reaction::Kind::up), QStringLiteral("m1"), QStringLiteral("r1"));
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs/r1/feedback").size(), 1) << "a draft conversation asks nothing";
    EXPECT_EQ(puts().size(), 1);
}

TEST_F(ConversationReactionsTest, ThumbsDownThenAReasonSendsTwoWritesTheSecondWithTheReason)
{
    server.on("PUT", "/api/v1/sessions/s1/runs/r1/feedback", ScriptedReply::empty(204));
    server.on("DELETE", "/api/v1/sessions/s1/runs/r1/feedback", ScriptedReply::empty(204));
    makeReactions();
    reactions->setReaction(reactionOf(Reaction::Kind::down), QStringLiteral("m1"), QStringLiteral("r1"));
    EXPECT_EQ(reactions->reaction(QStringLiteral("m1")), reactionOf(Reaction::Kind::down)) << "shown at once";
    reactions->setReaction(reactionOf(Reaction::Kind::up), QStringLiteral("m1"), QStringLiteral("r1"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(reactions->reaction(QStringLiteral("m1")), reactionOf(Reaction::Kind::down))
        << "a change while a write is in flight is ignored";
    reactions->setReaction(reactionOf(Reaction::Kind::down, QStringLiteral("  too long\n")), QStringLiteral("m1"),
                           QStringLiteral("r1"));
    ASSERT_TRUE(settled());
    reactions->setReaction(reactionOf(Reaction::Kind::up, QStringLiteral("ignored")), QStringLiteral("m2"),
                           QStringLiteral("r1"));
    ASSERT_TRUE(settled());
    reactions->setReaction(std::nullopt, QStringLiteral("m2"), QStringLiteral("r1"));
    reactions->setReaction(std::nullopt, QStringLiteral("m3"), QStringLiteral("r1")); // nothing to remove
    ASSERT_TRUE(settled());

    const auto sent = puts();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].body, QByteArray(R"({"message_id":"m1","reaction":"down"})"));
    EXPECT_EQ(sent[1].body, QByteArray(R"({"message_id":"m1","reaction":"down","reason":"too long"})"));
    EXPECT_EQ(sent[2].body, QByteArray(R"({"message_id":"m2","reaction":"up"})")) << "thumbs up carries no reason";
    EXPECT_NE(header(sent[0], "Idempotency-Key"), header(sent[1], "Idempotency-Key"));
    const auto deletes = server.requestsTo("DELETE", "/api/v1/sessions/s1/runs/r1/feedback");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].queryItem("message_id"), "m2");
}

TEST_F(ConversationReactionsTest, ARefusedChangeRevertsAndTryAgainRepeatsIt)
{
    server.on("PUT", "/api/v1/sessions/s1/runs/r1/feedback",
              {ScriptedReply::json(200, R"({})"), ScriptedReply::empty(503), ScriptedReply::empty(204)});
    makeReactions();
    reactions->setReaction(reactionOf(Reaction::Kind::up), QStringLiteral("m1"), QStringLiteral("r1"));
    ASSERT_TRUE(settled());
    reactions->setReaction(reactionOf(Reaction::Kind::down), QStringLiteral("m1"), QStringLiteral("r1"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(reactions->reaction(QStringLiteral("m1")), reactionOf(Reaction::Kind::up)) << "the earlier one is back";
    ASSERT_TRUE(reactions->actionErrors().contains(QStringLiteral("m1")));
    EXPECT_EQ(
        reactions->actionErrors().value(QStringLiteral("m1"), AppError(K::unknown, velko::ErrorRecovery::none())).kind,
        K::serverUnavailable);

    reactions->retry(QStringLiteral("m1"), QStringLiteral("r1"));
    EXPECT_TRUE(reactions->actionErrors().isEmpty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(reactions->reaction(QStringLiteral("m1")), reactionOf(Reaction::Kind::down));
    ASSERT_EQ(puts().size(), 3);

    makeReactions(false);
    reactions->setReaction(reactionOf(Reaction::Kind::up), QStringLiteral("m1"), QStringLiteral("r1"));
    EXPECT_FALSE(reactions->reaction(QStringLiteral("m1"))) << "a person who may not react changes nothing";
}

} // namespace
} // namespace convotest
