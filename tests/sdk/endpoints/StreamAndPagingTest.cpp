// The event-stream operations and the paged listings, against the loopback
// platform with a manual clock: back-off waits are skipped, never slept.
#include "sdk/endpoints/FeedAPI.h"
#include "sdk/endpoints/FilesAPI.h"
#include "sdk/endpoints/MissionsAPI.h"
#include "sdk/endpoints/NotificationsAPI.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/endpoints/UsersAPI.h"
#include "tests/support/ClientFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace vrax;
using namespace std::chrono_literals;
using velko::test::LoopbackServer;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using velko::test::SseChunk;
using velko::test::StreamEnd;

namespace {

class EndpointStreams : public velko::test::ClientFixture
{
protected:
    // Back-offs are skipped, transport time-outs never.
    EndpointStreams() { autoAdvanceLimit = 10s; }

    template <class T>
    T drive(Task<T> task)
    {
        return run(std::move(task));
    }

    const VRAXClient client{QStringLiteral("key"), server.url(), transport};
};

struct StreamCase
{
    const char *operation;
    QString path; // as built, encoded
    QList<QueryItem> query;
    HeaderFields headers;
    std::function<EventStream(const VRAXClient &, RequestOptions)> make;
};

TEST_F(EndpointStreams, DescribeTheirRequestAndSendNothing)
{
    const QList<StreamCase> cases{
        {"run events",
         "/api/v1/runs/r%2F1/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) {
             return RunsAPI{c}.streamRunEvents("r/1", std::nullopt, std::nullopt, o);
         }},
        {"conversation events after an event",
         "/api/v1/sessions/s1/events",
         {},
         {{"Last-Event-ID", "41"}},
         [](const VRAXClient &c, RequestOptions o) {
             return SessionsAPI{c}.streamSessionEvents("s1", std::nullopt, "41", o);
         }},
        {"conversation events with a token",
         "/api/v1/sessions/s1/events",
         {{"token", "t"}},
         {{"Last-Event-ID", "41"}},
         [](const VRAXClient &c, RequestOptions o) { return SessionsAPI{c}.streamSessionEvents("s1", "t", "41", o); }},
        {"mission events",
         "/api/v1/missions/m%2F1/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return MissionsAPI{c}.streamMissionEvents("m/1", o); }},
        {"notifications",
         "/api/v1/notifications/stream",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) {
             return NotificationsAPI{c}.streamNotifications(std::nullopt, std::nullopt, o);
         }},
        {"feed, limit and types",
         "/api/v1/feed/stream",
         {{"limit", "1"}, {"types", "run.completed,run.failed"}},
         {},
         [](const VRAXClient &c, RequestOptions o) {
             return FeedAPI{c}.streamFeed(1, std::nullopt, std::nullopt, std::nullopt, "run.completed,run.failed", o);
         }},
        {"feed, every value",
         "/api/v1/feed/stream",
         {{"limit", "-1"}, {"agent_id", "a"}, {"company_id", "c"}, {"team_id", "t"}, {"types", "x"}},
         {},
         [](const VRAXClient &c, RequestOptions o) { return FeedAPI{c}.streamFeed(-1, "a", "c", "t", "x", o); }},
    };
    RequestOptions options;
    options.stream.terminalEvents = {QStringLiteral("terminal")};
    options.stream.inactivityTimeoutMillis = 120000;
    for (const StreamCase &row : cases) {
        SCOPED_TRACE(row.operation);
        const EventStream stream = row.make(client, options);
        EXPECT_EQ(stream.spec().method, "GET");
        EXPECT_EQ(stream.spec().path, row.path);
        EXPECT_EQ(stream.spec().query, row.query);
        EXPECT_EQ(stream.spec().headers, row.headers);
        EXPECT_FALSE(stream.spec().body);
        EXPECT_FALSE(stream.spec().idempotent);
        EXPECT_FALSE(stream.singleAttempt());
        EXPECT_EQ(stream.options().terminalEvents, options.stream.terminalEvents);
        EXPECT_EQ(stream.options().inactivityTimeoutMillis, options.stream.inactivityTimeoutMillis);
        EXPECT_TRUE(stream.options().reconnect);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

Task<QList<ServerEvent>> readAll(EventStream stream)
{
    QList<ServerEvent> events;
    auto it = stream.makeAsyncIterator();
    while (auto event = co_await it.next())
        events.append(*event);
    co_return events;
}

TEST_F(EndpointStreams, ConversationEventsResumeAfterADroppedConnection)
{
    server.on(
        "GET", "/api/v1/sessions/s%201/events",
        {ScriptedReply::stream(
             {SseChunk::event(R"({"n":1})", "message.delta", "1"), SseChunk::event(R"({"n":2})", "message.delta", "2")},
             StreamEnd::Drop),
         ScriptedReply::stream({SseChunk::event(R"({"n":3})", "message.delta", "3"), SseChunk::event("{}", "done", "4"),
                                SseChunk::event("never read", "message.delta", "5")},
                               StreamEnd::Silent)});
    RequestOptions options;
    options.stream.terminalEvents = {QStringLiteral("done")};
    options.stream.inactivityTimeoutMillis = 300000;

    const QList<ServerEvent> events =
        drive(readAll(SessionsAPI{client}.streamSessionEvents("s 1", std::nullopt, "0", options)));

    QStringList seen;
    for (const ServerEvent &e : events)
        seen.append(e.event + u' ' + e.id.value_or(QString()) + u' ' + e.data);
    EXPECT_EQ(seen, QStringList({R"(message.delta 1 {"n":1})", R"(message.delta 2 {"n":2})",
                                 R"(message.delta 3 {"n":3})", "done 4 {}"}));
    // Qt's connection may resend the first request on a fresh socket by
    // itself when the server cuts it (the same request, whose reply never
    // reaches the stream), before or after the client's own reconnect.
    const QList<RecordedRequest> sent = server.requests();
    ASSERT_GE(sent.size(), 2);
    ASSERT_LE(sent.size(), 3);
    QList<QByteArray> lastEventIds;
    for (const RecordedRequest &request : sent)
        lastEventIds.append(request.header("last-event-id").value_or("none"));
    EXPECT_EQ(lastEventIds.count("2"), 1);
    EXPECT_EQ(lastEventIds.count("0"), sent.size() - 1);
    EXPECT_EQ(sent[0].header("last-event-id"), QByteArray("0"));
    EXPECT_EQ(sent[0].header("accept"), QByteArray("text/event-stream"));
    for (const RecordedRequest &request : sent)
        EXPECT_EQ(request.headerValues("last-event-id").size(), 1);
    EXPECT_FALSE(sent[0].hasHeader("idempotency-key"));
}

TEST_F(EndpointStreams, ATokenGivenBesideTheConfigurationsKeyComesFirst)
{
    Configuration configuration;
    configuration.apiKey = QStringLiteral("key");
    configuration.baseURL = server.url();
    configuration.sseTokenInQuery = true;
    const VRAXClient keyInQuery(configuration, transport);
    server.on("GET", "/api/v1/notifications/stream",
              ScriptedReply::stream(
                  {SseChunk::event(R"({"id":"n1"})", "notification", "n1"), SseChunk::event("{}", "done")}));
    RequestOptions options;
    options.stream.terminalEvents = {QStringLiteral("done")};

    const QList<ServerEvent> events =
        drive(readAll(NotificationsAPI{keyInQuery}.streamNotifications("mine", std::nullopt, options)));

    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].event, "notification");
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].queryItemValues("token"), QList<QString>({"mine", "key"}));
    EXPECT_FALSE(server.requests()[0].hasHeader("last-event-id"));
}

