// What the Activity tab and a run's details look like with a conversation that
// has scheduled, unscheduled and finished tasks, runs that report their cost
// and a finished mission. VELKO_UPDATE_GOLDEN=1 writes new pictures.
#include "app/views/inspector/ActionErrorRow.h"
#include "app/views/inspector/ActivityInspector.h"
#include "app/views/inspector/RunDetailsPopover.h"
#include "app/views/inspector/RunHistoryRow.h"

#include "app/conversations/ConversationActivity.h"
#include "tests/app/conversations/ConversationModelFixture.h"
#include "tests/support/app/GoldenImage.h"

#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

namespace {

using convotest::ScriptedReply;

QByteArray goldenTodo(const QByteArray &id, const QByteArray &title, const QByteArray &status,
                      const QByteArray &extra = {})
{
    return R"({"todo_id":")" + id + R"(","session_id":"s1","tenant_id":"t1","title":")" + title + R"(","status":")"
           + status + R"(",)" + extra + R"("created_at":"2020-01-01T00:00:00Z","updated_at":"2020-01-01T00:00:00Z"})";
}

class InspectorGoldenImageTest : public convotest::ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        m_look.emplace([](QPalette &light) {
            light.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xE1));
            light.setColor(QPalette::HighlightedText, Qt::white);
            light.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
            light.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        });
        server.on(
            "GET", "/api/v1/sessions/s1/todos",
            ScriptedReply::json(
                200, R"({"todos":[)"
                         + goldenTodo("t1", "Send the weekly summary", "pending",
                                      R"("assign_agent_id":"a1","agent_name":"Ada","recurrence":{"cron":"0 9 * * 1"},)")
                         + "," + goldenTodo("t2", "Tidy the shared folder", "pending") + ","
                         + goldenTodo("t3", "Book the venue", "done") + "]}"));
        server.on("GET", "/api/v1/runs",
                  ScriptedReply::json(200, R"({"items":[)"
                                           R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"completed",)"
                                           R"("created_at":"2020-01-01T00:00:00Z","metrics":{"total_cost_usd":0.25}},)"
                                           R"({"run_id":"r2","tenant_id":"t1","agent_id":"a1","status":"failed",)"
                                           R"("created_at":"2020-01-01T00:00:00Z","metrics":{"total_cost_usd":0.5}})"
                                           R"(],"has_more":false})"));
        server.on("GET", "/api/v1/missions",
                  ScriptedReply::json(200, R"({"items":[{"mission_id":"m1","tenant_id":"t1","session_id":"s1",)"
                                           R"("created_by":"u1","goal":"Launch the newsletter",)"
                                           R"("classification":"mission","status":"completed","objective_ids":[],)"
                                           R"("checkpoint_ids":[],"created_at":"2020-01-01T00:00:00Z",)"
                                           R"("updated_at":"2020-01-01T00:00:00Z"}],"total":1})"));
        server.on("GET", "/api/v1/runs/r1/steps",
                  ScriptedReply::json(200, R"({"run_id":"r1","steps":[{"step_index":1,"status":"completed",)"
                                           R"("tool_calls":["web_search"],"metrics":{"input_tokens":1200,)"
                                           R"("output_tokens":300,"llm_calls":2,"cost_usd":0.25}}],)"
                                           R"("total_cost_usd":0.25})"));
    }
    void TearDown() override
    {
        views.clear();
        ConversationModelFixture::TearDown();
        m_look.reset();
    }

    std::shared_ptr<velko::ConversationModel> loaded()
    {
        velko::ConversationModelSetup setup;
        setup.sessionId = QStringLiteral("s1");
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.canManageTasks = true;
        auto model = velko::makeModel<velko::ConversationModel>(client(), connectivity, setup);
        models.append(model);
        model->activity()->refresh();
        EXPECT_TRUE(spin([&] {
            const auto &a = *model->activity();
            return a.tasks().isLoaded() && a.runs().isLoaded() && a.missions().isLoaded();
        }));
        return model;
    }
    velko::ActivityInspector *show(const std::shared_ptr<velko::ConversationModel> &model)
    {
        auto view = std::make_unique<velko::ActivityInspector>(model, QStringLiteral("Head Agent"));
        view->resize(280, 720);
        view->show();
        auto *shown = view.get();
        views.push_back(std::move(view));
        QCoreApplication::processEvents();
        return shown;
    }

    std::vector<std::unique_ptr<QWidget>> views;
    std::optional<velko::test::PinnedLook> m_look;
};

TEST_F(InspectorGoldenImageTest, ActivityTab)
{
    auto *view = show(loaded());
    EXPECT_TRUE(velko::test::matchesGolden(*view, velko::test::goldenPath("app/views/inspector", "activity-tab")));
}

TEST_F(InspectorGoldenImageTest, RunDetails)
{
    auto *view = show(loaded());
    const auto rows = view->findChildren<velko::RunHistoryRow *>();
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[0]->detailsButton(), Qt::LeftButton);
    auto *popover = rows[0]->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(spin([&] { return popover->texts().contains(QStringLiteral("Step 1")); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(velko::test::matchesGolden(*popover, velko::test::goldenPath("app/views/inspector", "run-details")));
}

TEST_F(InspectorGoldenImageTest, FailedActionRow)
{
    const velko::AppError refused(velko::AppError::Kind::noPermission,
                                  velko::ErrorRecovery::openSettings(velko::SettingsPane::account));
    velko::ActionErrorRow row(refused, [] {}, [] {}, {}, nullptr, true);
    row.resize(280, row.sizeHint().height());
    row.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(velko::test::matchesGolden(row, velko::test::goldenPath("app/views/inspector", "failed-action-row")));
}

} // namespace
