#include "app/conversations/ProjectListModel.h"

#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

#include <atomic>

using velko::AppError;
using velko::LoadState;
using velko::ProjectItem;
using velko::ProjectListModel;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

QByteArray projectJSON(const QByteArray &id, const QByteArray &name, const QByteArray &archivedAt = {})
{
    return R"({"project_id":")" + id + R"(","tenant_id":"t1","name":")" + name
           + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z")"
           + (archivedAt.isEmpty() ? QByteArray() : R"(,"archived_at":")" + archivedAt + "\"") + "}";
}

QByteArray projectsJSON(const QList<QByteArray> &items, qint64 archivedCount)
{
    QByteArray joined;
    for (const QByteArray &item : items)
        joined += (joined.isEmpty() ? "" : ",") + item;
    return R"({"items":[)" + joined + R"(],"total":)" + QByteArray::number(items.size()) + R"(,"archived_count":)"
           + QByteArray::number(archivedCount) + "}";
}

QStringList projectIds(const LoadState<QList<ProjectItem>> &state)
{
    QStringList ids;
    for (const ProjectItem &item : state.carriedValue().value_or(QList<ProjectItem>()))
        ids.append(item.id);
    return ids;
}

QStringList sentRequests(const QList<RecordedRequest> &requests)
{
    QStringList out;
    for (const RecordedRequest &r : requests)
        out.append(QString::fromUtf8(r.method + " " + r.path + (r.rawQuery.isEmpty() ? "" : "?" + r.rawQuery)));
    return out;
}

class ProjectListModelTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override
    {
        projects = velko::makeModel<ProjectListModel>(makeClient());
        projects->onSessionEnded = [this]() { ++sessionEnded; };
    }
    void onTearDown() override { projects.reset(); }
    // Live projects a and b, and one archived project z.
    void serveProjects()
    {
        server.on("GET", "/api/v1/projects", [](const RecordedRequest &r) {
            if (r.queryItem(QStringLiteral("archived")))
                return ScriptedReply::json(200, projectsJSON({projectJSON("z", "Old", "2026-01-03T00:00:00Z")}, 1));
            return ScriptedReply::json(200, projectsJSON({projectJSON("a", "Alpha"), projectJSON("b", "Beta")}, 1));
        });
    }
    template <class T>
    std::optional<AppError> failureOf(vrax::Task<T> task)
    {
        return drive<AppError>(std::move(task)).error;
    }

    std::shared_ptr<ProjectListModel> projects;
    int sessionEnded = 0;
};

} // namespace

TEST_F(ProjectListModelTest, ARefreshLoadsTheArchivedListOnlyWhenThereAreArchivedProjects)
{
    serveProjects();
    projects->setChats({{QStringLiteral("a"), LoadState<ProjectListModel::Chats>::loaded({})}});
    run(projects->refresh());
    EXPECT_EQ(sentRequests(server.requests()),
              (QStringList{"GET /api/v1/projects", "GET /api/v1/projects?archived=true"}));
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"a", "b"}));
    EXPECT_EQ(projectIds(projects->archived()), QStringList{"z"});
    EXPECT_EQ(projects->archivedCount(), 1);
    EXPECT_TRUE(projects->isSettled());
    EXPECT_TRUE(projects->chats().isEmpty()) << "each project's conversations load again when shown";
    EXPECT_EQ(projects->project("z")->archivedAt, QDateTime(QDate(2026, 1, 3), QTime(0, 0), Qt::UTC));

    server.on("GET", "/api/v1/projects", ScriptedReply::json(200, projectsJSON({projectJSON("a", "Alpha")}, 0)));
    server.clearRequests();
    run(projects->refresh());
    EXPECT_EQ(sentRequests(server.requests()), QStringList{"GET /api/v1/projects"});
    EXPECT_TRUE(projects->archived().isLoaded());
    EXPECT_TRUE(projectIds(projects->archived()).isEmpty());
}

