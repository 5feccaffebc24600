#include "app/conversations/ConversationSearch.h"

#include "app/conversations/ConversationListModel.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::ConversationListModel;
using velko::ConversationSearch;
using velko::ConversationSearchState;
using velko::ConversationSummary;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using SearchKind = velko::ConversationSearchState::Kind;
using namespace std::chrono_literals;

namespace {

QByteArray resultJSON(const QByteArray &id, const QByteArray &subtitle = {}, const QByteArray &type = "session")
{
    return R"({"type":")" + type + R"(","id":")" + id + R"(","title":"T",)"
           + (subtitle.isEmpty() ? QByteArray() : R"("subtitle":")" + subtitle + R"(",)")
           + R"("href":"/x","icon":"chat"})";
}

QByteArray resultsJSON(const QList<QByteArray> &results)
{
    QByteArray joined;
    for (const QByteArray &r : results)
        joined += (joined.isEmpty() ? "" : ",") + r;
    return R"({"results":[)" + joined + "]}";
}

QByteArray searchedSessionJSON(const QByteArray &id)
{
    return R"({"session_id":")" + id
           + R"(","tenant_id":"t","agent_id":"agent-1","status":"active",)"
             R"("updated_at":"2026-01-05T00:00:00Z","conversation_history":[)"
             R"({"message_id":"m1","role":"user","content":"Hello there","run_id":"r","timestamp":"t"},)"
             R"({"message_id":"m2","role":"tool_result","content":"skip","run_id":"r","timestamp":"t"},)"
             R"({"message_id":"m3","role":"assistant","content":[{"type":"text","text":"The answer"}],"run_id":"r",)"
             R"("timestamp":"t"}]})";
}

ConversationSummary searchListed(const QString &id, const QString &title, const QString &agent = "agent-1")
{
    ConversationSummary s;
    s.id = id;
    s.title = title;
    s.agentId = agent;
    s.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return s;
}

QStringList hitIds(const QList<velko::ConversationSearchHit> &hits)
{
    QStringList ids;
    for (const auto &hit : hits)
        ids.append(hit.id);
    return ids;
}

class ConversationSearchTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override
    {
        list = velko::makeModel<ConversationListModel>(makeClient());
        list->setConversations({searchListed("inList", "Budget review"), searchListed("shown", "Café plans")});
        search = make(true);
    }
    void onTearDown() override
    {
        if (search)
            search->cancel();
        search.reset();
        list.reset();
    }
    std::shared_ptr<ConversationSearch> make(bool canSearch)
    {
        auto made = velko::makeModel<ConversationSearch>(makeClient(), list, QStringLiteral("head"), canSearch);
        made->onSessionEnded = [this]() { ++sessionEnded; };
        return made;
    }
    // Types the text and lets the pause pass; waits for the outcome.
    bool typeAndWait(const QString &text)
    {
        search->search(text);
        clock.advance(ConversationSearch::typingPause);
        return spin([this]() { return search->state().kind() != SearchKind::searching; });
    }
    QList<RecordedRequest> searches() const { return server.requestsTo("GET", "/api/v1/search"); }

    std::shared_ptr<ConversationListModel> list;
    std::shared_ptr<ConversationSearch> search;
    int sessionEnded = 0;
};

} // namespace

TEST_F(ConversationSearchTest, AsksOnceAfterTheTypingPause)
{
    server.on("GET", "/api/v1/search", ScriptedReply::json(200, resultsJSON({resultJSON("inList")})));
    search->search(QStringLiteral("bu"));
    clock.advance(200ms);
    search->search(QStringLiteral("bud"));
    clock.advance(200ms);
    settle();
    EXPECT_TRUE(searches().isEmpty()) << "every change starts the pause again";
    EXPECT_EQ(search->state().kind(), SearchKind::searching);
    clock.advance(100ms);
    ASSERT_TRUE(spin([this]() { return search->state().kind() == SearchKind::loaded; }));
    ASSERT_EQ(searches().size(), 1);
    EXPECT_EQ(searches()[0].rawQuery, "q=bud&type=session&limit=50");

    // The same text with a blank after it is the same query: nothing is sent.
    search->search(QStringLiteral("bud "));
    clock.advance(1s);
    settle();
    EXPECT_EQ(searches().size(), 1);

    // One letter between blanks, or nothing: idle, without a request.
    search->search(QStringLiteral(" b "));
    EXPECT_EQ(search->state(), ConversationSearchState::idle());
    search->search(QStringLiteral("xy"));
    search->search(QString());
    clock.advance(1s);
    settle();
    EXPECT_EQ(searches().size(), 1) << "clearing the text cancels the waiting search";

    // A key that may not search never asks.
    auto refused = make(false);
    refused->search(QStringLiteral("budget"));
    refused->retry();
    clock.advance(1s);
    settle();
    EXPECT_EQ(refused->state().kind(), SearchKind::unavailable);
    EXPECT_EQ(searches().size(), 1);
}

