#include "app/decisions/WorkspaceStatus.h"

#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "sdk/core/JSONReader.h"
#include "tests/app/decisions/DecisionsTestSupport.h"

using velko::AuthPhase;
using velko::LiveCount;
using velko::WorkspaceStatus;
using velko::test::ScriptedReply;

namespace {

class WorkspaceStatusTest : public velko::test::DecisionsTest
{
protected:
    void onTearDown() override { status->stop(); }

    void bindAs(QSet<QString> scopes)
    {
        client.emplace(makeClient());
        status->phaseChanged(
            AuthPhase::ready(velko::test::decisionsIdentity(velko::WorkspaceRole::developer(), scopes)), client);
    }
    bool loaded() const
    {
        const auto settled = [](const LiveCount &c) {
            return c.status != LiveCount::Status::loading && c.status != LiveCount::Status::idle;
        };
        return settled(status->agentsWorking()) && settled(status->localAgentsOnline());
    }

    std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    std::shared_ptr<WorkspaceStatus> status = velko::makeModel<WorkspaceStatus>(connectivity);
    std::optional<vrax::VRAXClient> client;
};

QByteArray runsPage(const QList<QByteArray> &agents, bool more)
{
    QByteArray items;
    for (const auto &a : agents)
        items += (items.isEmpty() ? "" : ",") + (R"({"agent_id":")" + a + R"("})");
    return R"({"items":[)" + items + R"(],"has_more":)" + (more ? "true" : "false") + "}";
}

} // namespace

TEST_F(WorkspaceStatusTest, CountsDistinctWorkingAgentsAndOnlineMachines)
{
    server.onMatch("GET", QRegularExpression("^/api/v1/runs$"), [](const velko::test::RecordedRequest &r) {
        return r.queryItem("status") == QStringLiteral("queued") ? ScriptedReply::json(200, runsPage({"A", "B"}, true))
                                                                 : ScriptedReply::json(200, runsPage({"A"}, false));
    });
    QByteArray connections;
    for (int i = 0; i < 50; ++i) {
        const QByteArray state = i < 12 ? "online" : (i < 14 ? "stale" : "offline");
        connections += (connections.isEmpty() ? "" : ",")
                       + (R"({"machine_id":"m)" + QByteArray::number(i) + R"(","status":")" + state + R"("})");
    }
    server.on("GET", "/api/v1/bridge/status", ScriptedReply::json(200, R"({"connections":[)" + connections + "]}"));
    status->setEnabled(true);
    status->start(); // nothing bound yet: nothing loads
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    bindAs({"*"});
    ASSERT_TRUE(spin([this] { return loaded(); }));
    EXPECT_EQ(status->agentsWorking(), (LiveCount{LiveCount::Status::loaded, 2, true, std::nullopt}));
    EXPECT_EQ(status->localAgentsOnline(), (LiveCount{LiveCount::Status::loaded, 12, true, std::nullopt}));
    const auto first = requestsTo("GET", "/api/v1/runs").constFirst();
    EXPECT_EQ(first.query, (QList<std::pair<QString, QString>>{{"status", "queued"}, {"limit", "100"}}));
}

TEST_F(WorkspaceStatusTest, ScopesDecideWhatIsAskedAndFailuresKeepTheLastValue)
{
    server.on(
        "GET", "/api/v1/bridge/status",
        {ScriptedReply::json(
             200,
             R"({"connections":[{"machine_id":"m","status":"online"},{"machine_id":"x","status":"online","attribution_only":true},{"status":"online"}]})"),
         ScriptedReply::json(500, R"({"detail":"down"})")});
    status->setEnabled(true);
    bindAs({"agents:read"});
    status->start();
    ASSERT_TRUE(spin([this] { return loaded(); }));
    EXPECT_EQ(status->agentsWorking(), LiveCount::notPermitted());
    EXPECT_TRUE(requestsTo("GET", "/api/v1/runs").isEmpty());
    EXPECT_EQ(status->localAgentsOnline().value, 1);
    EXPECT_FALSE(status->localAgentsOnline().isLowerBound);

    status->refreshNow();
    ASSERT_TRUE(spin([this] { return status->localAgentsOnline().status == LiveCount::Status::failed; }));
    EXPECT_EQ(status->localAgentsOnline().value, 1);
}

TEST_F(WorkspaceStatusTest, RefreshesAskedForTogetherGiveOneReload)
{
    server.on("GET", "/api/v1/runs", ScriptedReply::json(200, runsPage({}, false)));
    server.on("GET", "/api/v1/bridge/status", ScriptedReply::json(200, R"({"connections":[]})"));
    status->setEnabled(true);
    bindAs({"*"});
    ASSERT_TRUE(spin([this] { return loaded(); }));
    settle();
    const auto before = requestsTo("GET", "/api/v1/bridge/status").size();
    for (int i = 0; i < 3; ++i) {
        status->scheduleRefresh(std::chrono::seconds(2));
        clock.advance(std::chrono::milliseconds(500));
    }
    settle();
    EXPECT_EQ(requestsTo("GET", "/api/v1/bridge/status").size(), before);
    clock.advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(spin([&] { return requestsTo("GET", "/api/v1/bridge/status").size() == before + 1; }));
    settle();
    EXPECT_EQ(requestsTo("GET", "/api/v1/bridge/status").size(), before + 1);
}

TEST_F(WorkspaceStatusTest, ARefusedCountReportsTheRefusalOnce)
{
    server.on("GET", "/api/v1/runs", ScriptedReply::json(403, R"({"detail":"no"})"));
    server.on("GET", "/api/v1/bridge/status", ScriptedReply::json(200, R"({"connections":[]})"));
    int refused = 0;
    status->onAccessRefused = [&refused](const velko::AppError &, const vrax::VRAXClient &) { ++refused; };
    status->setEnabled(true);
    bindAs({"*"});
    ASSERT_TRUE(spin([this] { return loaded(); }));
    EXPECT_EQ(status->agentsWorking(), LiveCount::notPermitted());
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(requestsTo("GET", "/api/v1/runs").size(), 1); // the running page is not asked for
}
