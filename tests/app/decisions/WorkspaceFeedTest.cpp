#include "app/decisions/WorkspaceFeed.h"

#include "app/foundation/runtime/NotificationBus.h"
#include "tests/app/decisions/DecisionsTestSupport.h"

using velko::WorkspaceFeed;
using velko::WorkspaceRunEventInfo;
using velko::test::ScriptedReply;
using velko::test::SseChunk;
using velko::test::StreamEnd;

namespace {

class WorkspaceFeedTest : public velko::test::DecisionsTest
{
protected:
    void SetUp() override
    {
        QObject::connect(bus.get(), &velko::NotificationBus::workspaceRunEvent,
                         [this](const WorkspaceRunEventInfo &info) { posted.append(info); });
    }
    void onTearDown() override { feed->stop(); }

    std::shared_ptr<velko::NotificationBus> bus = std::make_shared<velko::NotificationBus>();
    std::shared_ptr<WorkspaceFeed> feed = velko::makeModel<WorkspaceFeed>(makeClient(), bus);
    QList<WorkspaceRunEventInfo> posted;
};

QByteArray feedEvent(const QByteArray &session, const QByteArray &stamp = {})
{
    QByteArray out = R"({"session_id":")" + session + "\"";
    if (!stamp.isEmpty())
        out += R"(,"timestamp":")" + stamp + "\"";
    return out + "}";
}

} // namespace

TEST_F(WorkspaceFeedTest, RunStartsAndEndsKeepTheWorkingConversations)
{
    // The manual clock's wall time is 2026-01-01T00:00:00Z.
    server.on("GET", "/api/v1/feed/stream",
              ScriptedReply::stream(
                  {SseChunk::event(feedEvent("old", "2025-12-31T23:00:00Z"), "run.started"),
                   SseChunk::event(feedEvent("a"), "run.started"),
                   SseChunk::event(feedEvent("b", "2025-12-31T22:00:00Z"), "run.started"),
                   SseChunk::event(feedEvent("a"), "run.timeout"), SseChunk::event(feedEvent("c"), "run.cancelled"),
                   SseChunk::event(feedEvent("d"), "run.awaiting_approval"), SseChunk::event("[1]", "run.started"),
                   SseChunk::event(R"({"session_id":5})", "run.started")},
                  StreamEnd::Silent));
    feed->start(std::nullopt);
    ASSERT_TRUE(spin([this] { return posted.size() == 4; }));
    settle();
    // The replay that opens the stream is dropped; a later event stamped by a
    // platform clock behind ours is still taken in.
    EXPECT_EQ(feed->workingSessions(), QSet<QString>{"b"});
    EXPECT_EQ(posted, (QList<WorkspaceRunEventInfo>{{"run.started", QStringLiteral("a")},
                                                    {"run.started", QStringLiteral("b")},
                                                    {"run.timeout", QStringLiteral("a")},
                                                    {"run.cancelled", QStringLiteral("c")}}));
    const auto request = requestsTo("GET", "/api/v1/feed/stream").constFirst();
    EXPECT_EQ(request.query,
              (QList<std::pair<QString, QString>>{
                  {"limit", "1"}, {"types", "run.started,run.completed,run.failed,run.cancelled,run.timeout"}}));

    feed->start(QStringLiteral("other")); // a stream is open: nothing changes
    settle();
    EXPECT_EQ(requestsTo("GET", "/api/v1/feed/stream").size(), 1);
    feed->stop();
    EXPECT_TRUE(feed->workingSessions().isEmpty());
}

TEST_F(WorkspaceFeedTest, AnEndedStreamRestartsFifteenSecondsLaterWithTheSetEmptied)
{
    server.on("GET", "/api/v1/feed/stream",
              {ScriptedReply::stream({SseChunk::event(feedEvent("a"), "run.started")}, StreamEnd::Finish),
               ScriptedReply::stream({}, StreamEnd::Finish)});
    // The event stream reconnects by itself until its reconnects are spent;
    // only then has the feed's stream ended.
    feed->start(QStringLiteral("agent-1"));
    ASSERT_TRUE(spinThroughBackoffs([this] { return !feed->isStreaming(); }));
    EXPECT_EQ(requestsTo("GET", "/api/v1/feed/stream").constFirst().queryItem("agent_id"), QStringLiteral("agent-1"));
    posted.clear();
    EXPECT_EQ(feed->workingSessions(), QSet<QString>{"a"});
    clock.advance(std::chrono::seconds(14));
    settle();
    EXPECT_EQ(feed->workingSessions(), QSet<QString>{"a"});
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spin([this] { return feed->isStreaming(); }));
    EXPECT_TRUE(feed->workingSessions().isEmpty());
    EXPECT_EQ(posted, (QList<WorkspaceRunEventInfo>{{"run.completed", std::nullopt}}));
}

TEST_F(WorkspaceFeedTest, AnEndedSignInIsNotRestarted)
{
    server.on("GET", "/api/v1/feed/stream", ScriptedReply::json(401, R"({"detail":"expired"})"));
    feed->start(std::nullopt);
    ASSERT_TRUE(spinThroughBackoffs([this] { return !feed->isStreaming(); }));
    clock.advance(std::chrono::seconds(30));
    settle();
    EXPECT_FALSE(feed->isStreaming());
    EXPECT_EQ(requestsTo("GET", "/api/v1/feed/stream").size(), 1);
}
