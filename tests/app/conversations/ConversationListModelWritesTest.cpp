#include "app/conversations/ConversationListModel.h"

#include "tests/app/conversations/ConversationListTesting.h"
#include "tests/support/app/ModelClientTest.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>

using velko::AppError;
using velko::ConversationListModel;
using velko::ConversationSummary;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

const QDateTime writeTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);

ConversationSummary writeListed(const QString &id)
{
    ConversationSummary s;
    s.id = id;
    s.title = QStringLiteral("Old title");
    s.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return s;
}

class ConversationListWritesTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override
    {
        list = velko::makeModel<ConversationListModel>(makeClient());
        list->setConversations({writeListed("a"), writeListed("b"), writeListed("c")});
        list->onOwnWrite = [this](const ConversationSummary &before, const QDateTime &at) {
            ownWrites.append({before, at});
        };
        list->onSessionEnded = [this]() { ++sessionEnded; };
    }
    void onTearDown() override { list.reset(); }

    template <class T>
    std::optional<AppError> failureOf(vrax::Task<T> task)
    {
        return drive<AppError>(std::move(task)).error;
    }
    QList<RecordedRequest> puts() const { return server.requestsTo("PUT", "/api/v1/sessions/a"); }

    std::shared_ptr<ConversationListModel> list;
    QList<std::pair<ConversationSummary, QDateTime>> ownWrites;
    int sessionEnded = 0;
};

const QByteArray stampedReply = R"({"session_id":"a","tenant_id":"t","agent_id":"x","status":"active",)"
                                R"("updated_at":"2026-02-03T04:05:06Z"})";

} // namespace

TEST_F(ConversationListWritesTest, TitlesAreTrimmedAndTheOwnWriteIsReportedWithTheConversationAsItWas)
{
    server.on("PUT", "/api/v1/sessions/a", ScriptedReply::json(200, stampedReply));
    ASSERT_FALSE(failureOf(list->rename("a", "  New name \n")));
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(puts()[0].body, R"({"metadata":{"title":"New name"}})");
    EXPECT_EQ(list->summary("a")->title, QStringLiteral("New name"));
    ASSERT_EQ(ownWrites.size(), 1);
    EXPECT_EQ(ownWrites[0].first.title, QStringLiteral("Old title"));
    EXPECT_EQ(ownWrites[0].second, writeTime);

    // A blank title sends nothing; setTitle with none or a blank one sends null.
    ASSERT_FALSE(failureOf(list->rename("a", " \n ")));
    EXPECT_EQ(puts().size(), 1);
    ASSERT_FALSE(failureOf(list->setTitle("a", QStringLiteral("  "))));
    ASSERT_FALSE(failureOf(list->setTitle("a", std::nullopt)));
    ASSERT_EQ(puts().size(), 3);
    EXPECT_EQ(puts()[1].body, R"({"metadata":{"title":null}})");
    EXPECT_EQ(puts()[2].body, R"({"metadata":{"title":null}})");
    EXPECT_FALSE(list->summary("a")->title);

    // A write whose conversation left the list meanwhile succeeds and changes nothing here.
    server.on("PUT", "/api/v1/sessions/gone", ScriptedReply::json(200, stampedReply));
    ASSERT_FALSE(failureOf(list->rename("gone", "Name")));
    EXPECT_EQ(ownWrites.size(), 3);
}

TEST_F(ConversationListWritesTest, PinAndArchiveWritesCarryTheirOwnKeysAndSetTheirTimes)
{
    server.on("PUT", "/api/v1/sessions/a",
              {ScriptedReply::json(200, stampedReply), ScriptedReply::json(200, "{}"),
               ScriptedReply::text(200, "not json"), ScriptedReply::json(200, R"({"updated_at":"soon"})")});
    ASSERT_FALSE(failureOf(list->setPinned("a", true)));
    const QDateTime pinnedAt = *list->summary("a")->pinnedAt;
    clock.advance(60s);
    ASSERT_FALSE(failureOf(list->setPinned("a", true))); // already pinned: the time stays
    EXPECT_EQ(list->summary("a")->pinnedAt, pinnedAt);
    ASSERT_FALSE(failureOf(list->setArchived({"a"}, true)));
    const QDateTime archivedAt = *list->summary("a")->archivedAt;
    clock.advance(60s);
    ASSERT_FALSE(failureOf(list->setArchived({"a"}, true))); // archived again: the time moves
    EXPECT_EQ(list->summary("a")->archivedAt, archivedAt.addSecs(60));

    const auto sent = puts();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].body, R"({"pinned":true})");
    EXPECT_EQ(sent[2].body, R"({"archived":true})");
    QSet<QByteArray> keys;
    for (const RecordedRequest &r : sent) {
        const auto key = r.header("idempotency-key");
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 36);
        EXPECT_EQ(*key, key->toUpper());
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 4);
    // Only the reply with a readable update time reports an own write.
    ASSERT_EQ(ownWrites.size(), 1);
    EXPECT_FALSE(ownWrites[0].first.isPinned);

    server.on("PUT", "/api/v1/sessions/a", ScriptedReply::json(200, "{}"));
    ASSERT_FALSE(failureOf(list->setPinned("a", false)));
    ASSERT_FALSE(failureOf(list->setArchived({"a"}, false)));
    EXPECT_FALSE(list->summary("a")->pinnedAt);
    EXPECT_FALSE(list->summary("a")->archivedAt);
    EXPECT_FALSE(list->summary("a")->isArchived);
}

