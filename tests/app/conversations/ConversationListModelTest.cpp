#include "app/conversations/ConversationListModel.h"

#include "tests/app/conversations/ConversationListTesting.h"
#include "tests/support/app/ModelClientTest.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>

using velko::AppError;
using velko::ConversationListModel;
using velko::ConversationSummary;
using velko::PageLoadState;
using velko::SectionLoadState;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using velko::test::sessionItemJSON;
using velko::test::sessionItems;
using velko::test::sessionListing;
using velko::test::sessionPageJSON;
using namespace std::chrono_literals;

namespace {

QStringList queries(const QList<RecordedRequest> &requests)
{
    QStringList out;
    for (const RecordedRequest &r : requests)
        out.append(QString::fromUtf8(r.method + " " + r.path + "?" + r.rawQuery));
    return out;
}

QStringList listIds(const QList<ConversationSummary> &rows)
{
    QStringList ids;
    for (const ConversationSummary &s : rows)
        ids.append(s.id);
    return ids;
}

QStringList numbered(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(prefix + QString::number(i));
    return ids;
}

class ConversationListModelTest : public velko::test::ModelClientTest
{
protected:
    void onTearDown() override
    {
        if (list)
            list->cancelCrawl();
        list.reset();
    }
    std::shared_ptr<ConversationListModel> make()
    {
        list = velko::makeModel<ConversationListModel>(makeClient());
        return list;
    }
    // Reloads and waits for the crawl to stop.
    void reloadAndCrawl()
    {
        run(list->reload());
        ASSERT_TRUE(spin([this]() {
            return list->pageState().kind() != PageLoadState::Kind::loading
                   && (!list->hasMore() || list->pageState().kind() == PageLoadState::Kind::failed);
        }));
        settle();
    }
    QList<RecordedRequest> listRequests() const { return server.requestsTo("GET", "/api/v1/sessions"); }

    std::shared_ptr<ConversationListModel> list;
};

} // namespace

TEST_F(ConversationListModelTest, AReloadLoadsThePinnedSectionBesideTheFirstPageAndCrawlsTheRest)
{
    server.on("GET", "/api/v1/sessions",
              sessionListing(sessionItems("m", 70), {sessionItemJSON("pin", R"(,"pinned":true)")},
                             sessionItems("old", 3, R"(,"archived":true)")));
    make();
    reloadAndCrawl();

    const QStringList sent = queries(listRequests());
    ASSERT_EQ(sent.size(), 4) << sent.join('\n').toStdString();
    // The first page and the pinned section go out together; the crawl follows page after page.
    EXPECT_EQ(QSet<QString>(sent.begin(), sent.begin() + 2),
              (QSet<QString>{"GET /api/v1/sessions?limit=30", "GET /api/v1/sessions?limit=100&pinned=true"}));
    EXPECT_EQ(sent.mid(2),
              (QStringList{"GET /api/v1/sessions?limit=30&cursor=m-30", "GET /api/v1/sessions?limit=30&cursor=m-60"}));
    EXPECT_TRUE(list->state().isLoaded());
    EXPECT_TRUE(list->isComplete());
    EXPECT_FALSE(list->hasMore());
    EXPECT_EQ(list->conversations().size(), 71);
    ASSERT_TRUE(list->summary("pin"));
    EXPECT_TRUE(list->summary("pin")->isPinned);
    EXPECT_EQ(list->archiveState(), SectionLoadState::notLoaded()); // not asked for: not loaded

    // The archive loads in pages of 50 once a view asks; from then on every reload refreshes it.
    server.clearRequests();
    run(list->loadArchive());
    EXPECT_EQ(queries(listRequests()), QStringList{"GET /api/v1/sessions?limit=50&archived=true"});
    EXPECT_TRUE(list->isArchiveComplete());
    EXPECT_EQ(listIds(list->archivedConversations()).size(), 3);
    server.clearRequests();
    reloadAndCrawl();
    ASSERT_TRUE(spin([this]() { return listRequests().size() == 5; }));
    settle();
    const QStringList again = queries(listRequests());
    EXPECT_EQ(again.size(), 5);
    EXPECT_EQ(again.count("GET /api/v1/sessions?limit=50&archived=true"), 1);
    EXPECT_EQ(list->conversations().size(), 74);
}

