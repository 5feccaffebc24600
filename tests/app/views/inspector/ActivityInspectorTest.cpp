// The inspector of a conversation against the loopback platform: its tabs,
// the Activity tab's sections, a run's details popover and removing a task
// from the schedule, driven by clicks as a person would.
#include "app/views/inspector/ActivityInspector.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/inspector/ConversationInspector.h"
#include "app/views/inspector/FilesInspector.h"
#include "app/views/inspector/MiddleElidedLabel.h"
#include "app/views/inspector/RunDetailsPopover.h"
#include "app/views/inspector/RunHistoryRow.h"
#include "app/views/inspector/TaskRow.h"

#include "app/conversations/ConversationActivity.h"
#include "tests/app/conversations/ConversationModelFixture.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace convotest;
using velko::ActivityInspector;
using velko::ConversationInspector;
using velko::InspectorTab;

namespace {

QByteArray inspectorTodo(const QByteArray &id, const QByteArray &status)
{
    return R"({"todo_id":")" + id + R"(","session_id":"s1","tenant_id":"t1","title":"Task )" + id + R"(","status":")"
           + status + R"(","assign_agent_id":"a1","created_at":"2026-01-01T00:00:00Z",)"
           + R"("updated_at":"2026-01-01T00:00:00Z"})";
}

class ActivityInspectorTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[]})"));
        server.on("GET", "/api/v1/missions", ScriptedReply::json(200, R"({"items":[],"total":0})"));
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
    }
    void TearDown() override
    {
        views.clear();
        ConversationModelFixture::TearDown();
    }

    std::shared_ptr<ConversationModel> makeLoaded()
    {
        velko::ConversationModelSetup setup;
        setup.sessionId = QStringLiteral("s1");
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.canManageTasks = true;
        auto model = velko::makeModel<ConversationModel>(client(), connectivity, setup);
        models.append(model);
        model->activity()->refresh();
        EXPECT_TRUE(spin([&] {
            const auto &a = *model->activity();
            return a.tasks().isLoaded() && a.runs().isLoaded() && a.missions().isLoaded();
        }));
        return model;
    }
    ActivityInspector *show(const std::shared_ptr<ConversationModel> &model)
    {
        auto view = std::make_unique<ActivityInspector>(model, QStringLiteral("Head Agent"));
        view->resize(280, 600);
        view->show();
        auto *shown = view.get();
        views.push_back(std::move(view));
        QCoreApplication::processEvents();
        return shown;
    }
    static QStringList texts(const QWidget *view)
    {
        QStringList out;
        for (const QLabel *label : view->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                out.append(label->text());
        }
        return out;
    }

    std::vector<std::unique_ptr<QWidget>> views;
};