TEST_F(ProjectListModelTest, ARefusedListMakesProjectsUnavailableAndAFailureKeepsTheEarlierList)
{
    serveProjects();
    run(projects->refresh());
    for (const int status : {403, 404}) {
        server.on("GET", "/api/v1/projects", ScriptedReply::json(status, R"({"error":"no"})"));
        run(projects->refresh());
        EXPECT_TRUE(projects->isUnavailable());
        EXPECT_TRUE(projects->live().isLoaded());
        EXPECT_TRUE(projectIds(projects->live()).isEmpty());
        EXPECT_TRUE(projectIds(projects->archived()).isEmpty());
        EXPECT_EQ(projects->archivedCount(), 1) << "the count stays";
        EXPECT_TRUE(projects->isSettled());
    }
    serveProjects();
    run(projects->refresh());
    EXPECT_FALSE(projects->isUnavailable());

    server.on("GET", "/api/v1/projects", ScriptedReply::json(500, R"({"error":"boom"})"));
    run(projects->refresh());
    ASSERT_TRUE(projects->live().isFailed());
    EXPECT_EQ(projects->live().error()->status, 500);
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"a", "b"}));
    EXPECT_EQ(projects->knownProjectIds(), (QSet<QString>{"a", "b", "z"}));
    EXPECT_FALSE(projects->isSettled());

    server.on("GET", "/api/v1/projects", ScriptedReply::json(401, R"({"error":"expired"})"));
    run(projects->refresh());
    EXPECT_EQ(sessionEnded, 1);
}

TEST_F(ProjectListModelTest, ALaterRefreshWinsOverAnEarlierOne)
{
    std::atomic<int> calls{0};
    server.on("GET", "/api/v1/projects", [&calls](const RecordedRequest &) {
        if (++calls == 1)
            return ScriptedReply::json(200, projectsJSON({projectJSON("old", "Old")}, 0)).after(300ms);
        return ScriptedReply::json(200, projectsJSON({projectJSON("new", "New")}, 0));
    });
    auto earlier = vrax::spawn(projects->refresh());
    ASSERT_TRUE(server.waitForRequests(1));
    run(projects->refresh());
    ASSERT_TRUE(spin([&earlier]() { return earlier.isDone(); }));
    EXPECT_EQ(projectIds(projects->live()), QStringList{"new"});

    // Cancelled before anything was loaded: back to idle.
    auto fresh = velko::makeModel<ProjectListModel>(makeClient());
    server.on("GET", "/api/v1/projects", ScriptedReply::json(200, projectsJSON({}, 0)).after(2s));
    drive(fresh->refresh(), [](vrax::TaskHandle<void> &handle) { handle.cancel(); });
    EXPECT_TRUE(fresh->live().isIdle());
}

TEST_F(ProjectListModelTest, CreateAndRenameSendTrimmedNamesAndEditTheListsInPlace)
{
    server.on("POST", "/api/v1/projects", ScriptedReply::json(201, projectJSON("n", "New")));
    server.on("PATCH", "/api/v1/projects/b", ScriptedReply::json(200, projectJSON("b", "Better")));
    serveProjects();

    // Nothing loaded yet: the create starts a refresh instead of inserting the item.
    ASSERT_FALSE(failureOf(projects->create(QStringLiteral("  New \n"))));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/projects").first().body, R"({"name":"New"})");
    ASSERT_TRUE(spin([this]() { return projects->isSettled(); }));
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"a", "b"}));

    ASSERT_FALSE(failureOf(projects->create(QStringLiteral("New"))));
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"n", "a", "b"}));
    EXPECT_TRUE(projects->chats(QStringLiteral("n")).isLoaded()) << "a new project has no conversations to load";
    ASSERT_FALSE(failureOf(projects->rename(QStringLiteral("b"), QStringLiteral(" Better "))));
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/projects/b").first().body, R"({"name":"Better"})");
    EXPECT_EQ(projects->project("b")->name, QStringLiteral("Better"));
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"n", "a", "b"}));

    // Blank names do nothing at all.
    const qsizetype before = server.requestCount();
    ASSERT_FALSE(failureOf(projects->create(QStringLiteral(" \n "))));
    ASSERT_FALSE(failureOf(projects->rename(QStringLiteral("b"), QStringLiteral("  "))));
    EXPECT_EQ(server.requestCount(), before);

    server.on("POST", "/api/v1/projects", ScriptedReply::json(422, R"({"error":"bad name"})"));
    const auto failure = failureOf(projects->create(QStringLiteral("Bad")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"n", "a", "b"}));
}