TEST_F(ConversationListWritesTest, ABatchStopsAtTheFirstFailureKeepingWhatWasDone)
{
    server.on("PUT", "/api/v1/sessions/a", ScriptedReply::json(200, "{}"));
    server.on("PUT", "/api/v1/sessions/b", ScriptedReply::json(500, R"({"error":"boom"})"));
    server.on("PUT", "/api/v1/sessions/c", ScriptedReply::json(200, "{}"));
    const auto failure = failureOf(list->setArchived({"a", "b", "c"}, true));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 500);
    EXPECT_TRUE(list->summary("a")->isArchived);
    EXPECT_FALSE(list->summary("b")->isArchived);
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/sessions/c").isEmpty());

    ASSERT_FALSE(failureOf(list->move({}, QStringLiteral("p1"))));
    ASSERT_FALSE(failureOf(list->move({"a"}, QStringLiteral("p 1"))));
    EXPECT_EQ(puts().last().body, R"({"metadata":{"project_id":"p 1"}})");
    EXPECT_EQ(list->summary("a")->projectId, QStringLiteral("p 1"));
    ASSERT_FALSE(failureOf(list->move({"a"}, std::nullopt)));
    EXPECT_EQ(puts().last().body, R"({"metadata":{"project_id":null}})");
    EXPECT_FALSE(list->summary("a")->projectId);

    // A write that fails because the sign-in ended reports it once and still throws.
    server.on("PUT", "/api/v1/sessions/a", ScriptedReply::json(401, R"({"error":"expired"})"));
    const auto ended = failureOf(list->setPinned("a", true));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_FALSE(list->summary("a")->isPinned);
}

TEST_F(ConversationListWritesTest, DeletingOneCountsAConversationThePlatformLacksAsDeleted)
{
    server.on("DELETE", "/api/v1/sessions/a", ScriptedReply::empty(204));
    server.on("DELETE", "/api/v1/sessions/b", ScriptedReply::json(404, R"({"error":"not found"})"));
    server.on("DELETE", "/api/v1/sessions/c", ScriptedReply::json(500, R"({"error":"boom"})"));
    ASSERT_FALSE(failureOf(list->delete_(QStringLiteral("a"))));
    ASSERT_FALSE(failureOf(list->delete_(QStringLiteral("b"))));
    EXPECT_TRUE(failureOf(list->delete_(QStringLiteral("c"))));
    EXPECT_EQ(list->conversationIds(), QSet<QString>{"c"});
    EXPECT_TRUE(ownWrites.isEmpty());
}

// Conversations the platform reports it could not delete stay listed (and
// are handed back), so nothing the client holds for them is cleaned up.
TEST_F(ConversationListWritesTest, BulkDeletionRemovesOnlyWhatThePlatformDeleted)
{
    QList<ConversationSummary> many;
    QList<QString> ids;
    for (int i = 0; i < 450; ++i) {
        ids.append(QStringLiteral("s%1").arg(i));
        many.append(writeListed(ids.last()));
    }
    list->setConversations(many);
    std::atomic<int> calls{0};
    server.on("POST", "/api/v1/sessions/bulk-delete", [&calls](const RecordedRequest &) {
        if (++calls == 1)
            return ScriptedReply::json(200, R"({"deleted":198,"failed":["s3","s7","elsewhere"]})");
        return ScriptedReply::json(500, R"({"error":"boom"})");
    });
    auto outcome = drive<AppError>(list->delete_(ids));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->status, 500);
    const auto sent = server.requestsTo("POST", "/api/v1/sessions/bulk-delete");
    ASSERT_EQ(sent.size(), 2) << "the batch after the failed one is not sent";
    EXPECT_TRUE(sent[0].body.startsWith(R"({"session_ids":["s0","s1",)"));
    EXPECT_TRUE(sent[0].body.endsWith(R"("s199"]})"));
    EXPECT_TRUE(sent[1].body.startsWith(R"({"session_ids":["s200",)"));
    EXPECT_EQ(list->conversations().size(), 252); // 250 not sent or failed, and the two refused
    EXPECT_TRUE(list->summary("s3"));
    EXPECT_TRUE(list->summary("s7"));
    EXPECT_FALSE(list->summary("s0"));

    server.on("POST", "/api/v1/sessions/bulk-delete", ScriptedReply::json(200, R"({"deleted":1,"failed":["s3"]})"));
    server.clearRequests();
    const auto refused = run(list->delete_(QList<QString>{"s3", "s7"}));
    EXPECT_EQ(refused, QList<QString>{"s3"});
    EXPECT_TRUE(list->summary("s3"));
    EXPECT_FALSE(list->summary("s7"));
    EXPECT_TRUE(run(list->delete_(QList<QString>{})).isEmpty());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/sessions/bulk-delete").size(), 1);
}
