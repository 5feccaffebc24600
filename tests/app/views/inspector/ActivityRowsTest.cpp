// The rows of the Activity tab against the loopback platform: missions with
// their actions, stop confirmation and after-action review, open and finished
// tasks, runs titled by what started them, and the shared load-state rows.
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/InlineNote.h"
#include "app/views/inspector/ActionErrorRow.h"
#include "app/views/inspector/ActivityDetailsScrollContent.h"
#include "app/views/inspector/ActivityInspector.h"
#include "app/views/inspector/LoadStateRows.h"
#include "app/views/inspector/MissionReviewPopover.h"
#include "app/views/inspector/MissionRow.h"
#include "app/views/inspector/RunDetailsPopover.h"
#include "app/views/inspector/RunHistoryRow.h"
#include "app/views/inspector/TaskRow.h"
#include "app/views/transcript/ActivityDecisionCards.h"

#include "app/conversations/ConversationActivity.h"
#include "tests/app/conversations/ConversationModelFixture.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

using namespace std::chrono_literals;

using convotest::ConversationModelFixture;
using convotest::ScriptedReply;
using velko::ConversationActivity;
using velko::MissionReviewPopover;
using velko::MissionRow;

QByteArray rowsMission(const QByteArray &id, const QByteArray &status, const QByteArray &extra = {})
{
    return R"({"mission_id":")" + id + R"(","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Goal )" + id
           + R"(","classification":"mission","status":")" + status + R"(",)" + extra
           + R"("objective_ids":[],"checkpoint_ids":[],"created_at":"2026-01-01T00:00:00Z",)"
           + R"("updated_at":"2026-01-01T00:00:00Z"})";
}

QByteArray rowsRun(const QByteArray &id, const QByteArray &status, const QByteArray &extra = {})
{
    return R"({"run_id":")" + id + R"(","tenant_id":"t1","agent_id":"a1","status":")" + status
           + R"(","created_at":"2026-01-01T00:00:00Z")" + extra + "}";
}

QStringList rowsTexts(const QWidget *view)
{
    QStringList out;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            out.append(QString(label->text()).replace(QChar::Nbsp, QLatin1Char(' ')));
    }
    return out;
}

class ActivityRowsTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[]})"));
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
        server.on("GET", "/api/v1/missions", ScriptedReply::json(200, R"({"items":[],"total":0})"));
    }
    void TearDown() override
    {
        widgets.clear();
        if (activity)
            activity->tearDown();
        activity.reset();
        ConversationModelFixture::TearDown();
    }

    void loadMissions(const QList<QByteArray> &missions, bool canAuthorize = true)
    {
        server.on("GET", "/api/v1/missions",
                  ScriptedReply::json(200, R"({"items":[)" + missions.join(',') + R"(],"total":)"
                                               + QByteArray::number(missions.size()) + "}"));
        activity = velko::makeModel<ConversationActivity>(client(), QStringLiteral("s1"), true, canAuthorize);
        activity->refresh();
        ASSERT_TRUE(spin([&] { return activity->missions().isLoaded() && activity->runs().isLoaded(); }));
    }
    template <class W>
    W *keep(std::unique_ptr<W> widget)
    {
        widget->show();
        W *shown = widget.get();
        widgets.push_back(std::move(widget));
        QCoreApplication::processEvents();
        return shown;
    }
    MissionRow *row(int index)
    {
        return keep(std::make_unique<MissionRow>(activity->currentMissions().at(index), activity));
    }

    std::shared_ptr<ConversationActivity> activity;
    std::vector<std::unique_ptr<QWidget>> widgets;
};

