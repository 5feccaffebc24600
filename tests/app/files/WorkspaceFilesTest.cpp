#include "app/files/WorkspaceFiles.h"

#include "tests/app/files/FilesTestSupport.h"

using velko::AppError;
using velko::FileInfo;
using velko::PageLoadState;
using velko::WorkspaceFileItem;
using velko::WorkspaceFiles;
using velko::test::FilesFixture;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

QByteArray filesEntryJSON(const QByteArray &id, const QByteArray &name, const QByteArray &tenant = "w1")
{
    return R"({"file_id":")" + id + R"(","tenant_id":")" + tenant + R"(","filename":")" + name
           + R"(","mime_type":"text/plain","size_bytes":3,"sha256":"00","created_at":"2026-01-02T03:04:05Z"})";
}

QByteArray pageJSON(const QList<QByteArray> &entries, const QByteArray &tail)
{
    QByteArray items;
    for (const QByteArray &e : entries)
        items += (items.isEmpty() ? "" : ",") + e;
    return "{\"items\":[" + items + "]" + tail + "}";
}

QStringList names(const QList<WorkspaceFileItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.info.name);
    return out;
}

class WorkspaceFilesTest : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        directory = makeDirectory(makeCache());
    }
    std::shared_ptr<WorkspaceFiles> make(const QString &workspace = QStringLiteral("w1"))
    {
        return velko::makeModel<WorkspaceFiles>(workspace, client(), directory);
    }
    bool settled(const std::shared_ptr<WorkspaceFiles> &list)
    {
        return spin([&list]() {
            return !list->items().isLoading() && list->pageState().kind() != PageLoadState::Kind::loading;
        });
    }
    std::shared_ptr<velko::FileDirectory> directory;
};

TEST_F(WorkspaceFilesTest, PagesAccumulateKeepingOneRowPerFileAndSeedTheDirectory)
{
    server.on("GET", "/api/v1/files", [](const velko::test::RecordedRequest &r) {
        if (!r.queryItem(QStringLiteral("cursor")))
            return ScriptedReply::json(200,
                                       pageJSON({filesEntryJSON("a", "Alpha.txt"), filesEntryJSON("x", "other", "w2"),
                                                 filesEntryJSON("", "no id"), filesEntryJSON("b", "Beta.txt"),
                                                 filesEntryJSON("a", "Alpha v2.txt")},
                                                R"(,"cursor":"c1","has_more":true)"));
        return ScriptedReply::json(200, pageJSON({filesEntryJSON("c", "Café.txt"), filesEntryJSON("b", "Beta v2.txt")},
                                                 R"(,"cursor":"c2","has_more":false)"));
    });
    auto list = make();
    list->reload();
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(names(*list->items().loadedValue()),
              (QStringList{QStringLiteral("Alpha v2.txt"), QStringLiteral("Beta.txt")}));
    EXPECT_EQ(server.requests()[0].queryItem(QStringLiteral("limit")), QStringLiteral("50"));
    EXPECT_FALSE(server.requests()[0].queryItem(QStringLiteral("mime_prefix")));
    EXPECT_TRUE(list->hasMore());
    EXPECT_EQ(directory->record(QStringLiteral("a")).loadedValue()->name, QStringLiteral("Alpha v2.txt"));

    list->loadNextPage();
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(server.requests()[1].queryItem(QStringLiteral("cursor")), QStringLiteral("c1"));
    EXPECT_EQ(names(*list->items().loadedValue()),
              (QStringList{QStringLiteral("Alpha v2.txt"), QStringLiteral("Beta v2.txt"), QStringLiteral("Café.txt")}));
    EXPECT_FALSE(list->hasMore());
    EXPECT_FALSE(list->nextCursor()) << "the last page clears the cursor even when it sends one";
    list->loadNextPage();
    EXPECT_EQ(list->pageState().kind(), PageLoadState::Kind::idle);

    // Search folds case and accents, over the loaded rows only.
    EXPECT_EQ(names(list->itemsMatching(QStringLiteral("  CAFE "))), QStringList{QStringLiteral("Café.txt")});
    EXPECT_EQ(names(list->itemsMatching(QStringLiteral("bêta"))), QStringList{QStringLiteral("Beta v2.txt")});
    EXPECT_EQ(list->itemsMatching(QStringLiteral("   ")).size(), 3);

    // An item picked before its file changed is no longer a member.
    const WorkspaceFileItem picked{
        QStringLiteral("w1"),
        FileInfo{QStringLiteral("b"), QStringLiteral("Beta.txt"), QStringLiteral("text/plain"), 3, {}}};
    EXPECT_FALSE(list->contains(picked));
    EXPECT_TRUE(list->contains(list->recordsByID().value(QStringLiteral("b"))));
}

