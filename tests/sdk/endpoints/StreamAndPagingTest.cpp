// The event-stream operations and the paged listings, against the loopback
// platform with a manual clock: back-off waits are skipped, never slept.
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/endpoints/A2AAPI.h"
#include "sdk/endpoints/ACPAPI.h"
#include "sdk/endpoints/CompaniesAPI.h"
#include "sdk/endpoints/FeedAPI.h"
#include "sdk/endpoints/FilesAPI.h"
#include "sdk/endpoints/GovernanceAPI.h"
#include "sdk/endpoints/HealthAPI.h"
#include "sdk/endpoints/MCPAPI.h"
#include "sdk/endpoints/MissionsAPI.h"
#include "sdk/endpoints/NotificationsAPI.h"
#include "sdk/endpoints/PublicAPI.h"
#include "sdk/endpoints/ReportsAPI.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/endpoints/SquadsAPI.h"
#include "sdk/endpoints/TeamsAPI.h"
#include "sdk/endpoints/UsersAPI.h"
#include "sdk/schema/catalogue/Catalogue.h"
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
        {"agent-to-agent task events",
         "/api/v1/a2a/tasks/t%2F1/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return A2AAPI{c}.streamA2ATaskEvents("t/1", o); }},
        {"company events after an event",
         "/api/v1/companies/c%201/events",
         {},
         {{"Last-Event-ID", "7"}},
         [](const VRAXClient &c, RequestOptions o) { return CompaniesAPI{c}.streamCompanyEvents("c 1", "7", o); }},
        {"tool server events",
         "/api/v1/mcp",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return MCPAPI{c}.streamEvents(o); }},
        {"health",
         "/health/sse",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return HealthAPI{c}.streamHealth(o); }},
        {"public conversation events",
         "/api/v1/public/sessions/s%2F1/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return PublicAPI{c}.streamPublicSessionEvents("s/1", o); }},
        {"agent-client session events",
         "/api/v1/acp/session/s1",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return ACPAPI{c}.acpSessionEvents("s1", o); }},
        {"squad chat in a thread",
         "/api/v1/squads/q1/chat/events",
         {{"thread_id", "th 1"}},
         {},
         [](const VRAXClient &c, RequestOptions o) { return SquadsAPI{c}.streamChatEvents("q1", "th 1", o); }},
        {"squad run events",
         "/api/v1/squads/q1/runs/r%2F1/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return SquadsAPI{c}.streamRunEvents("q1", "r/1", o); }},
        {"team chat",
         "/api/v1/teams/t1/chat/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return TeamsAPI{c}.streamChatEvents("t1", std::nullopt, o); }},
        {"team run events",
         "/api/v1/teams/t1/runs/r1/events",
         {},
         {},
         [](const VRAXClient &c, RequestOptions o) { return TeamsAPI{c}.streamRunEvents("t1", "r1", o); }},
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

template <class T>
Task<qsizetype> countItems(AsyncStream<T> stream)
{
    qsizetype count = 0;
    while (co_await stream.next())
        ++count;
    co_return count;
}

// A page of `pageType` (its catalogue sample) holding `count` samples of
// `itemType` under `items`, and the given cursor and more-pages flag.
QByteArray pageOf(const char *pageType, const char *items, const char *itemType, qsizetype count,
                  std::optional<QString> cursor, std::optional<bool> more)
{
    JSONObject page =
        parseJSON(QByteArray(catalogue::record(QString::fromLatin1(pageType))->sample)).objectValue().value();
    JSONValue::Array list;
    for (qsizetype i = 0; i < count; ++i)
        list.append(parseJSON(QByteArray(catalogue::record(QString::fromLatin1(itemType))->sample)));
    page.insert(QString::fromLatin1(items), JSONValue(std::move(list)));
    page.remove(QStringLiteral("cursor"));
    page.remove(QStringLiteral("has_more"));
    if (cursor)
        page.insert(QStringLiteral("cursor"), JSONValue(*cursor));
    if (more)
        page.insert(QStringLiteral("has_more"), JSONValue(*more));
    return writeJSON(JSONValue(std::move(page)));
}

struct PagedCase
{
    const char *variant;
    QByteArray path; // as sent
    const char *pageType;
    const char *items; // the page's member that the walk reads
    const char *itemType;
    bool moreFlag; // whether the page says when no more follow
    std::function<Task<qsizetype>(const VRAXClient &)> walk;
};

// Paged variants under the names their listings give them: each walks two
// pages with the listing's own arguments, reads the items from the member
// named for it (not another list of the page), and stops when the page says
// so or gives no cursor.
TEST_F(EndpointStreams, PagedVariantsWalkTheirListingPageByPage)
{
    const QList<PagedCase> cases{
        {"GovernanceAPI.listAllViolations", "/api/v1/governance/violations/a%2F1", "GetAgentViolationsResponse",
         "violations", "ConstitutionViolation", true,
         [](const VRAXClient &c) { return countItems(GovernanceAPI{c}.listAllViolations("a/1", 5)); }},
        {"RunsAPI.listAllRuns", "/api/v1/runs", "ListRunsResponse", "items", "Run", true,
         [](const VRAXClient &c) {
             return countItems(RunsAPI{c}.listAllRuns(std::nullopt, std::nullopt, std::nullopt, 5));
         }},
        {"SessionsAPI.listAllSessionMessages", "/api/v1/sessions/s%201/messages", "GetSessionMessagesResponse", "items",
         "ConversationEntry", true,
         [](const VRAXClient &c) { return countItems(SessionsAPI{c}.listAllSessionMessages("s 1", 5)); }},
        {"FeedAPI.getActivityFeedAll", "/api/v1/feed", "GetActivityFeedResponse", "entries", "FeedEntry", false,
         [](const VRAXClient &c) { return countItems(FeedAPI{c}.getActivityFeedAll(5)); }},
        {"ReportsAPI.listAllContentReports", "/api/v1/reports", "ListContentReportsResponse", "items", "ContentReport",
         true, [](const VRAXClient &c) { return countItems(ReportsAPI{c}.listAllContentReports(5)); }},
    };
    for (const PagedCase &row : cases) {
        SCOPED_TRACE(row.variant);
        server.clearRequests();
        const QByteArray first = pageOf(row.pageType, row.items, row.itemType, 2, QStringLiteral("c2"),
                                        row.moreFlag ? std::optional<bool>(true) : std::nullopt);
        // The last page: no more follow, said by the flag where the page has one.
        const QByteArray last =
            pageOf(row.pageType, row.items, row.itemType, 1, row.moreFlag ? std::optional<QString>("c3") : std::nullopt,
                   row.moreFlag ? std::optional<bool>(false) : std::nullopt);
        server.on("GET", row.path, LoopbackServer::Handler([first, last](const RecordedRequest &r) {
                      return ScriptedReply::json(200, r.queryItem("cursor") ? last : first);
                  }));

        EXPECT_EQ(drive(row.walk(client)), 3);

        const QList<RecordedRequest> sent = server.requests();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].path, row.path);
        EXPECT_FALSE(sent[0].queryItem("cursor"));
        EXPECT_EQ(sent[1].queryItem("cursor"), QString("c2"));
        for (const RecordedRequest &request : sent)
            EXPECT_EQ(request.queryItem("limit"), QString("5"));
    }
}

} // namespace