TEST_F(ActivityRowsTest, AMissionRowOffersWhatItsStateAllows)
{
    struct Case
    {
        QByteArray status;
        QByteArray extra;
        bool canAuthorize;
        QStringList actions; // entries of the menu; "review" for the review button
        QString statusText;
    };
    const QList<Case> cases{
        {"executing", {}, true, {"Pause", "Stop Mission…"}, "Running"},
        {"planning", {}, true, {"Stop Mission…"}, "Planning"},
        {"draft", {}, true, {"Stop Mission…"}, "Draft"},
        {"rebalancing", {}, true, {"Stop Mission…"}, "Rebalancing"},
        {"executing", {}, false, {}, "Running"},
        {"completed", R"("outcome":"partial",)", true, {"review"}, "Partly completed"},
        {"aborted", {}, false, {"review"}, "Cancelled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString() + (c.canAuthorize ? " may authorize" : " may not"));
        loadMissions({rowsMission("m1", c.status, c.extra)}, c.canAuthorize);
        MissionRow *shown = row(0);
        EXPECT_TRUE(rowsTexts(shown).contains(c.statusText)) << rowsTexts(shown).join('|').toStdString();
        if (c.actions == QStringList{"review"}) {
            ASSERT_TRUE(shown->reviewButton());
            EXPECT_FALSE(shown->menuButton());
            EXPECT_EQ(shown->contextMenuTexts(), QStringList{"Show Mission Review"});
            continue;
        }
        EXPECT_FALSE(shown->reviewButton());
        QStringList actions;
        for (QAction *action : shown->missionActions())
            actions.append(action->text());
        EXPECT_EQ(shown->menuButton() ? actions : QStringList(), c.actions);
        EXPECT_EQ(shown->contextMenuTexts(), c.actions);
    }
}

TEST_F(ActivityRowsTest, StoppingAMissionAsksFirstAndShowsASpinnerWhileItIsSent)
{
    server.on("POST", "/api/v1/missions/m1/abort",
              ScriptedReply::json(200, rowsMission("m1", "aborted", R"("outcome":"aborted",)")).after(300ms));
    loadMissions({rowsMission("m1", "executing")});
    MissionRow *shown = row(0);
    const auto answer = [&](const QString &button) {
        shown->missionActions().last()->trigger();
        QMessageBox *box = shown->stopConfirmation();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Stop this mission?"));
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button)
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
    };
    answer(QStringLiteral("Cancel"));
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/missions/m1/abort").isEmpty()) << "Cancel sends nothing";
    answer(QStringLiteral("Stop Mission"));
    ASSERT_TRUE(activity->busyIds().contains(QStringLiteral("m1")));
    MissionRow *busy = row(0);
    EXPECT_TRUE(busy->busySpinner());
    EXPECT_FALSE(busy->menuButton());
    EXPECT_TRUE(busy->contextMenuTexts().isEmpty()) << "no actions while one runs";
    ASSERT_TRUE(spin([&] { return MissionRow::isFinished(activity->currentMissions().at(0)); }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/missions/m1/abort").size(), 1);
    EXPECT_TRUE(row(0)->reviewButton()) << "a stopped mission offers its review";
}

TEST_F(ActivityRowsTest, APauseThePlatformTookReadsPausingAfterTheCurrentStepAndOffersNoSecondPause)
{
    server.on("POST", "/api/v1/missions/m1/pause",
              ScriptedReply::json(200, R"({"pausing":true,"mission":)" + rowsMission("m1", "executing") + "}"));
    loadMissions({rowsMission("m1", "executing")});
    QAction *pause = row(0)->missionActions().value(0);
    ASSERT_TRUE(pause);
    ASSERT_EQ(pause->text(), QStringLiteral("Pause"));
    pause->trigger();
    ASSERT_TRUE(spin([&] { return activity->currentMissions().at(0).isPausing && !activity->busyIds().contains("m1"); }));
    QCoreApplication::processEvents();
    MissionRow *pausing = row(0);
    EXPECT_TRUE(rowsTexts(pausing).contains(QStringLiteral("Pausing after the current step")))
        << rowsTexts(pausing).join('|').toStdString();
    EXPECT_EQ(pausing->contextMenuTexts(), QStringList{"Stop Mission…"});
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/missions/m1/pause").size(), 1);
}

TEST_F(ActivityRowsTest, TheReviewLoadsOnceAndShowsObjectivesCausesLessonsAndPhases)
{
    server.on("GET", "/api/v1/missions/m1/objectives",
              ScriptedReply::json(200, R"({"items":[{"objective_id":"o1","tenant_id":"t1","title":"Draft the memo",)"
                                       R"("description":"d","success_criteria":[],"status":"completed",)"
                                       R"("priority":"low","dependencies":[],"budget":{"max_runs":1,"max_tokens":1,)"
                                       R"("max_cost_usd":1,"spent_runs":0,"spent_tokens":0,"spent_cost_usd":0},)"
                                       R"("progress_notes":[],"created_at":"2026-01-01T00:00:00Z",)"
                                       R"("updated_at":"2026-01-01T00:00:00Z"}],"total":1})"));
    server.on("GET", "/api/v1/missions/m1/aar",
              ScriptedReply::json(
                  200, R"({"mission_id":"m1","outcome":"partial","phases":[{"phase":"plan","duration_ms":725000},)"
                       R"({"phase":"execute","duration_ms":3000000}],"objective_outcomes":[)"
                       R"({"objective_id":"o1","final_status":"done","strikes_used":0,"verified":true},)"
                       R"({"objective_id":"o9","final_status":"Completed","strikes_used":2,"verified":false,)"
                       R"("cost_usd":0.004,"abort_reason":"budget_exhausted"}],)"
                       R"("failure_analysis":{"failed_objective_ids":["o9"],"root_causes":[)"
                       R"({"objective_id":"o9","category":"budget","details":"Ran out of budget"}]},)"
                       R"("lessons":[{"pattern":"Large scope","recommendation":"Split it up"}]})")
                  .after(200ms));
    loadMissions({rowsMission("m1", "completed", R"("outcome":"partial",)")});
    MissionRow *shown = row(0);
    QTest::mouseClick(shown->reviewButton(), Qt::LeftButton);
    MissionReviewPopover *review = shown->reviewPopover();
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->texts().contains(QStringLiteral("Loading the review…")));
    EXPECT_TRUE(review->texts().contains(QStringLiteral("Partly completed")));
    const int loadingHeight = review->height();
    ASSERT_TRUE(spin([&] { return review->texts().contains(QStringLiteral("Lessons")); }));
    // The popover grows to its loaded content, which then needs no scrolling.
    ASSERT_TRUE(spin([&] { return review->height() > loadingHeight; }));
    spin([] { return false; }, false, 50ms);
    EXPECT_EQ(review->height(), review->sizeHint().height());
    const auto *scroll = review->findChild<velko::ActivityDetailsScrollContent *>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the whole review is in sight";
    const QStringList texts = review->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Draft the memo"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Objective 2"))) << "an objective missing from the plan";
    EXPECT_TRUE(texts.contains(QStringLiteral("Done · Verified")));
    EXPECT_TRUE(texts
                    .filter(QRegularExpression(QStringLiteral("^Completed · Not verified · 2 retries · less than "
                                                              ".*0.01 · Budget exhausted$")))
                    .size()
                == 1);
    EXPECT_TRUE(texts.contains(QStringLiteral("Ran out of budget")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Split it up")));
    EXPECT_TRUE(texts.contains(MissionReviewPopover::tr("%n phases · %1", nullptr, 2).arg(QStringLiteral("1h 2m 5s"))))
        << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Loading the review…")));
    const QStringList icons{review->findChild<QLabel *>(QStringLiteral("checkmark.circle"))->objectName(),
                            review->findChild<QLabel *>(QStringLiteral("xmark.circle"))->objectName()};
    EXPECT_EQ(icons.size(), 2) << "\"done\" is a check mark, \"Completed\" is not";

    review->close();
    QCoreApplication::processEvents();
    shown->showReview();
    ASSERT_TRUE(shown->reviewPopover());
    EXPECT_TRUE(shown->reviewPopover()->texts().contains(QStringLiteral("Lessons"))) << "shown at once";
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m1/aar").size(), 1) << "a loaded review is not read again";
}

TEST_F(ActivityRowsTest, AReviewThePlatformLacksOrCouldNotReadSaysSo)
{
    server.on("GET", "/api/v1/missions/m1/objectives", ScriptedReply::json(200, R"({"items":[],"total":0})"));
    server.on("GET", "/api/v1/missions/m2/objectives", ScriptedReply::json(200, R"({"items":[],"total":0})"));
    server.on("GET", "/api/v1/missions/m1/aar", ScriptedReply::json(404, R"({"detail":"no review"})"));
    server.on(
        "GET", "/api/v1/missions/m2/aar",
        {ScriptedReply::empty(503), ScriptedReply::json(200, R"({"mission_id":"m2","outcome":"failed","phases":[],)"
                                                             R"("objective_outcomes":[],"lessons":[]})")});
    loadMissions({rowsMission("m1", "failed"), rowsMission("m2", "failed")});
    MissionRow *missing = row(0);
    missing->showReview();
    ASSERT_TRUE(spin([&] {
        return missing->reviewPopover()->texts().contains(QStringLiteral("No review is available for this mission."));
    }));
    EXPECT_TRUE(missing->reviewPopover()->findChildren<QPushButton *>().isEmpty()) << "nothing to retry";

    MissionRow *failing = row(1);
    failing->showReview();
    MissionReviewPopover *review = failing->reviewPopover();
    QPushButton *tryAgain = nullptr;
    ASSERT_TRUE(spin([&] {
        for (QPushButton *button : review->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Try Again"))
                tryAgain = button;
        }
        return tryAgain != nullptr;
    }));
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return activity->reviews().value(QStringLiteral("m2")).isLoaded(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m2/aar").size(), 2);
}

TEST_F(ActivityRowsTest, ATaskRowOffersRunNowOnlyForAnAssignedTaskAndNothingWithoutTheRightToManage)
{
    using velko::TaskItem;
    using velko::TaskRow;
    struct Case
    {
        const char *name;
        std::optional<QString> agentId, teamId, agentName;
        bool canManage, isBusy;
        QString assigneeLine; // empty: no assignee line at all
        bool runEnabled;
        QStringList contextMenu;
    };
    const QStringList both{QStringLiteral("Run Now"), QStringLiteral("Remove Task…")};
    const Case cases[] = {
        {"unassigned", {}, {}, QStringLiteral("Ada"), true, false, QStringLiteral("No agent assigned"), false, both},
        {"agent", QStringLiteral("a1"), {}, QStringLiteral("Ada"), true, false, QStringLiteral("Ada"), true, both},
        {"team without name", {}, QStringLiteral("team1"), {}, true, false, {}, true, both},
        {"cannot manage",
         QStringLiteral("a1"),
         {},
         QStringLiteral("Ada"),
         false,
         false,
         QStringLiteral("Ada"),
         true,
         {}},
        {"busy", QStringLiteral("a1"), {}, QStringLiteral("Ada"), true, true, QStringLiteral("Ada"), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskItem task;
        task.id = QStringLiteral("t1");
        task.title = QStringLiteral("Water the plants");
        task.assignAgentId = c.agentId;
        task.assignTeamId = c.teamId;
        task.agentName = c.agentName;
        int runs = 0;
        int removals = 0;
        auto *row = keep(std::make_unique<TaskRow>(
            task, c.canManage, c.isBusy, [&] { ++runs; }, [&] { ++removals; }));
        const QStringList shown = rowsTexts(row);
        EXPECT_EQ(shown.contains(QStringLiteral("No agent assigned")), c.assigneeLine == "No agent assigned");
        if (!c.assigneeLine.isEmpty())
            EXPECT_TRUE(shown.contains(c.assigneeLine)) << shown.join('|').toStdString();
        else
            EXPECT_EQ(shown, QStringList{task.title});
        EXPECT_EQ(row->contextMenuTexts(), c.contextMenu);

        const QList<QAction *> entries = row->actionsMenu()->actions();
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[0]->text(), QStringLiteral("Run Now"));
        EXPECT_TRUE(entries[1]->isSeparator());
        EXPECT_EQ(entries[2]->text(), QStringLiteral("Remove Task…"));
        EXPECT_EQ(entries[0]->isEnabled(), c.runEnabled);
        EXPECT_TRUE(entries[2]->isEnabled());
        if (c.isBusy) {
            EXPECT_FALSE(row->menuButton());
            const auto *spinner = row->findChild<QProgressBar *>();
            ASSERT_TRUE(spinner);
            EXPECT_EQ(spinner->accessibleName(), QStringLiteral("In Progress"));
            continue;
        }
        ASSERT_TRUE(row->menuButton());
        EXPECT_EQ(row->menuButton()->isEnabled(), c.canManage);
        EXPECT_EQ(row->menuButton()->toolTip(), QStringLiteral("Task actions"));
        EXPECT_EQ(row->menuButton()->accessibleName(), QStringLiteral("Actions for “Water the plants”"));
        if (c.canManage && c.runEnabled) {
            entries[0]->trigger();
            entries[2]->trigger();
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(removals, 1);
        }
    }
}

TEST_F(ActivityRowsTest, ATaskRowShowsItsScheduleLine)
{
    velko::TaskItem task;
    task.title = QStringLiteral("Report");
    task.assignAgentId = QStringLiteral("a1");
    task.repeats = true;
    auto *repeating = keep(std::make_unique<velko::TaskRow>(task, true, false, nullptr, nullptr));
    EXPECT_TRUE(rowsTexts(repeating).contains(QStringLiteral("Repeats")));
    task.repeats = false;
    task.dueAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), QTimeZone::utc());
    auto *due = keep(std::make_unique<velko::TaskRow>(task, true, false, nullptr, nullptr));
    EXPECT_TRUE(rowsTexts(due).contains(velko::ActivityDecisionCards::taskScheduleText(task, QLocale())));
    EXPECT_FALSE(rowsTexts(due).filter(QRegularExpression(QStringLiteral("^Due "))).isEmpty());
}