TEST_F(ConversationSearchTest, FetchesWhatTheListLacksAndShowsOnlyWhatItsSectionsDoNot)
{
    server.on("GET", "/api/v1/search",
              ScriptedReply::json(
                  200, resultsJSON({resultJSON("inList", "the **café** budget"), resultJSON("agent", "x", "agent"),
                                    resultJSON("m1", "no match"), resultJSON("inList", "second copy"),
                                    resultJSON("shown"), resultJSON("other", "CAFE menu")})));
    server.on("GET", "/api/v1/sessions/m1", ScriptedReply::json(200, searchedSessionJSON("m1")));
    server.on("GET", "/api/v1/sessions/other", ScriptedReply::json(200, searchedSessionJSON("other")));
    list->setSearchText(QStringLiteral("Café")); // the list shows "shown" by its title
    ASSERT_TRUE(typeAndWait(QStringLiteral("Café")));
    ASSERT_EQ(search->state().kind(), SearchKind::loaded);
    EXPECT_FALSE(search->state().gap());
    EXPECT_EQ(hitIds(search->hits()), (QStringList{"inList", "m1", "shown", "other"}));
    EXPECT_EQ(search->hits()[0].excerpt, QStringLiteral("the café budget"));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/m1").size(), 1);

    // Fetched conversations join the list.
    const auto fetched = list->summary("m1");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->firstUserMessage, QStringLiteral("Hello there"));
    EXPECT_EQ(fetched->preview, QStringLiteral("The answer"));
    EXPECT_EQ(fetched->messageCount, 2);

    const auto matches = search->matches();
    QStringList matched;
    for (const auto &m : matches)
        matched.append(m.summary.id + ":" + m.caption.value_or("-"));
    EXPECT_EQ(matched, (QStringList{"inList:the café budget", "m1:-", "other:CAFE menu"}));

    // The agent filter leaves out conversations of other agents.
    list->setAgentFilter(QStringLiteral("agent-2"));
    EXPECT_TRUE(search->matches().isEmpty());
}

TEST_F(ConversationSearchTest, LookupsRunFourAtATimeAndWhatCannotBeFetchedIsCounted)
{
    QList<QByteArray> results;
    for (int i = 0; i < 10; ++i)
        results.append(resultJSON("s" + QByteArray::number(i)));
    server.on("GET", "/api/v1/search", ScriptedReply::json(200, resultsJSON(results)));
    server.onMatch("GET", QRegularExpression("^/api/v1/sessions/s[0-9]$"), [](const RecordedRequest &r) {
        const QByteArray id = r.path.mid(QByteArrayLiteral("/api/v1/sessions/").size());
        if (id == "s3" || id == "s8")
            return ScriptedReply::json(500, R"({"error":"boom"})").after(400ms);
        if (id == "s5")
            return ScriptedReply::json(404, R"({"error":"elsewhere"})").after(400ms);
        return ScriptedReply::json(200, searchedSessionJSON(id)).after(400ms);
    });
    search->search(QStringLiteral("report"));
    clock.advance(ConversationSearch::typingPause);
    ASSERT_TRUE(server.waitForRequests(5));
    settle(20);
    EXPECT_EQ(server.requestCount(), 5) << "the search and four lookups";
    ASSERT_TRUE(spin([this]() { return search->state().kind() == SearchKind::loaded; }));
    EXPECT_EQ(server.requestCount(), 11);
    EXPECT_EQ(search->state().gap()->count, 2);
    EXPECT_FALSE(search->state().gap()->retryAt);
    EXPECT_EQ(search->gapText(), QStringLiteral("2 more matches couldn't be loaded."));
    EXPECT_EQ(search->hits().size(), 7);

    // A conversation the platform does not know here is not asked for again.
    server.clearRequests();
    search->retry();
    clock.advance(0s);
    ASSERT_TRUE(spin([this]() { return search->state().kind() == SearchKind::loaded; }));
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/sessions/s5").isEmpty());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/s3").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/s0").size(), 0) << "already in the list";
}

