// The results of tasks that other agents ran, in a company window: each is
// headed by the agent that ran it, named as the workspace's directory knows
// it; an agent the directory does not know yet is loaded once, the name the
// transcript recorded standing in meanwhile.
#include "app/views/transcript/TranscriptView.h"

#include "app/agents/AgentDirectory.h"
#include "app/views/transcript/MessageRows.h"
#include "app/views/transcript/TranscriptEntryRow.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"

namespace {

class TranscriptTaskResultTest : public sessiontest::WorkspaceSessionTest
{
protected:
    // The header of an entry's reply: its name part and what follows it.
    static QStringList taskHeader(const velko::TranscriptView &view, const QString &entryId)
    {
        const velko::TranscriptRow *row = view.rowFor(QStringLiteral("entry:") + entryId);
        if (!row)
            return {};
        const auto layouts = row->findChildren<velko::AgentMessageLayout *>();
        if (layouts.isEmpty())
            return {};
        return {layouts.constLast()->nameText(), layouts.constLast()->suffixText()};
    }
};

TEST_F(TranscriptTaskResultTest, ATaskResultIsHeadedByTheAgentThatRanItAsTheDirectoryNamesIt)
{
    listItems = {sessiontest::listedConversation("c1", "a1")};
    // t1's author is recorded (with the name it had then); t2's agent is known only from its run;
    // t3's author has a name and no agent.
    server.on(
        "GET", "/api/v1/sessions/c1/messages",
        sessiontest::ScriptedReply::json(
            200,
            R"({"messages":[],"total":3,"items":[)"
            R"({"message_id":"t1","role":"assistant","content":"Found 3 leads.","run_id":"r7","from_todo":true,"timestamp":"2026-01-01T09:00:00Z"},)"
            R"({"message_id":"t2","role":"assistant","content":"Booked.","run_id":"r8","from_todo":true,"timestamp":"2026-01-01T09:00:00Z"},)"
            R"({"message_id":"t3","role":"assistant","content":"Done.","run_id":"r9","from_todo":true,"timestamp":"2026-01-01T09:00:00Z"}]})"));
    server.on("GET", "/api/v1/sessions/c1",
              sessiontest::ScriptedReply::json(
                  200,
                  R"({"session_id":"c1","tenant_id":"t1","agent_id":"a1","status":"active",)"
                  R"("created_at":"2026-01-01T00:00:00Z","conversation_history":[)"
                  R"({"message_id":"t1","from_todo":true,"author_agent_id":"a2","author_name":"Scout, renamed since"},)"
                  R"({"message_id":"t3","from_todo":true,"author_name":"A departed agent"}]})"));
    server.on("GET", "/api/v1/runs/r8",
              sessiontest::ScriptedReply::json(200, R"({"run_id":"r8","tenant_id":"t1","agent_id":"a3",)"
                                                    R"("status":"completed","created_at":"2026-01-01T00:00:00Z"})"));
    // The model reads the runs of task results one after another.
    server.on("GET", "/api/v1/runs/r7", sessiontest::ScriptedReply::json(404, R"({"error":"gone"})"));
    server.on("GET", "/api/v1/runs/r9", sessiontest::ScriptedReply::json(404, R"({"error":"gone"})"));
    server.on("GET", "/api/v1/agents/a2",
              sessiontest::ScriptedReply::json(200, R"({"agent_id":"a2","name":"Scout","status":"active"})"));
    server.on("GET", "/api/v1/agents/a3",
              sessiontest::ScriptedReply::json(200, R"({"agent_id":"a3","name":"Booker","status":"active"})"));
    auto session = make();
    start(session, sessiontest::ConversationSelection::session(QStringLiteral("c1")));
    auto model = session->model(sessiontest::ConversationSelection::session(QStringLiteral("c1")));
    ASSERT_TRUE(model);
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded(); }));

    velko::TranscriptEnvironment environment;
    environment.agentName = QStringLiteral("Chief of Staff");
    environment.workspace = session;
    velko::TranscriptView view(model, environment);
    view.resize(640, 600);
    view.show();
    EXPECT_TRUE(spin([&] {
        view.refreshNow();
        return taskHeader(view, QStringLiteral("t1")).value(1).startsWith(QStringLiteral("· Scout · "))
               && taskHeader(view, QStringLiteral("t2")).value(1).startsWith(QStringLiteral("· Booker · "));
    })) << taskHeader(view, QStringLiteral("t1")).join('|').toStdString()
        << " / " << taskHeader(view, QStringLiteral("t2")).join('|').toStdString();
    EXPECT_EQ(taskHeader(view, QStringLiteral("t1")).value(0), QStringLiteral("Task result"));
    EXPECT_EQ(taskHeader(view, QStringLiteral("t3")).value(0), QStringLiteral("Task result"));
    EXPECT_TRUE(taskHeader(view, QStringLiteral("t3")).value(1).startsWith(QStringLiteral("· A departed agent · ")));
    // Each unknown agent is asked for once, however often the column is made again.
    for (int i = 0; i < 3; ++i)
        view.refreshNow();
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/agents/a2").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/agents/a3").size(), 1);
}

TEST_F(TranscriptTaskResultTest, OutsideACompanyWindowATaskResultIsUnnamed)
{
    listItems = {sessiontest::listedConversation("c1", "a1")};
    server.on(
        "GET", "/api/v1/sessions/c1/messages",
        sessiontest::ScriptedReply::json(
            200,
            R"({"messages":[],"total":1,"items":[)"
            R"({"message_id":"t1","role":"assistant","content":"Found 3 leads.","run_id":"r7","from_todo":true,"timestamp":"2026-01-01T09:00:00Z"}]})"));
    auto session = make();
    start(session, sessiontest::ConversationSelection::session(QStringLiteral("c1")));
    auto model = session->model(sessiontest::ConversationSelection::session(QStringLiteral("c1")));
    ASSERT_TRUE(model);
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded(); }));

    velko::TranscriptEnvironment environment;
    environment.agentName = QStringLiteral("Ada");
    velko::TranscriptView view(model, environment);
    view.resize(640, 400);
    view.show();
    view.refreshNow();
    // The header holds the time alone: neither the conversation's agent nor a role.
    const QStringList header = taskHeader(view, QStringLiteral("t1"));
    EXPECT_EQ(header.value(0), QStringLiteral("Task result"));
    EXPECT_FALSE(header.value(1).contains(QStringLiteral("Ada"))) << header.value(1).toStdString();
    EXPECT_FALSE(header.value(1).contains(QStringLiteral("Chief of Staff"))) << header.value(1).toStdString();
    const velko::TranscriptRow *row = view.rowFor(QStringLiteral("entry:t1"));
    ASSERT_TRUE(row);
    const velko::AgentMessageLayout *layout = row->findChild<velko::AgentMessageLayout *>();
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->avatar()) << "a task result shows the checklist, not the conversation's agent";
    EXPECT_EQ(layout->accessibleName(), QStringLiteral("Task result"));
}

} // namespace
