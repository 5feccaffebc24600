#include "app/company/SourceList.h"

#include "app/foundation/service/AppError.h"

#include "tests/support/ClientFixture.h"

#include <gtest/gtest.h>

using namespace velko;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;

namespace {

QStringList sourceTexts(const QList<QUrl> &links)
{
    QStringList texts;
    for (const QUrl &link : links)
        texts.append(link.toString());
    return texts;
}

TEST(SourceListTest, SortsRunSourcesByHowTheAgentUsedThem)
{
    const SourceList list = SourceList::parseRunSources(R"({
        "unsourced_links": ["https://a.org/x", " https://b.org ", "", "ftp://f.org", "mailto:x@y.org", "not a url", 4],
        "sources": [
            {"url": "https://a.org/x", "cited": true},
            {"url": "https://c.org", "cited": true, "kind": "found"},
            {"url": "https://b.org", "kind": "read"},
            {"url": "https://d.org", "cited": "true", "kind": "found"},
            {"url": "https://e.org"},
            {"kind": "read"},
            {"url": "https://c.org", "kind": "read"}
        ]})");
    EXPECT_EQ(sourceTexts(list.unsourced), QStringList({"https://a.org/x", "https://b.org"}));
    EXPECT_EQ(sourceTexts(list.cited), QStringList({"https://c.org"}));
    EXPECT_EQ(list.citedNotOpened, QSet<QUrl>({QUrl("https://c.org")}));
    EXPECT_EQ(sourceTexts(list.readNotCited), QStringList({"https://e.org"}));
    EXPECT_EQ(sourceTexts(list.foundNotOpened), QStringList({"https://d.org"}));
    EXPECT_EQ(SourceList::parseRunSources("not json"), SourceList());
}

TEST(SourceListTest, LabelsShowHostAndAShortPath)
{
    const QString thirtyTwo = "/" + QString(31, u'a');
    struct Row
    {
        QString link;
        QString label;
    };
    const Row rows[] = {
        {"https://example.com/", "example.com"},
        {"https://example.com", "example.com"},
        {"https://example.com" + thirtyTwo + "?q=1#top", "example.com" + thirtyTwo},
        {"https://example.com" + thirtyTwo + "b", "example.com" + thirtyTwo.left(30) + QChar(0x2026)},
        {"https://example.com/caf%C3%A9", QString::fromUtf8("example.com/café")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SourceList::linkLabel(QUrl(row.link)), row.label) << row.link.toStdString();
}

class SourceListLoadTest : public velko::test::ClientFixture
{
};

TEST_F(SourceListLoadTest, LoadsTheFirstMatchingObjectiveOfItsMission)
{
    server.on("GET", "/api/v1/missions/m%201/objectives",
              ScriptedReply::json(200, R"({"items": [7, {"objective_id": "o2"},
                  {"objective_id": "o1", "sources": {"cited": ["https://a.org"], "read": ["https://a.org", "https://b.org"],
                                                     "unsourced_links": ["https://u.org"]}},
                  {"objective_id": "o1", "sources": {"cited": ["https://z.org"]}}]})"));
    const SourceList list = run(SourceList::loadObjectiveSources(client(), "m 1", "o1"));
    EXPECT_EQ(sourceTexts(list.unsourced), QStringList({"https://u.org"}));
    EXPECT_EQ(sourceTexts(list.cited), QStringList({"https://a.org"}));
    EXPECT_EQ(sourceTexts(list.readNotCited), QStringList({"https://b.org"}));
    EXPECT_EQ(run(SourceList::loadObjectiveSources(client(), "m 1", "o2")), SourceList());

    const auto missing = drive<AppError>(SourceList::loadObjectiveSources(client(), "m 1", "o9"));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, AppError::Kind::notFound);
    EXPECT_EQ(missing.error->status, 404);
    EXPECT_EQ(missing.error->detail, QStringLiteral("Objective not in its mission"));

    server.on("GET", "/api/v1/missions/m2/objectives", ScriptedReply::json(403, R"({"code": "FORBIDDEN"})"));
    const auto refused = drive<AppError>(SourceList::loadObjectiveSources(client(), "m2", "o1"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->status, 403);
}

} // namespace
