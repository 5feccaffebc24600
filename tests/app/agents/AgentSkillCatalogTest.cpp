#include "app/agents/AgentSkillCatalog.h"

#include "tests/app/agents/AgentsTestSupport.h"

using velko::AgentCatalogSkill;
using velko::AgentSkillCatalog;
using velko::AppError;
using velko::PageLoadState;
using velko::test::HeldReply;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

QByteArray hit(const QByteArray &name, const QByteArray &version = "1.0.0")
{
    return R"({"scope":"acme","name":")" + name + R"(","version":")" + version + R"(","description":"About )" + name
           + R"("})";
}

QStringList listed(const AgentSkillCatalog &catalog)
{
    QStringList out;
    for (const AgentCatalogSkill &s : catalog.items().carriedValue().value_or(QList<AgentCatalogSkill>()))
        out.append(s.name + QStringLiteral("@") + s.version);
    return out;
}

class AgentSkillCatalogTest : public velko::test::AgentsTest
{
protected:
    void onTearDown() override { catalog->close(); }

    std::shared_ptr<AgentSkillCatalog> catalog =
        velko::makeModel<AgentSkillCatalog>(makeClient(), [this] { return contextHolds; });
    bool contextHolds = true;
};

TEST_F(AgentSkillCatalogTest, ABurstOfKeystrokesSendsOneSearchAfterAQuarterSecond)
{
    server.on("GET", "/api/v1/registry/search", ScriptedReply::json(200, "{\"hits\":[" + hit("pdf") + "]}"));
    catalog->search(QStringLiteral("p"));
    clock.advance(100ms);
    catalog->search(QStringLiteral("pd"));
    clock.advance(100ms);
    catalog->search(QStringLiteral(" pdf "));
    clock.advance(240ms);
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    clock.advance(10ms);
    ASSERT_TRUE(spin([&] { return catalog->items().isLoaded(); }));
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.query, (QList<std::pair<QString, QString>>{{"limit", "30"}, {"q", "pdf"}}));
    EXPECT_EQ(listed(*catalog), QStringList{"pdf@1.0.0"});

    // White space only is the empty search: sent at once, without "q".
    catalog->search(QStringLiteral("   "));
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_FALSE(server.requests().last().queryItem(QStringLiteral("q")));
}

TEST_F(AgentSkillCatalogTest, PagesFollowTheCursorMergeBySkillAndStopOnARepeatedCursor)
{
    server.on("GET", "/api/v1/registry/search", [](const RecordedRequest &r) {
        const auto cursor = r.queryItem(QStringLiteral("cursor"));
        if (!cursor)
            return ScriptedReply::json(200, "{\"hits\":[" + hit("a") + "," + hit("b") + R"(],"next_cursor":"c2"})");
        if (*cursor == u"c2")
            return ScriptedReply::json(500, R"({"error":"x"})");
        return ScriptedReply::json(200, "{}");
    });
    catalog->search(QString());
    ASSERT_TRUE(spin([&] { return catalog->items().isLoaded(); }));
    EXPECT_TRUE(catalog->hasMore());

    catalog->loadMore();
    ASSERT_TRUE(spin([&] { return catalog->pageState().kind() == PageLoadState::Kind::failed; }));
    EXPECT_EQ(listed(*catalog), (QStringList{"a@1.0.0", "b@1.0.0"})) << "the list stays under a failed page";
    EXPECT_TRUE(catalog->hasMore());

    // Retrying that error asks for the same page; this time it repeats "a" with
    // a newer version and hands back the cursor just sent.
    server.on("GET", "/api/v1/registry/search", [](const RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("cursor")) == QStringLiteral("c2"))
            return ScriptedReply::json(200,
                                       "{\"hits\":[" + hit("c") + "," + hit("a", "2.0.0") + R"(],"next_cursor":"c2"})");
        return ScriptedReply::json(200, R"({"hits":[]})");
    });
    catalog->retry(catalog->pageState().error()->id);
    ASSERT_TRUE(spin([&] { return catalog->pageState().kind() == PageLoadState::Kind::idle; }));
    EXPECT_EQ(server.requests().last().queryItem(QStringLiteral("cursor")), QStringLiteral("c2"));
    EXPECT_EQ(listed(*catalog), (QStringList{"a@2.0.0", "b@1.0.0", "c@1.0.0"}));
    EXPECT_FALSE(catalog->hasMore()) << "a cursor equal to the one sent ends the paging";
}

TEST_F(AgentSkillCatalogTest, AMalformedPageFailsWholeAndKeepsTheListShownBefore)
{
    const QList<QByteArray> malformed{"{}", R"({"next_cursor":"x"})", R"({"hits":{}})",
                                      "{\"hits\":[" + hit("a") + R"(,{"scope":"acme","name":"b"}]})"};
    server.on("GET", "/api/v1/registry/search", ScriptedReply::json(200, "{\"hits\":[" + hit("a") + "]}"));
    catalog->search(QString());
    ASSERT_TRUE(spin([&] { return catalog->items().isLoaded(); }));
    for (const QByteArray &reply : malformed) {
        server.on("GET", "/api/v1/registry/search", ScriptedReply::json(200, reply));
        catalog->search(QString());
        ASSERT_TRUE(spin([&] { return catalog->items().isFailed(); })) << reply.constData();
        EXPECT_EQ(catalog->items().error()->kind, AppError::Kind::unexpectedResponse);
        EXPECT_EQ(listed(*catalog), QStringList{"a@1.0.0"});
    }
}

TEST_F(AgentSkillCatalogTest, ASelectionLoadsReviewAndReadmeAndALaterOneWins)
{
    const QByteArray spec = R"({"scope":"acme","name":"%1","version":"1.0.0","manifest":{"runtime_scope":"cloud"}})";
    HeldReply slowReview(ScriptedReply::json(200, QByteArray(spec).replace("%1", "a")));
    server.on("GET", "/api/v1/registry/spec/acme/a/1.0.0", slowReview.handler());
    server.on("GET", "/api/v1/registry/spec/acme/a/1.0.0/readme", ScriptedReply::json(200, R"({"readme":"A"})"));
    server.on("GET", "/api/v1/registry/spec/acme/b/1.0.0",
              ScriptedReply::json(200, QByteArray(spec).replace("%1", "b")));
    server.on("GET", "/api/v1/registry/spec/acme/b/1.0.0/readme", ScriptedReply::json(200, R"({"readme":7})"));

    AgentCatalogSkill a{QStringLiteral("acme"), QStringLiteral("a"), QStringLiteral("1.0.0")};
    AgentCatalogSkill b{QStringLiteral("acme"), QStringLiteral("b"), QStringLiteral("1.0.0")};
    catalog->select(a);
    ASSERT_TRUE(server.waitForRequests(2));
    catalog->select(b);
    ASSERT_TRUE(spin([&] { return catalog->review().isLoaded() && catalog->readme().isFailed(); }));
    slowReview.release();
    settle();
    EXPECT_EQ(catalog->review().loadedValue()->item, b) << "the first selection's late review is dropped";
    EXPECT_TRUE(catalog->review().loadedValue()->isInstallable());

    // Retrying the readme's error reads both again.
    const qsizetype before = server.requestCount();
    catalog->retry(catalog->readme().error()->id);
    ASSERT_TRUE(server.waitForRequests(before + 2));

    catalog->close();
    EXPECT_TRUE(catalog->review().isIdle());
    catalog->search(QStringLiteral("x"));
    catalog->select(a);
    EXPECT_TRUE(catalog->review().isIdle());
}

} // namespace