// Serves pages of files keyed by the cursor asked for.
ScriptedReply filePage(const RecordedRequest &request)
{
    const QString cursor = request.queryItem("cursor").value_or("first");
    auto file = [](const char *id) {
        return QByteArray(R"({"created_at":"2026-01-01T00:00:00Z","file_id":")") + id
               + R"(","filename":"f","mime_type":"text/plain","sha256":"00","size_bytes":1,"tenant_id":"t"})";
    };
    if (cursor == "first")
        return ScriptedReply::json(200, "{\"items\":[" + file("a") + "," + file("b")
                                            + R"(],"cursor":"c2","has_more":true})");
    if (cursor == "c2")
        return ScriptedReply::json(200, "{\"items\":[" + file("c") + R"(],"cursor":"c3"})");
    if (cursor == "c3")
        return ScriptedReply::json(200, "{\"items\":[" + file("d") + R"(],"cursor":"c4","has_more":false})");
    return ScriptedReply::json(500, "{}");
}

template <class T>
Task<QStringList> ids(AsyncStream<T> stream)
{
    QStringList out;
    while (auto item = co_await stream.next())
        out.append(item->fileId);
    co_return out;
}

TEST_F(EndpointStreams, PagedFilesWalkEveryPageWithTheSameArguments)
{
    server.on("GET", "/api/v1/files", LoopbackServer::Handler(filePage));
    RequestOptions options;
    options.headers.insert(QStringLiteral("X-Trace"), QStringLiteral("walk"));

    const QStringList files = drive(ids(FilesAPI{client}.listFilesAll("text/", 2, options)));

    EXPECT_EQ(files, QStringList({"a", "b", "c", "d"}));
    const QList<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    const QList<std::optional<QString>> cursors{std::nullopt, QString("c2"), QString("c3")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].queryItem("mime_prefix"), QString("text/"));
        EXPECT_EQ(sent[i].queryItem("limit"), QString("2"));
        EXPECT_EQ(sent[i].queryItem("cursor"), cursors[i]);
        EXPECT_EQ(sent[i].header("x-trace"), QByteArray("walk"));
    }
}

TEST_F(EndpointStreams, PagedListingsStopOnARepeatedCursorAndOnEmptyPages)
{
    // Members: the second page points back at itself.
    server.on("GET", "/api/v1/users", LoopbackServer::Handler([](const RecordedRequest &r) {
                  if (!r.queryItem("cursor"))
                      return ScriptedReply::json(200, R"({"items":[{"id":"u1"}],"cursor":"again"})");
                  return ScriptedReply::json(200, R"({"items":[{"id":"u2"}],"cursor":"again","has_more":true})");
              }));
    QStringList members;
    auto users = UsersAPI{client}.listAllUsers(std::nullopt, {});
    drive([](AsyncStream<TenantUser> s, QStringList *out) -> Task<void> {
        while (auto u = co_await s.next())
            out->append(u->id.value_or(QString()));
    }(std::move(users), &members));
    EXPECT_EQ(members, QStringList({"u1", "u2"}));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/users").size(), 2);

    // Invitations: pages that say more follow but bring nothing, with new
    // cursors each time; the third empty page in a row ends the walk.
    server.on("GET", "/api/v1/users/invites", LoopbackServer::Handler([](const RecordedRequest &r) {
                  const QString next = r.queryItem("cursor").value_or("0") + "x";
                  return ScriptedReply::json(200, R"({"items":[],"has_more":true,"cursor":")" + next.toUtf8() + "\"}");
              }));
    auto invites = UsersAPI{client}.listAllInvites(std::nullopt, {});
    drive([](AsyncStream<Invite> s) -> Task<void> {
        while (co_await s.next()) {
        }
    }(std::move(invites)));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/users/invites").size(), 3);
}

} // namespace