TEST_F(ActivityInspectorTest, AnEmptyConversationSaysNothingIsScheduledAndNoRunsHaveHappened)
{
    auto model = makeLoaded();
    auto *view = show(model);
    const QPointer<QLabel> anyLabel = view->findChildren<QLabel *>().value(0);
    model->setDraftText(QStringLiteral("typing"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(anyLabel) << "typing in the composer leaves the activity as it is";
    const QStringList shown = texts(view);
    EXPECT_TRUE(shown.contains(QStringLiteral("Nothing scheduled"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("No runs yet")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Needs You")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Missions"))) << "no finished mission: no section";
    EXPECT_FALSE(view->costFooter()->isVisibleTo(view)) << "no run reports a cost";
}

TEST_F(ActivityInspectorTest, ARunOpensItsDetailsWhichLoadTheStepsAndTheirTotal)
{
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[{"run_id":"r1","tenant_id":"t1","agent_id":"a1",)"
                                       R"("status":"completed","created_at":"2026-01-01T00:00:00Z",)"
                                       R"("metrics":{"total_cost_usd":0.25}}],"has_more":false})"));
    server.on("GET", "/api/v1/runs/r1/steps",
              ScriptedReply::json(200, R"({"run_id":"r1","steps":[{"step_index":1,"status":"completed",)"
                                       R"("tool_calls":["web_search"],"metrics":{"input_tokens":1200,)"
                                       R"("output_tokens":300,"llm_calls":2,"cost_usd":0.25}}],)"
                                       R"("total_cost_usd":0.25})")
                  .after(300ms));
    auto *view = show(makeLoaded());
    EXPECT_EQ(view->costFooter()->text(), ActivityInspector::costFooterText(1, 0.25));
    EXPECT_TRUE(view->costFooter()->text().startsWith(QStringLiteral("1 run costs about")));
    const auto rows = view->findChildren<velko::RunHistoryRow *>();
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(rows[0]->detailsButton(), Qt::LeftButton);
    auto *popover = rows[0]->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->texts().contains(QStringLiteral("Loading the steps…")));
    ASSERT_TRUE(spin([&] { return popover->texts().contains(QStringLiteral("Step 1")); }));
    const QStringList shown = popover->texts();
    EXPECT_TRUE(shown.contains(QStringLiteral("Total")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Web search")));
    EXPECT_TRUE(shown.filter(QStringLiteral("tokens · 2 model calls")).size() == 1) << shown.join('|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Loading the steps…")));
}

TEST_F(ActivityInspectorTest, RemovingATaskAsksFirstAndSendsOnlyWhenConfirmed)
{
    server.on("GET", "/api/v1/sessions/s1/todos",
              ScriptedReply::json(200, R"({"todos":[)" + inspectorTodo("t1", "pending") + "]}"));
    server.on("PATCH", "/api/v1/sessions/s1/todos/t1", ScriptedReply::json(200, inspectorTodo("t1", "cancelled")));
    auto model = makeLoaded();
    auto *view = show(model);
    const auto choose = [&](const QString &answer) {
        const auto rows = view->findChildren<velko::TaskRow *>();
        ASSERT_EQ(rows.size(), 1);
        QAction *remove = nullptr;
        for (QAction *action : rows[0]->actionsMenu()->actions()) {
            if (action->text() == QStringLiteral("Remove Task…"))
                remove = action;
        }
        ASSERT_TRUE(remove);
        remove->trigger();
        QMessageBox *box = view->removeTaskConfirmation();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Remove “Task t1” from the schedule?"));
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == answer)
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
    };
    choose(QStringLiteral("Cancel"));
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(server.requestsTo("PATCH", "/api/v1/sessions/s1/todos/t1").isEmpty());
    choose(QStringLiteral("Remove Task"));
    ASSERT_TRUE(spin([&] { return model->activity()->finishedTasks().size() == 1; }));
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/sessions/s1/todos/t1").size(), 1);
    ASSERT_TRUE(spin([&] { return texts(view).contains(QStringLiteral("Recent Tasks")); }));
}

TEST_F(ActivityInspectorTest, TheCostFooterCountsTheRunsThatReportACostAndSaysLessThanACentBelowOne)
{
    struct Case
    {
        const char *name;
        QByteArray costs; // the runs' metrics, one object a run
        QString footer;
    };
    const Case cases[] = {
        {"under a cent", R"({"total_cost_usd":0.003}|{"total_cost_usd":0.004})",
         ActivityInspector::costFooterText(2, 0.007)},
        {"exactly a cent", R"({"total_cost_usd":0.004}|{"total_cost_usd":0.006})",
         ActivityInspector::costFooterText(2, 0.01)},
        {"nothing spent", R"({"total_cost_usd":0}|{"total_cost_usd":0})", ActivityInspector::costFooterText(2, 0)},
        {"a run without a cost is not counted", R"({"total_cost_usd":0.25}|{})",
         ActivityInspector::costFooterText(1, 0.25)},
    };
    EXPECT_TRUE(cases[0].footer.startsWith(QStringLiteral("2 runs cost less than"))) << cases[0].footer.toStdString();
    EXPECT_TRUE(cases[1].footer.startsWith(QStringLiteral("2 runs cost about"))) << cases[1].footer.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray items;
        int i = 0;
        for (const QByteArray &metrics : c.costs.split('|')) {
            items += QByteArray(items.isEmpty() ? "" : ",") + R"({"run_id":"r)" + QByteArray::number(++i)
                     + R"(","tenant_id":"t1","agent_id":"a1","status":"completed",)"
                     + R"("created_at":"2026-01-01T00:00:00Z","metrics":)" + metrics + "}";
        }
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[)" + items + R"(],"has_more":false})"));
        auto *view = show(makeLoaded());
        EXPECT_TRUE(view->costFooter()->isVisibleTo(view));
        EXPECT_EQ(view->costFooter()->text(), c.footer);
    }
}

TEST_F(ActivityInspectorTest, MoreThanTenFinishedTasksFoldBehindShowAll)
{
    for (const int count : {10, 11}) {
        SCOPED_TRACE(count);
        QByteArray todos;
        for (int i = 0; i < count; ++i)
            todos += QByteArray(i ? "," : "") + inspectorTodo("t" + QByteArray::number(i), "done");
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[)" + todos + "]}"));
        auto *view = show(makeLoaded());
        const auto rows = [&]() { return view->findChildren<velko::FinishedTaskRow *>().size(); };
        const auto button = [&](const QString &text) -> QPushButton * {
            for (QPushButton *b : view->findChildren<QPushButton *>())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
        if (count == 10) {
            EXPECT_EQ(rows(), 10);
            EXPECT_FALSE(button(QStringLiteral("Show All (10)")));
            continue;
        }
        EXPECT_EQ(rows(), 10);
        QPushButton *showAll = button(QStringLiteral("Show All (11)"));
        ASSERT_TRUE(showAll);
        QTest::mouseClick(showAll, Qt::LeftButton);
        ASSERT_TRUE(spin([&] { return rows() == 11; }));
        QPushButton *fewer = button(QStringLiteral("Show Fewer"));
        ASSERT_TRUE(fewer);
        QTest::mouseClick(fewer, Qt::LeftButton);
        ASSERT_TRUE(spin([&] { return rows() == 10; }));
    }
}

