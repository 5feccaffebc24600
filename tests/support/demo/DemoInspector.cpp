// The demo platform's conversation activity, for the inspector of "Customer
// onboarding plan" (demo-today): its tasks (one that repeats on a schedule,
// one done, one handed to Quill), two missions (one running that can be
// paused and stopped, one finished with its objectives and after-action
// review), two files its runs produced, and the steps of any run with their
// tokens and costs. The runs themselves, titled by the message that started
// them, come from the platform's own run list.

#include "tests/support/demo/DemoPlatform.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <memory>
#include <mutex>

namespace velko::test {

namespace {

const QByteArray demoInspectorSession = "demo-today";

QByteArray demoInspectorTodo(const QByteArray &id, const QByteArray &title, const QByteArray &status,
                             const QByteArray &extra)
{
    return R"({"todo_id":")" + id + R"(","session_id":"demo-today","tenant_id":"demo-company","title":")" + title
           + R"(","status":")" + status + R"(","created_at":"2026-01-05T09:00:00Z","updated_at":"2026-01-06T09:00:00Z")"
           + extra + "}";
}

// The running mission's state: it can be paused and stopped.
struct DemoInspectorMissions
{
    std::mutex mutex;
    QByteArray runningStatus = "executing";
    bool pausing = false;
};

QByteArray demoInspectorMission(const QByteArray &id, const QByteArray &goal, const QByteArray &status,
                                const QByteArray &extra)
{
    return R"({"mission_id":")" + id + R"(","tenant_id":"demo-company","session_id":"demo-today",)"
           + R"("created_by":"demo-user","goal":")" + goal + R"(","classification":"mission","status":")" + status
           + R"(",)" + extra + R"("objective_ids":[],"checkpoint_ids":[],"created_at":"2026-01-05T10:00:00Z",)"
           + R"("updated_at":"2026-01-06T10:00:00Z"})";
}

QByteArray demoInspectorRunningMission(const DemoInspectorMissions &state)
{
    const QByteArray outcome = state.runningStatus == "aborted" ? R"("outcome":"aborted",)" : QByteArray();
    return demoInspectorMission("demo-mission-wiki", "Move the onboarding guides to the new wiki", state.runningStatus,
                                outcome);
}

QByteArray demoInspectorObjective(const QByteArray &id, const QByteArray &title)
{
    return R"({"objective_id":")" + id + R"(","tenant_id":"demo-company","title":")" + title
           + R"(","description":"","success_criteria":[],"status":"completed","priority":"medium",)"
           + R"("dependencies":[],"budget":{"max_runs":5,"max_tokens":50000,"max_cost_usd":2,"spent_runs":2,)"
           + R"("spent_tokens":12000,"spent_cost_usd":0.4},"progress_notes":[],"created_at":"2026-01-05T10:00:00Z",)"
           + R"("updated_at":"2026-01-06T10:00:00Z"})";
}

struct DemoInspectorFile
{
    QByteArray id;
    QByteArray name;
    QByteArray mimeType;
    QByteArray content;
};

