#include "app/agents/HireCatalog.h"

#include "tests/app/agents/AgentsTestSupport.h"

using velko::AppError;
using velko::HireCatalog;
using velko::test::HeldReply;
using velko::test::ScriptedReply;

namespace {

class HireCatalogTest : public velko::test::AgentsTest
{
protected:
    std::shared_ptr<HireCatalog> catalog = velko::makeModel<HireCatalog>(makeClient());
    const QByteArray twoEntries = R"({"items":[{"id":"claude","name":"Claude Code"},{"id":"codex","name":"Codex"}]})";
};

TEST_F(HireCatalogTest, LoadsTheCatalogInThePersonsLanguageOnceAtATime)
{
    HeldReply held(ScriptedReply::json(200, twoEntries));
    server.on("GET", "/api/v1/hire/catalog", held.handler());
    auto first = vrax::spawn(catalog->load());
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(catalog->entries().isLoading());
    auto second = vrax::spawn(catalog->load());
    EXPECT_TRUE(second.isDone()) << "a second load returns at once";
    held.release();
    ASSERT_TRUE(spin([&] { return first.isDone(); }));

    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().queryItem(QStringLiteral("locale")), velko::hireLocale());
    ASSERT_TRUE(catalog->entries().loadedValue());
    EXPECT_EQ(catalog->entries().loadedValue()->size(), 2);
    EXPECT_TRUE(catalog->hasEntries());
}

TEST_F(HireCatalogTest, FailuresKeepTheListAndANotFoundReadsAsAnEmptyCatalog)
{
    int sessionEnds = 0;
    catalog->setOnSessionEnded([&] { ++sessionEnds; });
    server.on("GET", "/api/v1/hire/catalog",
              {ScriptedReply::json(200, twoEntries), ScriptedReply::empty(200),
               ScriptedReply::json(401, R"({"error":"unauthorized"})"), ScriptedReply::json(404, R"({"error":"x"})")});
    ASSERT_TRUE(complete(catalog->load()));

    ASSERT_TRUE(complete(catalog->load())); // an empty body
    ASSERT_TRUE(catalog->entries().isFailed());
    EXPECT_EQ(catalog->entries().error()->kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(catalog->entries().carriedValue()->size(), 2) << "the earlier list stays under the error";
    EXPECT_TRUE(catalog->hasEntries());

    ASSERT_TRUE(complete(catalog->load()));
    EXPECT_EQ(catalog->entries().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnds, 1);

    ASSERT_TRUE(complete(catalog->load()));
    ASSERT_TRUE(catalog->entries().loadedValue());
    EXPECT_TRUE(catalog->entries().loadedValue()->isEmpty());
    EXPECT_FALSE(catalog->hasEntries());
}

TEST_F(HireCatalogTest, TheMenuActionIsOfferedToAllButViewersOnceTheCatalogHoldsAnEntry)
{
    int opened = 0;
    const auto open = [&opened] { ++opened; };
    using velko::WorkspaceRole;
    EXPECT_FALSE(velko::hireAgentMenuAction(WorkspaceRole::owner(), *catalog, QStringLiteral("w1"), open))
        << "an idle catalog offers nothing";
    server.on("GET", "/api/v1/hire/catalog", ScriptedReply::json(200, twoEntries));
    ASSERT_TRUE(complete(catalog->load()));
    EXPECT_FALSE(velko::hireAgentMenuAction(WorkspaceRole::viewer(), *catalog, QStringLiteral("w1"), open));
    for (const WorkspaceRole &role : {WorkspaceRole::developer(), WorkspaceRole::admin(), WorkspaceRole::owner(),
                                      WorkspaceRole::other(QStringLiteral("auditor"))}) {
        const auto action = velko::hireAgentMenuAction(role, *catalog, QStringLiteral("w1"), open);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->companyId, QStringLiteral("w1"));
        action->open();
    }
    EXPECT_EQ(opened, 4);
}

} // namespace