TEST_F(ActivityRowsTest, AFinishedTaskSaysHowItEndedWithItsIconAndWhenItLastChanged)
{
    using K = velko::RunStatusValue::Kind;
    using velko::TaskItem;
    struct Case
    {
        TaskItem::Status status;
        std::optional<velko::RunStatusValue> lastRun;
        QString symbol, outcome;
    };
    const Case cases[] = {
        {TaskItem::Status(velko::TaskStatusKind::cancelled), velko::RunStatusValue(K::completed),
         QStringLiteral("minus.circle"), QStringLiteral("Removed from the schedule")},
        {TaskItem::Status(velko::TaskStatusKind::done), {}, QStringLiteral("checkmark.circle"), QStringLiteral("Done")},
        {TaskItem::Status(velko::TaskStatusKind::done), velko::RunStatusValue(K::failed),
         QStringLiteral("exclamationmark.triangle"), QStringLiteral("Didn't finish")},
        {TaskItem::Status(velko::TaskStatusKind::done), velko::RunStatusValue(K::rejected),
         QStringLiteral("hand.raised"), QStringLiteral("Declined")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.outcome.toStdString());
        TaskItem task;
        task.title = QStringLiteral("Water the plants");
        task.status = c.status;
        task.lastRunStatus = c.lastRun;
        auto *row = keep(std::make_unique<velko::FinishedTaskRow>(task));
        EXPECT_TRUE(row->findChild<QLabel *>(c.symbol)) << "outcome icon";
        EXPECT_TRUE(rowsTexts(row).contains(c.outcome)) << rowsTexts(row).join('|').toStdString();
    }
    TaskItem changed;
    changed.title = QStringLiteral("Report");
    changed.status = TaskItem::Status(velko::TaskStatusKind::done);
    changed.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
    auto *row = keep(std::make_unique<velko::FinishedTaskRow>(changed));
    EXPECT_TRUE(rowsTexts(row).contains(QStringLiteral("Done · 3 hr. ago"))) << rowsTexts(row).join('|').toStdString();
}

