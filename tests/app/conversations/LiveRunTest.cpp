// The run that streams now, as the conversation holds it.
#include "app/conversations/LiveRun.h"
#include "app/conversations/RunEvent.h"

#include <gtest/gtest.h>

using velko::RunStatusValue;
using RunKind = RunStatusValue::Kind;

TEST(LiveRun, StartsEmptyAndMergesToolNamesOnce)
{
    auto run = velko::LiveRun::started(QStringLiteral("r1"), RunStatusValue(RunKind::queued));
    EXPECT_EQ(run.activity, velko::LiveRun::Activity::starting);
    EXPECT_FALSE(run.pending || run.failure || run.stepIndex || run.isDeciding || run.isCancelling);

    run.toolNames = {QStringLiteral("b")};
    run.mergeToolNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(run.toolNames, (QList<QString>{"b", "a"}));
    const auto before = run;
    run.mergeToolNames({});
    EXPECT_EQ(run, before);
}

TEST(LiveRun, StepStartedShowsItsNumberOrNone)
{
    using velko::RunEvent;
    auto run = velko::LiveRun::started(QStringLiteral("r1"), RunStatusValue(RunKind::queued));
    run.apply(RunEvent(RunEvent::StepStarted{3}));
    EXPECT_EQ(run.stepIndex, 3);
    EXPECT_TRUE(run.status.is(RunKind::running));
    run.apply(RunEvent(RunEvent::StepStarted{}));
    EXPECT_FALSE(run.stepIndex) << "a step without a number leaves no stale number";
}