TEST_F(ProjectListModelTest, ArchivingMovesTheProjectBetweenTheListsAndCountsIt)
{
    serveProjects();
    run(projects->refresh());
    server.on("PATCH", "/api/v1/projects/a",
              {ScriptedReply::json(200, projectJSON("a", "Alpha", "2026-02-01T00:00:00Z")),
               ScriptedReply::json(200, projectJSON("a", "Alpha"))});
    ASSERT_FALSE(failureOf(projects->setArchived(QStringLiteral("a"), true)));
    EXPECT_EQ(projectIds(projects->live()), QStringList{"b"});
    EXPECT_EQ(projectIds(projects->archived()), (QStringList{"a", "z"}));
    EXPECT_EQ(projects->archivedCount(), 2);
    const auto archiving = server.requestsTo("PATCH", "/api/v1/projects/a").first();
    EXPECT_TRUE(archiving.body.startsWith(R"({"archived_at":"2026-)")) << archiving.body.constData();
    EXPECT_TRUE(archiving.header("idempotency-key"));

    ASSERT_FALSE(failureOf(projects->setArchived(QStringLiteral("a"), false)));
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/projects/a").last().body, R"({"archived_at":null})");
    EXPECT_EQ(projectIds(projects->live()), (QStringList{"a", "b"}));
    EXPECT_EQ(projects->archivedCount(), 1);
    EXPECT_NE(server.requestsTo("PATCH", "/api/v1/projects/a").first().header("idempotency-key"),
              server.requestsTo("PATCH", "/api/v1/projects/a").last().header("idempotency-key"));

    // A reply that is no project fails with its status, and changes nothing.
    server.on("PATCH", "/api/v1/projects/b", ScriptedReply::json(200, R"({"ok":true})"));
    const auto failure = failureOf(projects->setArchived(QStringLiteral("b"), true));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(failure->status, 200);
    EXPECT_EQ(projects->archivedCount(), 1);

    // Unarchiving never counts below zero; archiving into an archive never loaded only counts.
    auto fresh = velko::makeModel<ProjectListModel>(makeClient());
    ASSERT_FALSE(failureOf(fresh->setArchived(QStringLiteral("a"), true)));
    EXPECT_EQ(fresh->archivedCount(), 1);
    EXPECT_TRUE(fresh->archived().isIdle());
    server.on("PATCH", "/api/v1/projects/a", ScriptedReply::json(200, projectJSON("a", "Alpha")));
    ASSERT_FALSE(failureOf(fresh->setArchived(QStringLiteral("a"), false)));
    ASSERT_FALSE(failureOf(fresh->setArchived(QStringLiteral("a"), false)));
    EXPECT_EQ(fresh->archivedCount(), 0);
}

TEST_F(ProjectListModelTest, DeletingRemovesTheProjectAlsoWhenThePlatformHasNoneAndLoadsItsConversations)
{
    serveProjects();
    run(projects->refresh());
    server.on("GET", "/api/v1/projects/a",
              ScriptedReply::json(200, projectJSON("a", "Alpha").chopped(1)
                                           + R"(,"sessions":[{"session_id":"s1",)"
                                             R"("agent_id":"x","title":"T"}],)"
                                             R"("session_count":1,"access":"edit"})"));
    run(projects->loadChats(QStringLiteral("a")));
    ASSERT_TRUE(projects->chats(QStringLiteral("a")).isLoaded());
    EXPECT_EQ(projects->chats(QStringLiteral("a")).loadedValue()->first().sessionId, QStringLiteral("s1"));

    server.on("DELETE", "/api/v1/projects/z", ScriptedReply::json(404, R"({"error":"gone"})"));
    server.on("DELETE", "/api/v1/projects/a", ScriptedReply::empty(204));
    server.on("DELETE", "/api/v1/projects/b", ScriptedReply::json(500, R"({"error":"boom"})"));
    ASSERT_FALSE(failureOf(projects->delete_(QStringLiteral("z"))));
    EXPECT_EQ(projects->archivedCount(), 0);
    ASSERT_FALSE(failureOf(projects->delete_(QStringLiteral("a"))));
    EXPECT_FALSE(projects->chats().contains("a"));
    EXPECT_TRUE(failureOf(projects->delete_(QStringLiteral("b"))));
    EXPECT_EQ(projectIds(projects->live()), QStringList{"b"});
    EXPECT_TRUE(projectIds(projects->archived()).isEmpty());
}

TEST(ProjectItem, AllFourFieldsDecideEquality)
{
    const ProjectItem a{QStringLiteral("p"), QStringLiteral("P"), std::nullopt,
                        QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)};
    ProjectItem b = a;
    b.updatedAt = a.updatedAt->addSecs(1);
    EXPECT_NE(a, b);
    EXPECT_EQ((QSet<ProjectItem>{a, b}).size(), 2);
    EXPECT_EQ(qHash(a), qHash(ProjectItem(a)));
}
