// What the platform answers to pausing, authorising and other mission actions.
#include "app/conversations/AuthorizeMissionReply.h"
#include "app/conversations/MissionEnvelopeReply.h"
#include "app/conversations/PauseMissionReply.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/RecordCodec.h"

#include <gtest/gtest.h>

using velko::MissionItem;
using velko::MissionStatusValue;

namespace {

QString actionMissionJSON(const char *status)
{
    return QStringLiteral(R"({"mission_id": "m1", "tenant_id": "t", "session_id": "s", "created_by": "u",
        "goal": "Ship it", "classification": "simple", "status": "%1", "objective_ids": [], "checkpoint_ids": [],
        "created_at": "2025-03-04T05:06:07Z", "updated_at": "2025-03-04T05:06:07Z")")
        .arg(QString::fromUtf8(status));
}

template <class T>
std::optional<T> decodeReply(const QString &json)
{
    try {
        return vrax::decodeValue<T>(json.toUtf8());
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

TEST(MissionActionReplies, PauseSetsPausingUntilPaused)
{
    const struct
    {
        const char *pausing;
        const char *status;
        bool isPausing;
    } cases[] = {
        {"true", "executing", true},
        {"true", "paused", false},
        {"false", "executing", false},
    };
    for (const auto &c : cases) {
        const auto reply = decodeReply<velko::PauseMissionReply>(
            QStringLiteral(R"({"pausing": %1, "mission": %2})")
                .arg(QString::fromUtf8(c.pausing), actionMissionJSON(c.status) + u'}'));
        ASSERT_TRUE(reply) << c.pausing << c.status;
        const MissionItem row = reply->missionItem();
        EXPECT_EQ(row.isPausing, c.isPausing) << c.pausing << " " << c.status;
        EXPECT_FALSE(row.waitingForSlot);
        EXPECT_EQ(row.id, "m1");
    }
    EXPECT_FALSE(decodeReply<velko::PauseMissionReply>(
        QStringLiteral(R"({"mission": %1})").arg(actionMissionJSON("paused") + u'}')));
    EXPECT_FALSE(decodeReply<velko::PauseMissionReply>(R"({"pausing": true})"));
}

TEST(MissionActionReplies, AuthorizeWaitsForSlotOnlyWhenNoRunStarted)
{
    const struct
    {
        const char *member;
        std::optional<bool> runStarted;
        bool waiting;
    } cases[] = {
        {R"(, "run_started": false)", false, true},
        {R"(, "run_started": true)", true, false},
        {R"(, "run_started": null)", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto &c : cases) {
        const auto reply = decodeReply<velko::AuthorizeMissionReply>(actionMissionJSON("executing")
                                                                     + QString::fromUtf8(c.member) + u'}');
        ASSERT_TRUE(reply) << c.member;
        EXPECT_EQ(reply->runStarted, c.runStarted) << c.member;
        EXPECT_EQ(reply->mission.missionId, "m1");
        const MissionItem row = reply->missionItem();
        EXPECT_EQ(row.waitingForSlot, c.waiting) << c.member;
        EXPECT_FALSE(row.isPausing);
    }
    EXPECT_FALSE(
        decodeReply<velko::AuthorizeMissionReply>(actionMissionJSON("executing") + R"(, "run_started": "no"})"));
    EXPECT_FALSE(decodeReply<velko::AuthorizeMissionReply>(R"({"run_started": false})"));
}

TEST(MissionActionReplies, EnvelopeNeedsItsMission)
{
    const auto reply = decodeReply<velko::MissionEnvelopeReply>(
        QStringLiteral(R"({"mission": %1})").arg(actionMissionJSON("aborted") + u'}'));
    ASSERT_TRUE(reply);
    const MissionItem row = reply->missionItem();
    EXPECT_EQ(row.status, MissionStatusValue(MissionStatusValue::Kind::aborted));
    EXPECT_FALSE(row.isPausing);
    EXPECT_FALSE(row.waitingForSlot);
    EXPECT_FALSE(decodeReply<velko::MissionEnvelopeReply>(actionMissionJSON("aborted") + u'}'));
    EXPECT_FALSE(decodeReply<velko::MissionEnvelopeReply>(QStringLiteral(R"({"mission": {"mission_id": "m1"}})")));
}