TEST_F(ConversationSearchTest, ALookupThatAsksToWaitStopsNewLookupsAndTheRetryWaits)
{
    QList<QByteArray> results;
    for (int i = 0; i < 6; ++i)
        results.append(resultJSON("w" + QByteArray::number(i)));
    server.on("GET", "/api/v1/search", ScriptedReply::json(200, resultsJSON(results)));
    server.on("GET", "/api/v1/sessions/w0",
              ScriptedReply::json(429, R"({"error":"slow down"})").header("retry-after", "10"));
    server.on("GET", "/api/v1/sessions/w1",
              ScriptedReply::json(429, R"({"error":"slow down"})").header("retry-after", "30").after(100ms));
    server.onMatch("GET", QRegularExpression("^/api/v1/sessions/w[2-5]$"), [](const RecordedRequest &r) {
        return ScriptedReply::json(200, searchedSessionJSON(r.path.mid(QByteArrayLiteral("/api/v1/sessions/").size())))
            .after(100ms);
    });
    const QDateTime started = clock.wallNow();
    ASSERT_TRUE(typeAndWait(QStringLiteral("budget")));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/w4").size(), 0) << "no lookup after the first wait";
    ASSERT_EQ(search->state().kind(), SearchKind::loaded);
    const auto gap = *search->state().gap();
    EXPECT_EQ(gap.count, 4);
    EXPECT_EQ(gap.retryAt, started.addMSecs(ConversationSearch::typingPause.count()).addSecs(30));

    // The retry shows the search at once and asks when the platform allows.
    server.clearRequests();
    search->retry();
    EXPECT_EQ(search->state().kind(), SearchKind::searching);
    clock.advance(29s);
    settle();
    EXPECT_TRUE(searches().isEmpty());
    clock.advance(1s);
    ASSERT_TRUE(server.waitForRequests(1));
}

TEST_F(ConversationSearchTest, FailuresFollowTheirKind)
{
    // Every result missing and every lookup failing: the search fails.
    server.on("GET", "/api/v1/search", ScriptedReply::json(200, resultsJSON({resultJSON("x1"), resultJSON("x2")})));
    server.on("GET", "/api/v1/sessions/x1", ScriptedReply::json(500, R"({"error":"boom"})"));
    server.on("GET", "/api/v1/sessions/x2", ScriptedReply::json(500, R"({"error":"boom"})"));
    ASSERT_TRUE(typeAndWait(QStringLiteral("first")));
    ASSERT_EQ(search->state().kind(), SearchKind::failed);
    EXPECT_EQ(search->state().error()->status, 500);
    EXPECT_FALSE(search->gapText());

    // The same text again does nothing; retry asks again at once.
    server.clearRequests();
    search->search(QStringLiteral("first"));
    settle();
    EXPECT_TRUE(searches().isEmpty());
    server.on("GET", "/api/v1/sessions/x2", ScriptedReply::json(404, R"({"error":"gone"})"));
    search->retry();
    ASSERT_TRUE(spin([this]() { return search->state().kind() != SearchKind::searching; }));
    ASSERT_EQ(search->state().kind(), SearchKind::loaded);
    EXPECT_EQ(search->state().gap()->count, 1);
    EXPECT_TRUE(search->hits().isEmpty());

    // The sign-in ended during a lookup: failed, reported once.
    server.on("GET", "/api/v1/search", ScriptedReply::json(200, resultsJSON({resultJSON("e1"), resultJSON("e2")})));
    server.on("GET", "/api/v1/sessions/e1", ScriptedReply::json(401, R"({"error":"expired"})"));
    server.on("GET", "/api/v1/sessions/e2", ScriptedReply::json(200, searchedSessionJSON("e2")).after(2s));
    ASSERT_TRUE(typeAndWait(QStringLiteral("second")));
    EXPECT_EQ(search->state().kind(), SearchKind::failed);
    EXPECT_EQ(search->state().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnded, 1);

    // A key without the right to search: unavailable for good.
    server.on("GET", "/api/v1/search", ScriptedReply::json(403, R"({"error":"forbidden"})"));
    ASSERT_TRUE(typeAndWait(QStringLiteral("third")));
    EXPECT_EQ(search->state().kind(), SearchKind::unavailable);
    search->search(QStringLiteral("fourth"));
    EXPECT_EQ(search->state().kind(), SearchKind::unavailable);
}

TEST_F(ConversationSearchTest, AReplyForAnEarlierTextIsDropped)
{
    server.on("GET", "/api/v1/search", [](const RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("q")) == QStringLiteral("early"))
            return ScriptedReply::json(200, resultsJSON({resultJSON("inList")})).after(300ms);
        return ScriptedReply::json(200, resultsJSON({resultJSON("shown")}));
    });
    search->search(QStringLiteral("early"));
    clock.advance(ConversationSearch::typingPause);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(typeAndWait(QStringLiteral("later")));
    settle(60, 10ms);
    EXPECT_EQ(hitIds(search->hits()), QStringList{"shown"});
    EXPECT_EQ(search->query(), QStringLiteral("later"));
}