TEST_F(ConversationListModelTest, ACompletePassDropsOnlyWhatNoOtherSourceHolds)
{
    server.on("GET", "/api/v1/sessions",
              sessionListing({sessionItemJSON("a"), sessionItemJSON("b"), sessionItemJSON("both", R"(,"pinned":true)")},
                             {sessionItemJSON("both", R"(,"pinned":true)")}));
    make();
    reloadAndCrawl();
    ConversationSummary local;
    local.id = "new";
    list->upsert(local);
    EXPECT_EQ(list->conversations().first().id, "new"); // a conversation the client made goes first

    // The platform no longer lists "b" nor "both" in the main list, nor "new" at all.
    server.on("GET", "/api/v1/sessions",
              sessionListing({sessionItemJSON("a")}, {sessionItemJSON("both", R"(,"pinned":true)")}));
    reloadAndCrawl();
    EXPECT_EQ(QSet<QString>(list->conversationIds()), (QSet<QString>{"a", "both", "new"}));

    // Once a page has returned "new", a later complete pass that misses it drops it.
    server.on("GET", "/api/v1/sessions", sessionListing({sessionItemJSON("a"), sessionItemJSON("new")}));
    reloadAndCrawl();
    EXPECT_EQ(list->conversationIds(), (QSet<QString>{"a", "new"}));
    server.on("GET", "/api/v1/sessions", sessionListing({sessionItemJSON("a")}));
    reloadAndCrawl();
    EXPECT_EQ(list->conversationIds(), QSet<QString>{"a"});

    // An empty complete first page leaves only what other sources hold.
    list->upsert(local);
    server.on("GET", "/api/v1/sessions", sessionListing({}));
    reloadAndCrawl();
    EXPECT_EQ(list->conversationIds(), QSet<QString>{"new"});
    EXPECT_TRUE(list->state().isLoaded());
}

TEST_F(ConversationListModelTest, ThePinnedSectionStopsAfterTenRequestsAndAFailedPageMergesNothing)
{
    server.on("GET", "/api/v1/sessions", sessionListing({}, sessionItems("p", 1050, R"(,"pinned":true)")));
    make();
    reloadAndCrawl();
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions").size(), 11);
    EXPECT_EQ(list->pinnedConversations().size(), 1000);
    EXPECT_EQ(list->pinnedState(), PageLoadState::idle());

    // The third request fails: nothing of the first two pages is merged.
    std::atomic<int> pinnedCalls{0};
    server.on("GET", "/api/v1/sessions", [&pinnedCalls](const RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("pinned")) && ++pinnedCalls == 3)
            return ScriptedReply::json(500, R"({"error":"boom"})");
        return sessionListing({}, sessionItems("q", 300, R"(,"pinned":true)"))(r);
    });
    reloadAndCrawl();
    ASSERT_TRUE(spin([this]() { return list->pinnedState().kind() == PageLoadState::Kind::failed; }));
    EXPECT_EQ(list->pinnedState().error()->status, 500);
    EXPECT_EQ(list->pinnedConversations().size(), 1000); // the earlier section stays as it was
    EXPECT_FALSE(list->summary("q0"));
}

TEST_F(ConversationListModelTest, AFailedPageStopsTheCrawlAndTheNextTryAsksForTheSamePage)
{
    std::atomic<bool> failSecond{true};
    server.on("GET", "/api/v1/sessions", [&failSecond](const RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("cursor")) == QStringLiteral("m-30") && failSecond)
            return ScriptedReply::json(503, R"({"error":"later"})");
        return sessionListing(sessionItems("m", 65))(r);
    });
    make();
    reloadAndCrawl();
    ASSERT_EQ(list->pageState().kind(), PageLoadState::Kind::failed);
    EXPECT_TRUE(list->hasMore());
    EXPECT_FALSE(list->isComplete());
    EXPECT_EQ(list->conversations().size(), 30);
    EXPECT_EQ(listRequests().size(), 3); // first page, pinned, the failed page: no retry on its own

    failSecond = false;
    server.clearRequests();
    run(list->loadRemainingPages());
    EXPECT_EQ(queries(listRequests()),
              (QStringList{"GET /api/v1/sessions?limit=30&cursor=m-30", "GET /api/v1/sessions?limit=30&cursor=m-60"}));
    EXPECT_EQ(list->conversations().size(), 65);
    EXPECT_TRUE(list->isComplete());
    EXPECT_EQ(list->pageState(), PageLoadState::idle());
}

