#include "app/agents/HireConnection.h"

#include "app/foundation/text/DateText.h"

#include "tests/app/agents/AgentsTestSupport.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

using velko::AgentInfo;
using velko::AppError;
using velko::HireCatalogEntry;
using velko::HireConnection;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using Stage = HireConnection::Stage;
using namespace std::chrono_literals;

namespace {

QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

QByteArray iso(const QDateTime &time)
{
    return velko::formatISO8601Date(time).toLatin1();
}

QByteArray agentCard(const QByteArray &status, const QDateTime &expires)
{
    return R"({"agent_id":"ag 1","name":"Claude Code","hire":{"catalog_id":"claude","catalog_name":"Claude Code",)"
           R"("status":")"
           + status + R"(","expires_at":")" + iso(expires) + R"("}})";
}

class HireConnectionTest : public velko::test::AgentsTest
{
protected:
    QDateTime now() const { return clock.wallNow(); }

    // A hire reply whose server clock runs `ahead` of ours, with a command
    // valid for `validFor` in the server's clock.
    ScriptedReply hiredReply(std::chrono::seconds ahead, std::chrono::seconds validFor,
                             const QByteArray &extra = R"(,"ttl_seconds":900)")
    {
        const QDateTime server = now().addSecs(ahead.count());
        const QDateTime expires = server.addSecs(validFor.count());
        return ScriptedReply::json(200, R"({"agent":)" + agentCard("pending", expires)
                                            + R"(,"connect":{"command":"npx hire --key abc","expires_at":")"
                                            + iso(expires) + "\"" + extra + "}}")
            .header("Date", httpDate(server));
    }

    // Moves the continuous clock over one poll interval and lets the read run.
    void pollOnce(qsizetype requestsBefore)
    {
        clock.advance(3s);
        ASSERT_TRUE(server.waitForRequests(requestsBefore + 1));
        settle();
    }

    std::shared_ptr<HireConnection> connection = velko::makeModel<HireConnection>(makeClient());
    QList<AgentInfo> reported;
    HireCatalogEntry entry{QStringLiteral("claude"), QStringLiteral("Claude Code")};
};

TEST_F(HireConnectionTest, HiringIssuesACommandOnTheLocalClockAndWaitsUntilTheAgentConnects)
{
    connection->setOnAgentChanged([this](const AgentInfo &a) { reported.append(a); });
    server.on("POST", "/api/v1/hire", hiredReply(120s, 600s));
    server.on("GET", "/api/v1/agents/ag%201",
              {ScriptedReply::json(200, agentCard("pending", now().addSecs(720))),
               ScriptedReply::json(200, agentCard("connected", now().addSecs(720)))});

    const QDateTime sent = now();
    ASSERT_TRUE(complete(connection->hire(entry)));

    const RecordedRequest hire = server.requests().first();
    EXPECT_EQ(hire.queryItem(QStringLiteral("locale")), velko::hireLocale());
    EXPECT_EQ(hire.body, R"({"catalog_id":"claude"})");
    EXPECT_TRUE(hire.header("idempotency-key"));

    ASSERT_EQ(connection->stage().kind, Stage::Kind::waiting);
    ASSERT_TRUE(connection->stage().command);
    EXPECT_EQ(connection->stage().command->command, QStringLiteral("npx hire --key abc"));
    EXPECT_EQ(connection->stage().command->expiresAt, sent.addSecs(600))
        << "a server two minutes ahead: the command runs ten minutes from now on our clock";
    EXPECT_EQ(connection->stage().command->ttlSeconds, 900);
    EXPECT_DOUBLE_EQ(connection->skew(), 120);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first().id, QStringLiteral("ag 1"));

    // The first read comes three seconds after the command, not at once.
    clock.advance(2900ms);
    settle();
    EXPECT_EQ(server.requestCount(), 1);
    clock.advance(100ms);
    ASSERT_TRUE(server.waitForRequests(2));
    settle();
    EXPECT_EQ(connection->stage().kind, Stage::Kind::waiting);
    EXPECT_DOUBLE_EQ(connection->skew(), 0) << "a reply without a Date header resets the skew";

    pollOnce(2);
    EXPECT_EQ(connection->stage(), Stage::connected());
    EXPECT_FALSE(connection->isPolling());
    EXPECT_EQ(reported.size(), 3);
    clock.advance(10s);
    settle();
    EXPECT_EQ(server.requestCount(), 3) << "the wait ended with the connection";
}

TEST_F(HireConnectionTest, AnAgentGoneShowsTheCommandExpiredAndANewOneComesWithANewKey)
{
    server.on("POST", "/api/v1/hire", hiredReply(0s, 900s));
    server.on("GET", "/api/v1/agents/ag%201", ScriptedReply::json(404, R"({"error":"not_found"})"));
    ASSERT_TRUE(complete(connection->hire(entry)));
    pollOnce(1);
    EXPECT_EQ(connection->stage(), Stage::expired());

    server.on("POST", "/api/v1/agents/ag%201/hire/command",
              ScriptedReply::json(200, R"({"connect":{"command":"npx hire --key def","expires_at":")"
                                           + iso(now().addSecs(900)) + R"("}})"));
    ASSERT_TRUE(complete(connection->newCommand()));
    ASSERT_EQ(connection->stage().kind, Stage::Kind::waiting);
    EXPECT_EQ(connection->stage().command->command, QStringLiteral("npx hire --key def"));
    EXPECT_EQ(connection->stage().command->ttlSeconds, 900) << "no ttl: the seconds left until the expiry";

    const auto command = server.requestsTo("POST", "/api/v1/agents/ag%201/hire/command");
    ASSERT_EQ(command.size(), 1);
    EXPECT_TRUE(command.first().body.isEmpty());
    EXPECT_FALSE(command.first().queryItem(QStringLiteral("locale")));
    EXPECT_NE(command.first().header("idempotency-key"), server.requests().first().header("idempotency-key"));
}

