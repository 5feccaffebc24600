#include "app/conversations/MissionItem.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/Mission.h"

#include <gtest/gtest.h>

using velko::MissionItem;
using velko::MissionStatusValue;

namespace {

vrax::Mission mission(const QString &status = QStringLiteral("executing"), const QString &extra = {})
{
    const QString json = QStringLiteral(R"({"mission_id": "m1", "tenant_id": "t", "session_id": "s",
        "created_by": "u", "goal": "Ship it", "classification": "simple", "status": ")")
                         + status + QStringLiteral(R"(",
        "objective_ids": [], "checkpoint_ids": [], "created_at": "2025-03-04T05:06:07Z",
        "updated_at": "2025-03-04T05:06:07Z")")
                         + extra + u'}';
    return vrax::decodeValue<vrax::Mission>(json.toUtf8());
}

} // namespace

TEST(MissionItem, OutcomeWords)
{
    using K = MissionItem::Outcome::Kind;
    const struct
    {
        const char *word;
        K kind;
    } cases[] = {{"success", K::success}, {"partial", K::partial}, {"failed", K::failed},
                 {"aborted", K::aborted}, {"Success", K::other},   {"succeeded", K::other}};
    for (const auto &c : cases)
        EXPECT_EQ(MissionItem::Outcome::fromWire(QString::fromUtf8(c.word)).kind(), c.kind) << c.word;
    EXPECT_EQ(MissionItem::Outcome::fromWire("odd").otherText(), "odd");
}

TEST(MissionItem, MadeFromMission)
{
    const MissionItem row(mission());
    EXPECT_EQ(row.id, "m1");
    EXPECT_EQ(row.goal, "Ship it");
    EXPECT_EQ(row.status, MissionStatusValue(MissionStatusValue::Kind::executing));
    EXPECT_FALSE(row.outcome);
    EXPECT_FALSE(row.resultSummary);
    EXPECT_EQ(row.createdAt, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_TRUE(row.objectives.isIdle());
    EXPECT_FALSE(row.waitingForSlot);
    EXPECT_FALSE(row.isPausing);

    const MissionItem finished(mission("done-ish", R"(, "outcome": "partial", "result_summary": "Half of it")"));
    EXPECT_EQ(finished.status, MissionStatusValue::other("done-ish"));
    EXPECT_EQ(finished.outcome, MissionItem::Outcome(MissionItem::Outcome::Kind::partial));
    EXPECT_EQ(finished.resultSummary, "Half of it");
}

TEST(MissionItem, UnreadableCreationTimeGivesNoDate)
{
    vrax::Mission record = mission();
    record.createdAt = QStringLiteral("2025-03-04");
    EXPECT_FALSE(MissionItem(record).createdAt);
}