TEST_F(ConversationListModelTest, APageThatReturnsItsOwnCursorOrNoCursorEndsThePaging)
{
    server.on("GET", "/api/v1/sessions", [](const RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("pinned")))
            return ScriptedReply::json(200, R"({"items":[],"has_more":false})");
        if (!r.queryItem(QStringLiteral("cursor")))
            return ScriptedReply::json(200,
                                       sessionPageJSON({sessionItemJSON("a")}, R"(,"cursor":"c1","has_more":true)"));
        return ScriptedReply::json(200, sessionPageJSON({sessionItemJSON("b")}, R"(,"cursor":"c1","has_more":true)"));
    });
    make();
    reloadAndCrawl();
    EXPECT_FALSE(list->hasMore());
    EXPECT_TRUE(list->isComplete());
    EXPECT_EQ(listRequests().size(), 3);

    // More pages without a cursor: the next page is not asked for.
    server.on("GET", "/api/v1/sessions",
              ScriptedReply::json(200, sessionPageJSON({sessionItemJSON("a")}, R"(,"has_more":true)")));
    server.clearRequests();
    reloadAndCrawl();
    EXPECT_FALSE(list->hasMore());
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(ConversationListModelTest, AFailedFirstPageKeepsTheListUnderItsError)
{
    server.on("GET", "/api/v1/sessions", sessionListing({sessionItemJSON("a")}));
    make();
    int sessionEnded = 0;
    list->onSessionEnded = [&sessionEnded]() { ++sessionEnded; };
    reloadAndCrawl();

    server.on("GET", "/api/v1/sessions", ScriptedReply::json(500, R"({"error":"boom"})"));
    server.clearRequests();
    run(list->reload());
    ASSERT_TRUE(list->state().isFailed());
    EXPECT_EQ(list->state().error()->status, 500);
    EXPECT_TRUE(list->summary("a"));
    EXPECT_EQ(listIds(list->recentConversations()), QStringList{"a"});
    settle();
    EXPECT_EQ(listRequests().size(), 2) << "no crawl after a failed first page";
    EXPECT_EQ(sessionEnded, 0);

    server.on("GET", "/api/v1/sessions", ScriptedReply::json(401, R"({"error":"expired"})"));
    run(list->reload());
    EXPECT_EQ(list->state().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnded, 2) << "the first page and the pinned section each report it";

    // A cancelled first page puts the list back without an error.
    server.on("GET", "/api/v1/sessions", ScriptedReply::json(200, R"({"items":[],"has_more":false})").after(2s));
    auto outcome = drive(list->reload(), [](vrax::TaskHandle<void> &handle) { handle.cancel(); });
    EXPECT_TRUE(list->state().isLoaded());
    EXPECT_TRUE(list->summary("a"));
}

TEST_F(ConversationListModelTest, AReplyOfAnEarlierReloadChangesNothing)
{
    std::atomic<int> firstPages{0};
    server.on("GET", "/api/v1/sessions", [&firstPages](const RecordedRequest &r) {
        if (!r.queryItem(QStringLiteral("pinned")) && ++firstPages == 1) {
            ScriptedReply slow = ScriptedReply::json(
                200, sessionPageJSON({sessionItemJSON("stale")}, R"(,"cursor":"m-1","has_more":true)"));
            slow.delay = 300ms;
            return slow;
        }
        return sessionListing({sessionItemJSON("fresh")})(r);
    });
    make();
    auto earlier = vrax::spawn(list->reload());
    ASSERT_TRUE(spin([this]() { return listRequests().size() == 2; }));
    run(list->reload());
    ASSERT_TRUE(spin([&earlier]() { return earlier.isDone(); }));
    settle();
    EXPECT_EQ(list->conversationIds(), QSet<QString>{"fresh"});
    EXPECT_FALSE(list->hasMore());
    EXPECT_EQ(listRequests().size(), 4) << "the earlier load starts no crawl";
}