TEST_F(WorkspaceFilesTest, AnUnusableCursorFailsThePageAndKeepsWhatWasLoaded)
{
    struct Case
    {
        const char *what;
        QByteArray tail;
    };
    const Case cases[] = {
        {"more pages without a cursor", R"(,"has_more":true)"},
        {"an empty cursor", R"(,"cursor":"","has_more":true)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.on("GET", "/api/v1/files", ScriptedReply::json(200, pageJSON({filesEntryJSON("a", "A")}, c.tail)));
        auto list = make();
        list->reload();
        ASSERT_TRUE(settled(list));
        ASSERT_TRUE(list->items().isFailed());
        EXPECT_EQ(list->items().error()->detail, QStringLiteral("The file list returned no usable next-page cursor."));
        EXPECT_EQ(list->items().error()->kind, AppError::Kind::unexpectedResponse);
    }

    // The same cursor as the request fails the next page; the rows stay.
    server.on("GET", "/api/v1/files", [](const velko::test::RecordedRequest &r) {
        return ScriptedReply::json(200, pageJSON({filesEntryJSON("a", "A")}, r.queryItem(QStringLiteral("cursor"))
                                                                                 ? R"(,"cursor":"c1")"
                                                                                 : R"(,"cursor":"c1")"));
    });
    auto list = make();
    list->reload();
    ASSERT_TRUE(settled(list));
    EXPECT_TRUE(list->hasMore()) << "a cursor without has_more means more";
    list->loadNextPage();
    ASSERT_TRUE(settled(list));
    ASSERT_EQ(list->pageState().kind(), PageLoadState::Kind::failed);
    EXPECT_EQ(list->items().loadedValue()->size(), 1);
    EXPECT_TRUE(list->failureIsCurrent(list->pageState().error()->id, true));
    EXPECT_FALSE(list->failureIsCurrent(QUuid::createUuid(), true));
    const qsizetype before = server.requestCount();
    list->retryFailure(QUuid::createUuid(), true);
    EXPECT_EQ(server.requestCount(), before) << "an older failure is not retried";
    list->retryFailure(list->pageState().error()->id, true);
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(server.requestCount(), before + 1);
}

TEST_F(WorkspaceFilesTest, AReloadOrCloseDropsThePageInFlight)
{
    server.on("GET", "/api/v1/files", [](const velko::test::RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("cursor")))
            return ScriptedReply::json(200, pageJSON({filesEntryJSON("late", "Late")}, "")).after(300ms);
        return ScriptedReply::json(200, pageJSON({filesEntryJSON("a", "A")}, R"(,"cursor":"c1","has_more":true)"));
    });
    auto list = make();
    list->reload();
    ASSERT_TRUE(settled(list));
    list->loadNextPage();
    list->reload();
    ASSERT_TRUE(settled(list));
    spin([]() { return false; }, 400ms);
    EXPECT_EQ(names(*list->items().loadedValue()), QStringList{QStringLiteral("A")});

    list->loadNextPage();
    list->close();
    spin([]() { return false; }, 400ms);
    EXPECT_FALSE(list->isUsable());
    EXPECT_EQ(names(*list->items().loadedValue()), QStringList{QStringLiteral("A")});
    const qsizetype before = server.requestCount();
    list->reload();
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(WorkspaceFilesTest, OnlyAFileKnownGoneIsUnavailable)
{
    server.on("GET", "/api/v1/files",
              ScriptedReply::json(200, pageJSON({filesEntryJSON("gone", "G"), filesEntryJSON("away", "A")}, "")));
    server.on("GET", "/api/v1/files/gone/content", ScriptedReply::json(404, R"({"title":"Not Found","status":404})"));
    server.on("GET", "/api/v1/files/away/content", ScriptedReply::json(503, R"({"title":"Unavailable","status":503})"));
    auto list = make();
    list->reload();
    ASSERT_TRUE(settled(list));
    const auto gone = list->recordsByID().value(QStringLiteral("gone"));
    const auto away = list->recordsByID().value(QStringLiteral("away"));
    await(directory->localURL(gone.id(), gone.info.name));
    await(directory->localURL(away.id(), away.info.name));
    ASSERT_TRUE(list->unavailableError(gone));
    EXPECT_EQ(list->unavailableError(gone)->kind, AppError::Kind::notFound);
    EXPECT_FALSE(list->isAvailable(gone));
    EXPECT_TRUE(list->isAvailable(away));
}

TEST_F(WorkspaceFilesTest, AListWithoutWorkspaceOrDirectoryDoesNothing)
{
    auto list = make(QString());
    list->reload();
    EXPECT_TRUE(list->items().isIdle());
    directory->tearDown();
    auto other = make();
    other->reload();
    EXPECT_TRUE(other->items().isIdle());
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