TEST_F(ActivityRowsTest, RunDetailsWordEachStepsStatusAndShowTheRunsFailureAndStepErrorsAsErrorNotes)
{
    server.on(
        "GET", "/api/v1/runs/r1/steps",
        ScriptedReply::json(
            200,
            R"({"run_id":"r1","steps":[{"status":"running"},{"status":"completed"},)"
            R"({"status":"failed","error":"The search service timed out"},)"
            R"({"status":"Completed"},{"status":"in_progress","error":""},{}],)"
            R"("outside_steps":{"input_tokens":10,"output_tokens":5,"thinking_tokens":0,"llm_calls":2,"cost_usd":0.01}})"));
    activity = velko::makeModel<ConversationActivity>(client(), QStringLiteral("s1"), true, true);
    velko::RunItem run;
    run.id = QStringLiteral("r1");
    run.status = velko::RunStatusValue(velko::RunStatusValue::Kind::failed);
    run.summary = QStringLiteral("Find the three cheapest flights to Lisbon for the team offsite next spring, "
                                 "comparing the direct ones with those that change in Madrid or Paris, and say "
                                 "which of them allow a free change of date up to a week before departure");
    run.failure = velko::RunFailure{};
    run.failure->message = QStringLiteral("The agent stopped after too many attempts");
    auto *popover = keep(std::make_unique<velko::RunDetailsPopover>(run, activity));
    ASSERT_TRUE(spin([&] { return popover->texts().contains(QStringLiteral("Step 6")); }));

    const QStringList shown = popover->texts();
    const auto statusOf = [&](int step) {
        const qsizetype at = shown.indexOf(QStringLiteral("Step %1").arg(step));
        return at >= 0 && at + 1 < shown.size() ? shown[at + 1] : QString();
    };
    const QStringList wording{"Running", "Completed", "Failed", "Completed", "In progress"};
    for (int step = 1; step <= wording.size(); ++step)
        EXPECT_EQ(statusOf(step), wording[step - 1]) << "step " << step;
    EXPECT_EQ(statusOf(6), QStringLiteral("Planning and checking")) << "a step without a status shows none";

    QStringList notes;
    for (const velko::InlineNote *note : popover->findChildren<velko::InlineNote *>()) {
        EXPECT_EQ(note->kind(), velko::InlineNote::Kind::error);
        notes.append(note->text());
    }
    EXPECT_EQ(notes, (QStringList{"The agent stopped after too many attempts", "The search service timed out"}));
    EXPECT_TRUE(popover->findChild<QLabel *>(QStringLiteral("exclamationmark.triangle"))) << "status icon";
    QLabel *title = nullptr;
    for (QLabel *label : popover->findChildren<QLabel *>()) {
        if (label->text() == *run.summary)
            title = label;
    }
    ASSERT_TRUE(title);
    EXPECT_EQ(title->toolTip(), *run.summary);
    EXPECT_LE(title->height(), title->fontMetrics().lineSpacing() * 3 + 2) << "at most three lines";
    EXPECT_TRUE(shown.contains(QStringLiteral("Didn't finish"))) << shown.join('|').toStdString();
}

