// The demo platform's conversation activity: the tasks of a conversation (one
// that repeats on a schedule and one that is done, in "Customer onboarding
// plan"), no missions, and the steps of any run with their tokens and costs,
// so the inspector's Activity tab and a run's details show populated.

#include "tests/support/demo/DemoPlatform.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

namespace velko::test {

namespace {

QByteArray demoInspectorTodo(const QByteArray &id, const QByteArray &title, const QByteArray &status,
                             const QByteArray &extra)
{
    return R"({"todo_id":")" + id + R"(","session_id":"demo-today","tenant_id":"demo-company","title":")" + title
           + R"(","status":")" + status + R"(","created_at":"2026-01-05T09:00:00Z","updated_at":"2026-01-06T09:00:00Z")"
           + extra + "}";
}

} // namespace

void addDemoInspector(DemoPlatform &demo)
{
    LoopbackServer &server = demo.server();
    server.onMatch(
        "GET", QRegularExpression(QStringLiteral("^/api/v1/sessions/[^/]+/todos$")),
        demo.route([](const RecordedRequest &request) {
            if (request.path != "/api/v1/sessions/demo-today/todos")
                return ScriptedReply::json(200, R"({"todos":[]})");
            const QByteArray next = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate).toUtf8();
            return ScriptedReply::json(
                200, R"({"todos":[)"
                         + demoInspectorTodo("demo-task-digest", "Send the weekly onboarding digest", "pending",
                                             R"(,"assign_agent_id":"agent-ada","agent_name":"Ada",)"
                                             R"("next_fire_at":")"
                                                 + next + R"(")")
                         + "," + demoInspectorTodo("demo-task-welcome", "Write the welcome e-mail", "done", {}) + "]}");
        }));
    server.on("GET", "/api/v1/missions", demo.route([](const RecordedRequest &) {
        return ScriptedReply::json(200, R"({"items":[],"total":0})");
    }));
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/runs/[^/]+/steps$")),
                   demo.route([](const RecordedRequest &) {
                       return ScriptedReply::json(
                           200, R"({"steps":[{"step_index":1,"status":"completed","tool_calls":["web_search"],)"
                                R"("metrics":{"duration_ms":4200,"input_tokens":1200,"output_tokens":300,)"
                                R"("llm_calls":2,"cost_usd":0.012}},{"step_index":2,"status":"completed",)"
                                R"("metrics":{"duration_ms":1800,"input_tokens":600,"output_tokens":200,)"
                                R"("llm_calls":1,"cost_usd":0.006}}],"total_cost_usd":0.018})");
                   }));
}

} // namespace velko::test
