#include "app/decisions/DecisionItem.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/InboxItem.h"

#include <gtest/gtest.h>

using velko::DecisionItem;
using velko::ReplyNotice;

namespace {

vrax::InboxItem inboxItem(const QByteArray &json)
{
    return vrax::decodeValue<vrax::InboxItem>(vrax::parseJSON(json));
}

QByteArray itemJSON(const QByteArray &kind, const QByteArray &extra = {}, const QByteArray &agentName = "Ada")
{
    return R"({"id":"i1","kind":")" + kind + R"(","run_id":"r1","agent_id":"a1","agent_name":")" + agentName
           + R"(","status":"waiting","summary":"Run it?","detail":"shell: ls","options":[])" + extra + "}";
}

} // namespace

TEST(DecisionItemTest, SignatureNamesKindIdDetailToolsAndOptions)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        QString signature;
        qint64 actionCount;
    };
    const Case cases[] = {
        {"approval without tools", itemJSON("approval"), "approval|i1|shell: ls||", 1},
        {"unknown kind keeps its text", itemJSON("Approval"), "other(\"Approval\")|i1|shell: ls||", 1},
        {"tools and options",
         R"({"id":"i1","kind":"input","run_id":"r1","agent_id":"a1","agent_name":"Ada","status":"w","summary":"Q",)"
         R"("detail":"d","options":["Yes","No"],"tools":[{"name":"shell","count":2},{"name":"mail/send","count":1}]})",
         "input|i1|d|shellx2,mail/sendx1|Yes,No", 3},
        {"tools whose counts are all zero",
         R"({"id":"i1","kind":"paused","run_id":"r1","agent_id":"a1","agent_name":"Ada","status":"w","summary":"",)"
         R"("detail":"","options":[],"tools":[{"name":"shell","count":0}]})",
         "paused|i1||shellx0|", 0},
    };
    for (const auto &c : cases) {
        const DecisionItem item = DecisionItem::fromInboxItem(inboxItem(c.json), std::nullopt);
        EXPECT_EQ(item.signature(), c.signature) << c.name;
        EXPECT_EQ(item.actionCount(), c.actionCount) << c.name;
    }
}

TEST(DecisionItemTest, KindFromWireTextIsExact)
{
    EXPECT_TRUE(DecisionItem::Kind(QStringLiteral("failed")).is(DecisionItem::Kind::Case::failed));
    const DecisionItem::Kind empty{QString()};
    EXPECT_TRUE(empty.is(DecisionItem::Kind::Case::other));
    EXPECT_EQ(empty.signaturePart(), QStringLiteral("other(\"\")"));
}

TEST(DecisionItemTest, HeadAgentIsNamedByItsTitleOnlyWhenTheIdentifierMatches)
{
    const auto head = inboxItem(itemJSON("approval", {}, "Head Agent"));
    EXPECT_EQ(DecisionItem::fromInboxItem(head, QStringLiteral("a1")).agentName, QStringLiteral("Chief of Staff"));
    EXPECT_EQ(DecisionItem::fromInboxItem(head, std::nullopt).agentName, QStringLiteral("Head Agent"));
    EXPECT_EQ(DecisionItem::fromInboxItem(head, QStringLiteral("a2")).agentName, QStringLiteral("Head Agent"));
    const auto plain = inboxItem(itemJSON("approval", {}, "Ada"));
    EXPECT_EQ(DecisionItem::fromInboxItem(plain, QStringLiteral("a1")).agentName, QStringLiteral("Ada"));
}

TEST(DecisionItemTest, CreationTimeIsReadStrictlyAndItsAbsenceIsNoFailure)
{
    const auto good = DecisionItem::fromInboxItem(
        inboxItem(itemJSON("approval", R"(,"created_at":"2026-03-01T10:00:00Z")")), std::nullopt);
    ASSERT_TRUE(good.createdAt);
    EXPECT_EQ(good.createdAt->toUTC().toString(Qt::ISODate), QStringLiteral("2026-03-01T10:00:00Z"));
    const auto bad =
        DecisionItem::fromInboxItem(inboxItem(itemJSON("approval", R"(,"created_at":"yesterday")")), std::nullopt);
    EXPECT_FALSE(bad.createdAt);
    EXPECT_EQ(bad.runId, QStringLiteral("r1"));
}

TEST(DecisionItemTest, GoalTakesPartInEqualityButNotInTheSignature)
{
    DecisionItem a = DecisionItem::fromInboxItem(inboxItem(itemJSON("approval")), std::nullopt);
    DecisionItem b = a;
    b.goal = QStringLiteral("Ship it");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.signature(), b.signature());
}

TEST(ReplyNoticeTest, TitleAndBodyByHowTheRunEnded)
{
    const QString long240(240, QLatin1Char('a'));
    struct Case
    {
        const char *name;
        ReplyNotice::Kind kind;
        std::optional<QString> text;
        QString title;
        QString body;
    };
    const Case cases[] = {
        {"two paragraphs and a line break", ReplyNotice::Kind::replied,
         QStringLiteral("First **bold**\nline\n\n\nSecond"), QStringLiteral("Ada Replied"),
         QStringLiteral("First bold line Second")},
        {"exactly 240 characters", ReplyNotice::Kind::replied, long240, QStringLiteral("Ada Replied"), long240},
        {"241 characters", ReplyNotice::Kind::replied, long240 + QLatin1Char('b'), QStringLiteral("Ada Replied"),
         long240 + QChar(0x2026)},
        {"only white space", ReplyNotice::Kind::replied, QStringLiteral("  \n "), QStringLiteral("Ada Replied"),
         QStringLiteral("Open the conversation to read the reply.")},
        {"no reply", ReplyNotice::Kind::replied, std::nullopt, QStringLiteral("Ada Replied"),
         QStringLiteral("Open the conversation to read the reply.")},
        {"not finished with a reason", ReplyNotice::Kind::notFinished,
         QStringLiteral("The reply reached its token limit"), QStringLiteral("Ada Couldn\u2019t Finish"),
         QStringLiteral("The reply reached its token limit. Open the conversation to try again.")},
        {"not finished, empty reason", ReplyNotice::Kind::notFinished, QString(),
         QStringLiteral("Ada Couldn\u2019t Finish"),
         QStringLiteral("Open the conversation to see what happened and try again.")},
    };
    for (const auto &c : cases) {
        ReplyNotice notice;
        notice.agentName = QStringLiteral("Ada");
        notice.kind = c.kind;
        notice.text = c.text;
        EXPECT_EQ(notice.title(), c.title) << c.name;
        EXPECT_EQ(notice.body(), c.body) << c.name;
    }
}

TEST(ReplyNoticeTest, PreviewCountsCharactersAsPeopleSeeThem)
{
    // 240 family emoji (several code points each) fit; one more does not.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    ReplyNotice notice;
    notice.agentName = QStringLiteral("Ada");
    notice.text = family.repeated(241);
    EXPECT_EQ(notice.body(), family.repeated(240) + QChar(0x2026));
}