TEST_F(ActivityRowsTest, RunDetailsScrollALongStepListAndLoadAgainWhenTheRunsStatusChanges)
{
    QList<QByteArray> steps;
    for (int i = 0; i < 40; ++i)
        steps.append(R"({"status":"completed","tool_calls":["web_search"],"metrics":{"llm_calls":1}})");
    server.on("GET", "/api/v1/runs/r1/steps",
              ScriptedReply::json(200, R"({"run_id":"r1","steps":[)" + steps.join(',') + "]}"));
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[)" + rowsRun("r1", "running") + R"(],"has_more":false})"));
    loadMissions({});
    ASSERT_EQ(activity->currentRuns().size(), 1);
    auto *popover = keep(std::make_unique<velko::RunDetailsPopover>(activity->currentRuns()[0], activity));
    ASSERT_TRUE(spin([&] { return popover->texts().contains(QStringLiteral("Step 40")); }));
    popover->adjustSize();
    QCoreApplication::processEvents();
    velko::ActivityDetailsScrollContent *scroll = popover->scrollContent();
    EXPECT_LE(scroll->height(), velko::ActivityDetailsScrollContent::maximumContentHeight);
    EXPECT_LE(popover->height(), 640);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the steps scroll";
    QLabel *lastStep = nullptr;
    for (QLabel *label : popover->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Step 40"))
            lastStep = label;
    }
    EXPECT_TRUE(lastStep && scroll->isAncestorOf(lastStep));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs/r1/steps").size(), 1);

    activity->refresh();
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs/r1/steps").size(), 1) << "the same status loads nothing";
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[)" + rowsRun("r1", "completed") + R"(],"has_more":false})"));
    activity->refresh();
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/runs/r1/steps").size() == 2; }));
    ASSERT_TRUE(spin([&] { return popover->findChild<QLabel *>(QStringLiteral("checkmark.circle")) != nullptr; }))
        << "the title line follows the new status";
}

