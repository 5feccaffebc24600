#include "app/agents/Participant.h"

#include "app/conversations/TaskItem.h"
#include "app/conversations/TranscriptEntry.h"

#include <gtest/gtest.h>

using velko::Participant;
using velko::TaskItem;
using velko::TranscriptEntry;

namespace {

TranscriptEntry::ToolCall call(const QString &name, std::optional<QString> agent, std::optional<QString> run = {})
{
    TranscriptEntry::ToolCall c;
    c.name = name;
    c.addressedAgentId = std::move(agent);
    c.delegatedRunId = std::move(run);
    return c;
}

TranscriptEntry participantEntry(QList<TranscriptEntry::ToolCall> calls)
{
    TranscriptEntry e;
    e.toolCalls = std::move(calls);
    return e;
}

TaskItem task(std::optional<QString> agent)
{
    TaskItem t;
    t.assignAgentId = std::move(agent);
    return t;
}

TEST(ParticipantTest, OwnAgentAlone)
{
    const auto alone = Participant::collect("head", {}, {});
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].id, "head");
    EXPECT_TRUE(alone[0].isHeadAgent);
    EXPECT_EQ(alone[0].runCount() + alone[0].messages + alone[0].tasks, 0);
    EXPECT_TRUE(Participant::collect("", {}, {}).isEmpty());
}

TEST(ParticipantTest, CountsDelegationsAndTasksInOrderOfAppearance)
{
    const QList<TranscriptEntry> entries = {
        participantEntry({call("start_run", "b", "r1"), call("start_run", "b", "r1"), call("start_run", "c"),
                          call("start_run", "c"), call("send_message", "head"), call("read_file", "x"),
                          call("send_message", "")}),
        participantEntry({call("send_message", "b")}),
    };
    const auto people = Participant::collect("head", entries, {task("d"), task("b"), task("head")});
    ASSERT_EQ(people.size(), 4);
    EXPECT_EQ(people[0].id, "head");
    EXPECT_EQ(people[0].tasks, 1);
    EXPECT_EQ(people[0].messages, 0);
    EXPECT_EQ(people[1].id, "b");
    EXPECT_EQ(people[1].runIds, QSet<QString>({"r1"}));
    EXPECT_EQ(people[1].messages, 1);
    EXPECT_EQ(people[1].tasks, 1);
    EXPECT_EQ(people[2].id, "c");
    EXPECT_EQ(people[2].uncountedRuns, 2);
    EXPECT_EQ(people[3].id, "d");
    EXPECT_FALSE(people[3].isHeadAgent);
}

TEST(ParticipantTest, WithoutOwnAgentEveryDelegationCounts)
{
    const auto people = Participant::collect("", {participantEntry({call("send_message", "a")})}, {});
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people[0].messages, 1);
    EXPECT_FALSE(people[0].isHeadAgent);
}

} // namespace
