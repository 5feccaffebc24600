// The words the transcript uses for a run's state and how a run ended.

#include "app/views/transcript/LiveRunRow.h"
#include "app/views/transcript/TranscriptRow.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using velko::LiveRun;
using velko::RunStatusLine;
using S = velko::RunStatusValue::Kind;

TEST(TranscriptWording, StatusLineNamesWhatTheRunDoesFirstMatchingRuleWins)
{
    struct Case
    {
        const char *name;
        S status;
        LiveRun::Activity activity;
        std::optional<qint64> stepIndex;
        std::optional<QString> step;
        std::optional<qint64> queuePosition;
        bool cancelling;
        bool finishing;
        const char *expected;
    };
    using A = LiveRun::Activity;
    const Case cases[] = {
        {"finishing wins", S::awaitingApproval, A::starting, {}, {}, {}, false, true, "Finishing…"},
        {"stopping", S::running, A::writing, {}, {}, {}, true, false, "Stopping…"},
        {"queued without place", S::queued, A::starting, {}, {}, 0, false, false, "Waiting in the queue…"},
        {"queued with place", S::queued, A::starting, {}, {}, 3, false, false, "Waiting in the queue · place 3"},
        {"step text while thinking",
         S::running,
         A::thinking,
         {},
         QStringLiteral("Reading files"),
         {},
         false,
         false,
         "Reading files"},
        {"writing wins over a step",
         S::running,
         A::writing,
         {},
         QStringLiteral("Reading files"),
         {},
         false,
         false,
         "Ada is writing…"},
        {"tools at step 0", S::running, A::usingTools, 0, {}, {}, false, false, "Ada is using tools · step 0"},
        {"unknown status reads as running", S::unknown, A::starting, {}, {}, {}, false, false, "Ada is starting…"},
        {"approval", S::awaitingApproval, A::starting, {}, {}, {}, false, false, "Ada is waiting for your approval"},
        {"timed out", S::timeout, A::writing, {}, {}, {}, false, false, "Didn't finish"},
        {"cancelled", S::cancelled, A::writing, {}, {}, {}, false, false, "Stopped"},
        {"declined", S::rejected, A::writing, {}, {}, {}, false, false, "Declined"},
    };
    for (const Case &c : cases) {
        LiveRun run = LiveRun::started(QStringLiteral("r1"), velko::RunStatusValue(c.status));
        run.activity = c.activity;
        run.stepIndex = c.stepIndex;
        run.step = c.step;
        run.queuePosition = c.queuePosition;
        run.isCancelling = c.cancelling;
        EXPECT_EQ(RunStatusLine::statusText(run, QStringLiteral("Ada"), c.finishing), QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(TranscriptWording, RunEndNoteSaysHowTheRunEndedDeclinedWinning)
{
    struct Case
    {
        velko::RunStatusValue status;
        bool declined;
        const char *text;
        const char *symbol;
    };
    const Case cases[] = {
        {S::completed, true, "The action was declined", "hand.raised"},
        {S::cancelled, false, "Stopped before it finished", "stop.circle"},
        {S::timeout, false, "Took too long", "exclamationmark.triangle"},
        {velko::RunStatusValue::unknown(QStringLiteral("partly_done")), false, "Partly done", "circle.dotted"},
    };
    for (const Case &c : cases) {
        const velko::RunEndNote note{c.status, c.declined};
        EXPECT_EQ(velko::transcript::runEndNoteText(note), QString::fromUtf8(c.text));
        EXPECT_EQ(velko::transcript::runEndNoteSymbol(note), QString::fromUtf8(c.symbol));
    }
}

} // namespace
