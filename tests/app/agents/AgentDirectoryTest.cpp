#include "app/agents/AgentDirectory.h"

#include "tests/app/agents/AgentsTestSupport.h"

#include <QtCore/QTimeZone>

using velko::AgentDirectory;
using velko::AgentInfo;
using velko::AppError;
using velko::test::HeldReply;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using K = AppError::Kind;
using namespace std::chrono_literals;
using S = AgentInfo::StatusKind;

namespace {

QByteArray card(const QByteArray &id, const QByteArray &status = "active", const QByteArray &extra = {})
{
    return R"({"agent_id":")" + id + R"(","name":"Agent )" + id + R"(","status":")" + status + "\"" + extra + "}";
}

QByteArray page(const QList<QByteArray> &cards, const QByteArray &tail = {})
{
    QByteArray items;
    for (const auto &c : cards)
        items += (items.isEmpty() ? "" : ",") + c;
    return R"({"items":[)" + items + "]" + tail + "}";
}

QStringList ids(const QList<AgentInfo> &agents)
{
    QStringList out;
    for (const auto &a : agents)
        out.append(a.id);
    return out;
}

class AgentDirectoryTest : public velko::test::AgentsTest
{
protected:
    void onTearDown() override { directory->tearDown(); }

    QList<AgentInfo> rosterList() const { return directory->roster().carriedValue().value_or(QList<AgentInfo>()); }

    std::shared_ptr<AgentDirectory> directory = velko::makeModel<AgentDirectory>(makeClient());
    int sessionEnds = 0;
};