TEST_F(ActivityRowsTest, ARunIsTitledByTheMessageThatStartedItElseByItsStatus)
{
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[)"
                                           + rowsRun("r1", "completed",
                                                     R"(,"input":{"message":"Summarise **the** report"},)"
                                                     R"("metrics":{"duration_ms":125000})")
                                           + "," + rowsRun("r2", "failed") + R"(],"has_more":false})"));
    server.on("GET", "/api/v1/runs/r2/steps", ScriptedReply::json(200, R"({"run_id":"r2","steps":[]})"));
    loadMissions({});
    const QList<velko::RunItem> runs = activity->currentRuns();
    ASSERT_EQ(runs.size(), 2);
    auto *first = keep(std::make_unique<velko::RunHistoryRow>(runs[0], activity));
    auto *second = keep(std::make_unique<velko::RunHistoryRow>(runs[1], activity));
    EXPECT_TRUE(rowsTexts(first).contains(QStringLiteral("Summarise the report")))
        << rowsTexts(first).join('|').toStdString();
    EXPECT_TRUE(rowsTexts(first).filter(QStringLiteral("Completed · 2m 5s")).size() == 1)
        << rowsTexts(first).join('|').toStdString();
    EXPECT_TRUE(rowsTexts(second).contains(QStringLiteral("Didn't finish")));
    EXPECT_EQ(second->detailsButton()->accessibleName(), QStringLiteral("Details of “Didn't finish”"));

    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(second->popover()) << "a single click opens nothing";
    QTest::mouseDClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->popover());
    ASSERT_TRUE(
        spin([&] { return second->popover()->texts().contains(QStringLiteral("The run finished without steps.")); }));
}

