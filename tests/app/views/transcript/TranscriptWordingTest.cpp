// The words the transcript uses for a run's state and how a run ended.

#include "app/foundation/text/DateText.h"
#include "app/views/transcript/LiveRunRow.h"
#include "app/views/transcript/MessageRows.h"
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

TEST(TranscriptWording, AReplysHeaderNamesItsAgentTheHeadAgentsRoleAndTheTime)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime at = now.addSecs(-60);
    const QString time = velko::messageHeaderTime(at, now, velko::Calendar::current());
    struct Case
    {
        const char *name;
        QString agentName;
        bool dated;
        bool taskResult;
        bool withHeadAgent;
        QString nameText;
        QString suffix;
        QString label;
        QString headerLabel;
    };
    const QString task = QStringLiteral("Task result");
    const Case cases[] = {
        {"head agent without the title", "Ada", true, false, true, "Ada", "· Chief of Staff · " + time, "Ada",
         "Ada, Chief of Staff, " + time},
        {"head agent without the title, undated", "Ada", false, false, true, "Ada", "· Chief of Staff", "Ada",
         "Ada, Chief of Staff"},
        {"a name that carries the title", "Chief of Staff", true, false, true, "Chief of Staff", "· " + time,
         "Chief of Staff", "Chief of Staff, " + time},
        {"an agent spoken to directly", "Scout", true, false, false, "Scout", "· " + time, "Scout", "Scout, " + time},
        {"an agent spoken to directly, undated", "Scout", false, false, false, "Scout", "", "Scout", "Scout"},
        {"a task result", "Scout", true, true, true, task, "· Scout · " + time, "Task result from Scout",
         "Task result from Scout, " + time},
        {"a task result of an unknown agent", "", false, true, true, task, "", task, task},
    };
    for (const Case &c : cases) {
        const auto header = velko::AgentMessageLayout::header(
            c.agentName, c.dated ? std::optional<QDateTime>(at) : std::nullopt, c.taskResult, c.withHeadAgent, now);
        EXPECT_EQ(header.name, c.nameText) << c.name;
        EXPECT_EQ(header.suffix, c.suffix) << c.name;
        EXPECT_EQ(header.label, c.label) << c.name;
        EXPECT_EQ(header.headerLabel, c.headerLabel) << c.name;
    }
}

} // namespace