const QList<DemoInspectorFile> &demoInspectorFiles()
{
    static const QList<DemoInspectorFile> files{
        {"demo-file-checklist", "onboarding-checklist.md", "text/markdown",
         "# Onboarding checklist\n\n- Welcome e-mail\n- First call\n- Weekly digest\n"},
        {"demo-file-metrics", "signups.csv", "text/csv", "week,signups\n1,12\n2,19\n3,27\n"},
    };
    return files;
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
                         + ","
                         + demoInspectorTodo("demo-task-guide", "Write the getting-started guide", "pending",
                                             R"(,"assign_agent_id":"agent-quill","agent_name":"Quill")")
                         + "," + demoInspectorTodo("demo-task-welcome", "Write the welcome e-mail", "done", {}) + "]}");
        }));

    // --- Missions ------------------------------------------------------------------
    auto missions = std::make_shared<DemoInspectorMissions>();
    server.on("GET", "/api/v1/missions", demo.route([missions](const RecordedRequest &request) {
        if (request.queryItem(QStringLiteral("session_id")) != QString::fromUtf8(demoInspectorSession))
            return ScriptedReply::json(200, R"({"items":[],"total":0})");
        std::lock_guard lock(missions->mutex);
        return ScriptedReply::json(
            200, R"({"items":[)" + demoInspectorRunningMission(*missions) + ","
                     + demoInspectorMission("demo-mission-faq", "Answer the ten most common onboarding questions",
                                            "completed",
                                            R"("outcome":"partial","result_summary":"Nine of ten answers published.",)")
                     + R"(],"total":2})");
    }));
    server.on("POST", "/api/v1/missions/demo-mission-wiki/pause", demo.route([missions](const RecordedRequest &) {
        std::lock_guard lock(missions->mutex);
        missions->pausing = true;
        return ScriptedReply::json(200, R"({"pausing":true,"mission":)" + demoInspectorRunningMission(*missions) + "}");
    }));
    server.on("POST", "/api/v1/missions/demo-mission-wiki/abort", demo.route([missions](const RecordedRequest &) {
        std::lock_guard lock(missions->mutex);
        missions->runningStatus = "aborted";
        return ScriptedReply::json(200, demoInspectorRunningMission(*missions));
    }));
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/missions/[^/]+/events$")),
                   demo.route([](const RecordedRequest &) { return ScriptedReply::stream({}, StreamEnd::Silent); }));
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/missions/[^/]+/objectives$")),
                   demo.route([](const RecordedRequest &) {
                       return ScriptedReply::json(
                           200, R"({"items":[)" + demoInspectorObjective("demo-objective-draft", "Draft the answers")
                                    + "," + demoInspectorObjective("demo-objective-review", "Have support review them")
                                    + R"(],"total":2})");
                   }));
    server.onMatch(
        "GET", QRegularExpression(QStringLiteral("^/api/v1/missions/[^/]+/aar$")),
        demo.route([](const RecordedRequest &request) {
            if (request.path != "/api/v1/missions/demo-mission-faq/aar")
                return ScriptedReply::json(404, R"({"detail":"No review yet"})");
            return ScriptedReply::json(
                200, R"({"mission_id":"demo-mission-faq","outcome":"partial","phases":[)"
                     R"({"phase":"plan","duration_ms":420000},{"phase":"execute","duration_ms":2940000}],)"
                     R"("objective_outcomes":[{"objective_id":"demo-objective-draft","final_status":"completed",)"
                     R"("strikes_used":0,"verified":true,"cost_usd":0.31},{"objective_id":"demo-objective-review",)"
                     R"("final_status":"failed","strikes_used":2,"verified":false,"cost_usd":0.12,)"
                     R"("abort_reason":"reviewer_unavailable"}],"failure_analysis":{"failed_objective_ids":)"
                     R"(["demo-objective-review"],"root_causes":[{"objective_id":"demo-objective-review",)"
                     R"("category":"dependency","details":"Support was away; one answer waited for review."}]},)"
                     R"("lessons":[{"pattern":"Reviews wait on people","recommendation":)"
                     R"("Ask for the review when the mission starts."}]})");
        }));

    // --- Runs' steps -----------------------------------------------------------------
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/runs/[^/]+/steps$")),
                   demo.route([](const RecordedRequest &) {
                       return ScriptedReply::json(
                           200, R"({"steps":[{"step_index":1,"status":"completed","tool_calls":["web_search"],)"
                                R"("metrics":{"duration_ms":4200,"input_tokens":1200,"output_tokens":300,)"
                                R"("llm_calls":2,"cost_usd":0.012}},{"step_index":2,"status":"completed",)"
                                R"("metrics":{"duration_ms":1800,"input_tokens":600,"output_tokens":200,)"
                                R"("llm_calls":1,"cost_usd":0.006}}],"total_cost_usd":0.018})");
                   }));

    // --- Files -------------------------------------------------------------------------
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/sessions/[^/]+/artifacts$")),
                   demo.route([](const RecordedRequest &request) {
                       if (request.path != "/api/v1/sessions/demo-today/artifacts")
                           return ScriptedReply::json(200, R"({"artifacts":[]})");
                       QByteArray items;
                       for (const DemoInspectorFile &file : demoInspectorFiles())
                           items += QByteArray(items.isEmpty() ? "" : ",") + R"({"artifact_id":")" + file.id
                                    + R"(","run_id":"demo-run","name":")" + file.name + R"(","mime_type":")"
                                    + file.mimeType + R"(","size_bytes":)" + QByteArray::number(file.content.size())
                                    + R"(,"created_at":"2026-01-06T09:30:00Z"})";
                       return ScriptedReply::json(200, R"({"artifacts":[)" + items + "]}");
                   }));
    for (const DemoInspectorFile &file : demoInspectorFiles()) {
        server.on("GET", "/api/v1/files/" + file.id, demo.route([file](const RecordedRequest &) {
            return ScriptedReply::json(200, R"({"file_id":")" + file.id + R"(","tenant_id":"demo-company","filename":")"
                                                + file.name + R"(","mime_type":")" + file.mimeType
                                                + R"(","size_bytes":)" + QByteArray::number(file.content.size())
                                                + R"(,"sha256":"00","created_at":"2026-01-06T09:30:00Z"})");
        }));
        server.on("GET", "/api/v1/files/" + file.id + "/content", demo.route([file](const RecordedRequest &) {
            ScriptedReply reply = ScriptedReply::text(200, file.content);
            reply.header("Content-Type", file.mimeType);
            return reply;
        }));
    }
}

} // namespace velko::test
