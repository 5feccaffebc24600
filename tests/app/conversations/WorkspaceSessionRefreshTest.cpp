#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include "app/foundation/runtime/ObjectIdentity.h"

namespace sessiontest {

using velko::WorkspaceRunEventInfo;

class WorkspaceSessionRefreshTest : public WorkspaceSessionTest
{
protected:
    void post(const QString &type, std::optional<QString> sessionId = std::nullopt)
    {
        bus->postWorkspaceRunEvent(WorkspaceRunEventInfo{type, std::move(sessionId)});
    }
    // Moves the clock and lets what falls due run.
    void pass(std::chrono::milliseconds time)
    {
        clock.advance(time);
        settle(20);
    }
};

TEST_F(WorkspaceSessionRefreshTest, ABurstOfRunEventsReloadsTheListOnceThreeSecondsAfterItsLastEvent)
{
    listItems = {listedConversation("c1"), listedConversation("c2")};
    auto session = make();
    start(session, ConversationSelection::session(QStringLiteral("c1")));
    ASSERT_EQ(listRequests(), 1);

    post(QStringLiteral("run.completed"), QStringLiteral("c2"));
    pass(1s);
    post(QStringLiteral("run.failed"));
    pass(2900ms);
    EXPECT_EQ(listRequests(), 1) << "3 s after the second event, not the first";
    pass(100ms);
    ASSERT_TRUE(spin([&] { return listRequests() == 2; }));
    pass(10s);
    EXPECT_EQ(listRequests(), 2);

    post(QStringLiteral("run.started"), QStringLiteral("c2"));
    post(QString());
    post(QStringLiteral("run.completed"), QStringLiteral("c1")); // the open, selected conversation
    pass(5s);
    EXPECT_EQ(listRequests(), 2);
    EXPECT_FALSE(session->hasListRefreshPending());
}

TEST_F(WorkspaceSessionRefreshTest, ActivationRefreshesAtMostOnceAMinuteAndRefreshAsksForTheAgentsMemory)
{
    auto session = make();
    start(session, ConversationSelection::company());
    int memoryRequests = 0;
    QObject observing;
    QObject::connect(bus.get(), &velko::NotificationBus::workspaceRefreshRequested, &observing,
                     [&](const velko::ObjectIdentity &target) { memoryRequests += target.is(session.get()); });

    EXPECT_TRUE(session->windowDidBecomeActive());
    ASSERT_TRUE(spin([&] { return listRequests() == 2; }));
    pass(30s);
    EXPECT_FALSE(session->windowDidBecomeActive());
    pass(31s);
    EXPECT_TRUE(session->windowDidBecomeActive());
    ASSERT_TRUE(spin([&] { return listRequests() == 3; }));
    EXPECT_EQ(memoryRequests, 2);
    settle();
    EXPECT_EQ(listRequests(), 3);
}

TEST_F(WorkspaceSessionRefreshTest, TheListsOwnWriteDoesNotMakeAReadConversationUnread)
{
    listItems = {listedConversation("c1"), listedConversation("c2")};
    server.on("PUT", "/api/v1/sessions/c1",
              ScriptedReply::json(200, R"({"session_id":"c1","tenant_id":"t1","agent_id":"a1","status":"active",)"
                                       R"("updated_at":"2026-03-01T10:00:00Z"})"));
    server.on("PUT", "/api/v1/sessions/c2",
              ScriptedReply::json(200, R"({"session_id":"c2","tenant_id":"t1","agent_id":"a1","status":"active",)"
                                       R"("updated_at":"2026-03-01T10:00:00Z"})"));
    auto session = make();
    start(session, ConversationSelection::company());
    const auto c1 = *session->list()->summary(QStringLiteral("c1"));
    const auto c2 = *session->list()->summary(QStringLiteral("c2"));
    session->readState()->markSeen(c1);
    session->readState()->markUnread(c2);

    ASSERT_TRUE(drive<AppError>(session->list()->setPinned(QStringLiteral("c1"), true)).value);
    ASSERT_TRUE(drive<AppError>(session->list()->setPinned(QStringLiteral("c2"), true)).value);
    EXPECT_FALSE(session->readState()->isUnread(*session->list()->summary(QStringLiteral("c1"))));
    EXPECT_TRUE(session->readState()->isUnread(*session->list()->summary(QStringLiteral("c2"))));
}

// With the agents page shown, refresh reloads the roster and the activity,
// and the shown agent's runs only when the key may read runs; the list
// follows once they are done.
TEST_F(WorkspaceSessionRefreshTest, RefreshOnTheAgentsPageLoadsTheAgentsFirstAndRunsOnlyWithTheScope)
{
    server.on("GET", "/api/v1/agents", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
    server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
    for (const bool readsRuns : {true, false}) {
        SCOPED_TRACE(readsRuns ? "runs:read" : "no runs:read");
        QSet<QString> scopes = {QStringLiteral("agents:read")};
        if (readsRuns)
            scopes.insert(QStringLiteral("runs:read"));
        auto session = make(identity(velko::WorkspaceRole::developer(), scopes));
        start(session, ConversationSelection::agents());
        session->setShownAgentId(QStringLiteral("a1"));
        settle();
        server.clearRequests();

        auto outcome = drive<AppError>(session->refresh());
        ASSERT_TRUE(outcome.value);
        QList<QByteArray> order;
        qsizetype agentRuns = 0;
        for (const auto &request : server.requests()) {
            if (request.path == "/api/v1/runs" && request.queryItem(QStringLiteral("agent_id")) == QStringLiteral("a1"))
                ++agentRuns;
            if (request.path == "/api/v1/agents" || request.path == "/api/v1/runs"
                || (request.path == "/api/v1/sessions" && !request.queryItem(QStringLiteral("pinned"))))
                order.append(request.path);
        }
        EXPECT_EQ(agentRuns, readsRuns ? 1 : 0);
        ASSERT_FALSE(order.isEmpty());
        EXPECT_EQ(order.last(), QByteArray("/api/v1/sessions")) << "the list reloads after the agents";
        EXPECT_EQ(order.count("/api/v1/sessions"), 1);
        EXPECT_EQ(order.count("/api/v1/agents"), 1);
        EXPECT_EQ(order.count("/api/v1/runs") > 0, readsRuns);
        session->tearDown();
    }
}

} // namespace sessiontest