TEST_F(ActivityInspectorTest, TheAgentsNameFollowsTheConversationsAgentAndTheEmptyScheduleShowsItsCalendar)
{
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a2","status":"active",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})"));
    auto model = makeLoaded();
    auto *view = show(model);
    QStringList asked;
    view->followAgentName([&asked](const QString &agentId) {
        asked.append(agentId);
        return agentId == QStringLiteral("a2") ? QStringLiteral("Bea") : QStringLiteral("Ada");
    });
    EXPECT_EQ(view->agentName(), QStringLiteral("Ada"));
    model->load();
    ASSERT_TRUE(spin([&] { return model->agentId() == QStringLiteral("a2"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->agentName(), QStringLiteral("Bea")) << "the platform named another agent for the conversation";
    EXPECT_TRUE(asked.contains(QStringLiteral("a2")));

    const QWidget *empty = view->findChild<QWidget *>(QStringLiteral("nothingScheduled"));
    ASSERT_TRUE(empty);
    const auto *icon = empty->findChild<QLabel *>(QStringLiteral("calendar.badge.clock"));
    ASSERT_TRUE(icon);
    EXPECT_TRUE(velko::isHiddenFromAccessibility(icon)) << "the symbol is decoration";
    EXPECT_TRUE(texts(empty).contains(QStringLiteral("Nothing scheduled")));
}

TEST_F(ActivityInspectorTest, TheCostFooterKeepsOneLineAndCutsALongTextInTheMiddle)
{
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[{"run_id":"r1","tenant_id":"t1","agent_id":"a1",)"
                                       R"("status":"completed","created_at":"2026-01-01T00:00:00Z",)"
                                       R"("metrics":{"total_cost_usd":1234567.5}}],"has_more":false})"));
    auto *view = show(makeLoaded());
    velko::MiddleElidedLabel *footer = view->costFooter();
    const QString full = ActivityInspector::costFooterText(1, 1234567.5);
    EXPECT_EQ(footer->text(), full);
    EXPECT_EQ(footer->toolTip(), full);
    EXPECT_EQ(footer->accessibleName(), full);
    view->resize(120, 600);
    QCoreApplication::processEvents();
    EXPECT_LT(footer->width(), footer->fontMetrics().horizontalAdvance(full)) << "the footer doesn't widen the tab";
    const QString shown = footer->shownText();
    ASSERT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(full.left(2)));
    EXPECT_TRUE(shown.endsWith(full.right(1))) << "the amount's end stays in sight";
    EXPECT_EQ(footer->height(), footer->sizeHint().height()) << "one line";
}

TEST_F(ActivityInspectorTest, TheInspectorOpensOnTheTabTheWindowKeeps)
{
    auto model = makeLoaded();
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded(); }));
    // The window's kept tab: a new window starts on Activity.
    InspectorTab kept = InspectorTab::activity;
    const auto open = [&]() {
        auto inspector =
            std::make_unique<ConversationInspector>(model, kept, [&](InspectorTab tab, QWidget *parent) -> QWidget * {
                if (tab == InspectorTab::files)
                    return new velko::FilesInspector(model, {}, parent);
                return tab == InspectorTab::activity ? new ActivityInspector(model, QString(), parent) : nullptr;
            });
        inspector->onTabChosen = [&](InspectorTab tab) { kept = tab; };
        inspector->resize(280, 500);
        inspector->show();
        return inspector;
    };
    auto first = open();
    EXPECT_TRUE(first->segment(InspectorTab::activity)->isChecked());
    EXPECT_TRUE(qobject_cast<ActivityInspector *>(first->tabView()));
    EXPECT_EQ(first->segment(InspectorTab::agents)->text(), QStringLiteral("Participants"));
    EXPECT_EQ(first->segment(InspectorTab::files)->toolTip(), QStringLiteral("Files of this conversation"));

    QTest::mouseClick(first->segment(InspectorTab::files), Qt::LeftButton);
    EXPECT_EQ(kept, InspectorTab::files);
    ASSERT_TRUE(qobject_cast<velko::FilesInspector *>(first->tabView()));
    EXPECT_TRUE(texts(first->tabView()).contains(QStringLiteral("No Files Yet")));
    first.reset();

    auto reopened = open();
    EXPECT_TRUE(reopened->segment(InspectorTab::files)->isChecked()) << "reopening keeps the chosen tab";
    EXPECT_EQ(velko::inspectorTabValue(kept), QStringLiteral("files"));
}

} // namespace