TEST_F(HireConnectionTest, AFailedReadKeepsWaitingAndTheNextGoodReadClearsItsError)
{
    server.on("POST", "/api/v1/hire", hiredReply(0s, 900s));
    server.on("GET", "/api/v1/agents/ag%201",
              {ScriptedReply::json(500, R"({"error":"boom"})"),
               ScriptedReply::json(200, agentCard("pending", now().addSecs(900)))});
    ASSERT_TRUE(complete(connection->hire(entry)));
    pollOnce(1);
    EXPECT_EQ(connection->stage().kind, Stage::Kind::waiting);
    ASSERT_TRUE(connection->checkError());
    EXPECT_TRUE(connection->isPolling());
    pollOnce(2);
    EXPECT_FALSE(connection->checkError());
    EXPECT_EQ(connection->stage().kind, Stage::Kind::waiting);
}

TEST_F(HireConnectionTest, PastTheLocalExpiryTheAgentIsReadOnceMoreBeforeTheCommandCountsAsExpired)
{
    const struct
    {
        QByteArray status;
        Stage expected;
    } cases[] = {
        {"connected", Stage::connected()}, // connected in the last seconds: never "expired"
        {"pending", Stage::expired()},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        auto hire = velko::makeModel<HireConnection>(makeClient());
        server.on("POST", "/api/v1/hire", hiredReply(0s, 2s));
        server.on("GET", "/api/v1/agents/ag%201", ScriptedReply::json(200, agentCard(c.status, now().addSecs(2))));
        ASSERT_TRUE(complete(hire->hire(entry)));
        clock.advance(3s); // past the command's local expiry at the first read
        ASSERT_TRUE(server.waitForRequests(2)) << c.status.constData();
        settle();
        EXPECT_EQ(hire->stage(), c.expected) << c.status.constData();
        EXPECT_FALSE(hire->isPolling());
    }
}

TEST_F(HireConnectionTest, AHireReplyWithoutAReadableExpiryFailsButKeepsTheAgent)
{
    connection->setOnAgentChanged([this](const AgentInfo &a) { reported.append(a); });
    server.on("POST", "/api/v1/hire",
              ScriptedReply::json(200, R"({"agent":)" + agentCard("pending", now())
                                           + R"(,"connect":{"command":"x","expires_at":"soon"}})"));
    ASSERT_TRUE(complete(connection->hire(entry)));
    ASSERT_EQ(connection->stage().kind, Stage::Kind::failed);
    EXPECT_EQ(connection->stage().error->kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(connection->stage().error->detail, QStringLiteral("connect.expires_at"));
    EXPECT_TRUE(connection->agent());
    EXPECT_EQ(reported.size(), 1);

    // With the agent known, a new command can be asked for.
    server.on("POST", "/api/v1/agents/ag%201/hire/command", ScriptedReply::json(500, R"({"error":"x"})"));
    ASSERT_TRUE(complete(connection->newCommand()));
    EXPECT_EQ(connection->stage().kind, Stage::Kind::failed);
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/agents/ag%201/hire/command").size(), 1);
}

TEST_F(HireConnectionTest, ASecondRequestWhileOneRunsSendsNothing)
{
    velko::test::HeldReply held(hiredReply(0s, 900s));
    server.on("POST", "/api/v1/hire", held.handler());
    auto first = vrax::spawn(connection->hire(entry));
    ASSERT_TRUE(server.waitForRequests(1));
    auto second = vrax::spawn(connection->hire(entry));
    auto third = vrax::spawn(connection->newCommand());
    EXPECT_TRUE(second.isDone());
    EXPECT_TRUE(third.isDone());
    held.release();
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(connection->stage().kind, Stage::Kind::waiting);
}

TEST_F(HireConnectionTest, AConnectionForAnAgentHiredBeforeStartsFromItsHireRecord)
{
    const auto agentWith = [](std::optional<velko::AgentHire> hire) {
        AgentInfo agent;
        agent.id = QStringLiteral("a");
        agent.hire = std::move(hire);
        return agent;
    };
    velko::AgentHire pending{QStringLiteral("c")};
    pending.status = velko::AgentHire::Status::fromWire(QStringLiteral("pending"));
    velko::AgentHire disconnected = pending;
    disconnected.status = velko::AgentHire::Status::fromWire(QStringLiteral("disconnected"));
    velko::AgentHire lapsed = pending;
    lapsed.expiresAt = clock.wallNow();

    EXPECT_EQ(velko::makeModel<HireConnection>(makeClient(), agentWith(pending))->stage(), Stage::waiting());
    EXPECT_EQ(velko::makeModel<HireConnection>(makeClient(), agentWith(disconnected))->stage(), Stage::expired());
    EXPECT_EQ(velko::makeModel<HireConnection>(makeClient(), agentWith(lapsed))->stage(), Stage::expired());

    // Without an agent there is nothing to ask a command for.
    ASSERT_TRUE(complete(connection->newCommand()));
    EXPECT_EQ(connection->stage(), Stage::issuing());
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