TEST_F(AgentDirectoryTest, RosterReadsEveryPageAndLeavesOutTerminatedAgents)
{
    server.on("GET", "/api/v1/agents", [](const RecordedRequest &request) {
        if (!request.queryItem("cursor"))
            return ScriptedReply::json(
                200, page({card("a1"), card("gone", "terminated")}, R"(,"cursor":"c2","has_more":true)"));
        return ScriptedReply::json(200, page({card("a2", "suspended")}, R"(,"has_more":false)"));
    });
    ASSERT_TRUE(complete(directory->refreshRoster()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const QList<std::pair<QString, QString>> first = {std::pair<QString, QString>("limit", "100"),
                                                      std::pair<QString, QString>("include_offline", "true"),
                                                      std::pair<QString, QString>("include_children", "true")};
    EXPECT_EQ(requests[0].query, first);
    QList<std::pair<QString, QString>> second = first;
    second.append(std::pair<QString, QString>("cursor", "c2"));
    EXPECT_EQ(requests[1].query, second);
    ASSERT_TRUE(directory->roster().isLoaded());
    EXPECT_EQ(ids(rosterList()), QStringList({"a1", "a2"}));
    // The roster fills empty entries, so a view asking for one agent needs no request.
    EXPECT_TRUE(directory->loadState("a2").isLoaded());
    directory->loadAgents({"a1", "a2"});
    settle();
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(directory->agentInfo("gone"));
}

TEST_F(AgentDirectoryTest, PagingEnds)
{
    struct Case
    {
        const char *what;
        QList<QByteArray> cursors; // the cursor each page hands back, "" for none
        bool hasMore;
        int requests;
        bool loaded;
    };
    const Case cases[] = {
        {"no cursor", {""}, true, 1, true},
        {"has_more false", {"c1"}, false, 1, true},
        {"the cursor just sent again", {"c1", "c1"}, true, 2, true},
        // A, B, A… would loop for ever: the repeat fails the load.
        {"cursors in a cycle", {"A", "B", "A"}, true, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        auto fresh = velko::makeModel<AgentDirectory>(makeClient());
        const QList<QByteArray> cursors = c.cursors;
        const bool hasMore = c.hasMore;
        server.on("GET", "/api/v1/agents", [cursors, hasMore](const RecordedRequest &request) {
            const QString sent = request.queryItem("cursor").value_or(QString());
            qsizetype index = 0;
            if (!sent.isEmpty())
                index = std::min<qsizetype>(cursors.indexOf(sent.toUtf8()) + 1, cursors.size() - 1);
            QByteArray tail = hasMore ? R"(,"has_more":true)" : R"(,"has_more":false)";
            if (!cursors[index].isEmpty())
                tail += R"(,"cursor":")" + cursors[index] + "\"";
            return ScriptedReply::json(200, page({card("p" + QByteArray::number(index))}, tail));
        });
        ASSERT_TRUE(complete(fresh->refreshRoster()));
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_EQ(fresh->roster().isLoaded(), c.loaded);
        if (!c.loaded) {
            ASSERT_TRUE(fresh->roster().error());
            EXPECT_EQ(fresh->roster().error()->kind, K::unexpectedResponse);
        }
        fresh->tearDown();
    }
}

TEST_F(AgentDirectoryTest, EndlessPagesStopAtTheCap)
{
    server.on("GET", "/api/v1/agents", [](const RecordedRequest &request) {
        const int n = request.queryItem("cursor").value_or("0").toInt();
        return ScriptedReply::json(200, page({}, R"(,"has_more":true,"cursor":")" + QByteArray::number(n + 1) + "\""));
    });
    ASSERT_TRUE(complete(directory->refreshRoster()));
    EXPECT_EQ(server.requestCount(), AgentDirectory::maxRosterPages);
    ASSERT_TRUE(directory->roster().error());
    EXPECT_EQ(directory->roster().error()->kind, K::unexpectedResponse);
}

TEST_F(AgentDirectoryTest, FailedReloadKeepsTheListKnownBefore)
{
    server.on("GET", "/api/v1/agents",
              ScriptedReply::json(200, page({card("a1"), card("m", "active", R"(,"execution_mode":"bridge")")})));
    ASSERT_TRUE(complete(directory->refreshRoster()));

    HeldReply second(ScriptedReply::json(503, R"({"title":"down"})"));
    server.onMatch("GET", QRegularExpression("^/api/v1/agents$"), [held = second.handler()](const RecordedRequest &r) {
        if (!r.queryItem("cursor"))
            return ScriptedReply::json(200, page({card("new")}, R"(,"has_more":true,"cursor":"c2")"));
        return held(r);
    });
    auto handle = vrax::spawn(directory->refreshRoster());
    ASSERT_TRUE(spin([&] { return second.arrived() == 1; }));
    // While the reload runs, the earlier list answers.
    EXPECT_TRUE(directory->roster().isLoading());
    EXPECT_EQ(directory->agentInfo("a1")->name, "Agent a1");
    EXPECT_EQ(ids(directory->activeAgents()), QStringList({"a1"}));
    second.release();
    ASSERT_TRUE(spin([&] { return handle.isDone(); }));
    ASSERT_TRUE(directory->roster().isFailed());
    EXPECT_EQ(directory->roster().error()->kind, K::serverUnavailable);
    EXPECT_EQ(ids(rosterList()), QStringList({"a1", "m"})); // the first page's agents are dropped
}

TEST_F(AgentDirectoryTest, AnEndedSessionIsReportedOnce)
{
    directory->setOnSessionEnded([this] { ++sessionEnds; });
    server.on("GET", "/api/v1/agents", ScriptedReply::json(401, R"({"title":"expired"})"));
    ASSERT_TRUE(complete(directory->refreshRoster()));
    EXPECT_EQ(sessionEnds, 1);
    ASSERT_TRUE(directory->roster().error());
    EXPECT_EQ(directory->roster().error()->kind, K::sessionEnded);
}

TEST_F(AgentDirectoryTest, ASecondRefreshJoinsNoLoad)
{
    HeldReply held(ScriptedReply::json(200, page({card("a1")})));
    server.on("GET", "/api/v1/agents", held.handler());
    auto first = vrax::spawn(directory->refreshRoster());
    auto second = vrax::spawn(directory->refreshRoster());
    EXPECT_TRUE(second.isDone()); // returns at once
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    held.release();
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AgentDirectoryTest, TearDownDuringARosterLoadIgnoresTheReply)
{
    HeldReply held(ScriptedReply::json(200, page({card("a1")})));
    server.on("GET", "/api/v1/agents", held.handler());
    auto handle = vrax::spawn(directory->refreshRoster());
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    directory->tearDown();
    held.release();
    ASSERT_TRUE(spin([&] { return handle.isDone(); }));
    EXPECT_TRUE(directory->roster().isLoading());
    directory->loadAgents({"a9"});
    EXPECT_TRUE(directory->loadState("a9").isIdle());
}

TEST_F(AgentDirectoryTest, AgentLoadsAreNotRepeated)
{
    HeldReply held(ScriptedReply::json(200, card("a1")));
    server.on("GET", "/api/v1/agents/a1", held.handler());
    server.on("GET", "/api/v1/agents/lost", ScriptedReply::json(404, R"({"title":"no"})"));
    directory->loadAgents({"a1", "a1", "a1", "lost"});
    directory->loadAgents({"a1"});
    ASSERT_TRUE(spin([&] { return held.arrived() == 1 && directory->loadState("lost").isFailed(); }));
    held.release();
    ASSERT_TRUE(spin([&] { return directory->loadState("a1").isLoaded(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/agents/a1").size(), 1);
    EXPECT_EQ(directory->loadState("lost").error()->kind, K::notFound);

    directory->loadAgents({"lost", "a1"});
    settle();
    EXPECT_EQ(server.requestCount(), 2);

    directory->reloadAgent("lost");
    const auto reloading = directory->loadState("lost");
    EXPECT_TRUE(reloading.isLoading());
    EXPECT_FALSE(reloading.carriedValue());
    ASSERT_TRUE(spin([&] { return directory->loadState("lost").isFailed(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/agents/lost").size(), 2);
}

TEST_F(AgentDirectoryTest, AtMostFourAgentsLoadAtOnce)
{
    HeldReply held(ScriptedReply::json(200, card("x")));
    server.onMatch("GET", QRegularExpression("^/api/v1/agents/.+$"), held.handler());
    directory->loadAgents({"1", "2", "3", "4", "5", "6"});
    ASSERT_TRUE(spin([&] { return held.arrived() == 4; }));
    settle();
    EXPECT_EQ(held.arrived(), 4);
    held.release();
    ASSERT_TRUE(spin([&] { return held.arrived() == 6; }));
}

TEST_F(AgentDirectoryTest, LocalChangesReachEntriesAndRoster)
{
    server.on("GET", "/api/v1/agents",
              ScriptedReply::json(200, page({card("a1"), card("a2"), card("a3", "suspended")})));
    ASSERT_TRUE(complete(directory->refreshRoster()));

    directory->setStatus(S::suspended, "a1");
    EXPECT_EQ(directory->loadState("a1").loadedValue()->status, AgentInfo::Status(S::suspended));
    EXPECT_EQ(rosterList()[0].status, AgentInfo::Status(S::suspended));

    AgentInfo hired;
    hired.id = "h1";
    hired.name = "Hired";
    directory->upsert(hired);
    EXPECT_EQ(ids(rosterList()), QStringList({"a1", "a2", "a3", "h1"}));
    hired.name = "Renamed";
    directory->upsert(hired);
    EXPECT_EQ(rosterList()[3].name, "Renamed");

    // The head agent first; suspended agents left out; an unknown head changes nothing.
    EXPECT_EQ(ids(directory->activeAgents(QStringLiteral("h1"))), QStringList({"h1", "a2"}));
    EXPECT_EQ(ids(directory->activeAgents(QStringLiteral("nobody"))), QStringList({"a2", "h1"}));
    EXPECT_EQ(ids(directory->activeAgents(QStringLiteral("a3"))), QStringList({"a2", "h1"}));

    // Without a roster, a status change creates no entry.
    auto empty = velko::makeModel<AgentDirectory>(makeClient());
    empty->setStatus(S::suspended, "a1");
    EXPECT_TRUE(empty->roster().isIdle());
    EXPECT_TRUE(empty->agents().isEmpty());
    empty->upsert(hired);
    EXPECT_TRUE(empty->roster().isIdle());
    EXPECT_TRUE(empty->loadState("h1").isLoaded());
}

TEST_F(AgentDirectoryTest, PendingHireExpiryRepublishesTheRecords)
{
    const QDateTime expiry = clock.wallNow().addSecs(60);
    const QByteArray hire = R"(,"hire":{"catalog_id":"c","catalog_name":"Claude","status":"pending","expires_at":")"
                            + expiry.toUTC().toString(Qt::ISODate).toUtf8() + "\"}";
    server.on("GET", "/api/v1/agents", ScriptedReply::json(200, page({card("h1", "active", hire)})));
    ASSERT_TRUE(complete(directory->refreshRoster()));
    ASSERT_TRUE(directory->agentInfo("h1")->hire);
    EXPECT_EQ(directory->agentInfo("h1")->hire->presence(clock.wallNow(), std::nullopt),
              velko::AgentHire::Presence::waiting);

    int changes = 0;
    QObject::connect(directory.get(), &velko::Model::changed, [&changes] { ++changes; });
    clock.advance(60s);
    settle(5);
    EXPECT_EQ(changes, 0);
    clock.advance(1s); // expiry plus one second
    ASSERT_TRUE(spin([&] { return changes > 0; }));
    EXPECT_EQ(directory->agentInfo("h1")->hire->presence(clock.wallNow(), std::nullopt),
              velko::AgentHire::Presence::expired);
    EXPECT_EQ(clock.pendingCount(), 0); // no later expiry to wait for
}

} // namespace