TEST_F(ActivityRowsTest, APageShowsOneFailurePerReasonAndItsTryAgainReloadsEverySectionThatFailed)
{
    using velko::AppError;
    const auto failed =
        velko::LoadState<QList<int>>::failed(AppError(AppError::Kind::offline, velko::ErrorRecovery::retry()));
    velko::PageErrors page;
    int reloads = 0;
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    velko::LoadStateRowsEnvironment environment;
    environment.pageErrors = &page;
    const auto draw = [&](const QString &section, const velko::LoadState<QList<int>> &state) {
        velko::addLoadStateRows(
            column, state, [&reloads]() { ++reloads; }, [](const QList<int> &) {}, section, environment, &host);
    };
    draw(QStringLiteral("a"), failed);
    draw(QStringLiteral("b"), failed);
    QStringList texts = rowsTexts(&host);
    EXPECT_EQ(texts.filter(QStringLiteral("Not loaded: ")).size(), 1) << texts.join('|').toStdString();
    QPushButton *tryAgain = nullptr;
    for (QPushButton *button : host.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Try Again"))
            tryAgain = button;
    }
    ASSERT_TRUE(tryAgain);
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    EXPECT_EQ(reloads, 2) << "one Try Again reloads both sections";

    // Once the first section loads again, the second shows the failure in full.
    draw(QStringLiteral("a"), velko::LoadState<QList<int>>::loading(std::nullopt));
    QWidget later;
    auto *laterColumn = new QVBoxLayout(&later);
    velko::addLoadStateRows(
        laterColumn, failed, [] {}, [](const QList<int> &) {}, QStringLiteral("b"), environment, &later);
    EXPECT_TRUE(rowsTexts(&later).filter(QStringLiteral("Not loaded: ")).isEmpty());
}

TEST_F(ActivityRowsTest, InsideTheSettingsAMissingPermissionAsksForTheOwnerInsteadOfOpeningTheSettings)
{
    using velko::AppError;
    const AppError refused(AppError::Kind::noPermission,
                           velko::ErrorRecovery::openSettings(velko::SettingsPane::account));
    const AppError offline(AppError::Kind::offline, velko::ErrorRecovery::retry());
    struct Case
    {
        const char *name;
        AppError error;
        bool isInSettings;
        bool asksOwner;
    };
    const Case cases[] = {
        {"settings, refused", refused, true, true},
        {"elsewhere, refused", refused, false, false},
        {"settings, offline", offline, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int retries = 0;
        velko::ActionErrorRow row(
            c.error, [&retries]() { ++retries; }, nullptr, {}, nullptr, c.isInSettings);
        row.show();
        EXPECT_FALSE(row.dismissButton()) << "no dismiss action: no close button";
        EXPECT_TRUE(row.findChild<QLabel *>(c.error.symbolName())) << "the title leads with the error's symbol";
        EXPECT_EQ(row.error().recovery.kind() == velko::ErrorRecovery::Kind::contactOwner, c.asksOwner);
        EXPECT_EQ(row.error().kind, c.error.kind) << "only the recovery changes";
        EXPECT_EQ(row.actions()->ownerNote()->isVisibleTo(&row), c.asksOwner);
        const QPushButton *recovery = row.actions()->recoveryButton();
        const bool opensSettings = recovery->isVisibleTo(&row) && recovery->text() == QStringLiteral("Open Settings…");
        EXPECT_EQ(opensSettings, c.error.recovery.kind() == velko::ErrorRecovery::Kind::openSettings && !c.asksOwner);
    }
}

} // namespace
