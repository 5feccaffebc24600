// The demo platform's transcript showcase: "Pricing recommendation", a
// conversation whose reply used tools (one of which failed) and thought
// before answering, whose latest run fails as it is watched (the AI provider
// is busy), and which answers once the person sends the message again. It
// also fills the context meter and answers exports of any conversation.

#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velko::test {

namespace {

using DemoTranscriptClock = std::chrono::steady_clock;

const QString demoTranscriptId = QStringLiteral("demo-transcript");
const QString demoTranscriptBusyRun = QStringLiteral("run-demo-busy");
const QString demoTranscriptRetryRun = QStringLiteral("run-demo-retry");

struct DemoTranscriptState
{
    std::optional<DemoTranscriptClock::time_point> retriedAt;
    QString retryText;
    // Set by the retried run's stream as it completes (on the server's thread).
    std::atomic<bool> replied{false};
};

QByteArray demoTranscriptQuoted(const QString &text)
{
    return vrax::writeJSON(vrax::JSONValue(text));
}

// Before 9:00 today, or an hour ago when the day is younger: never in the future.
QDateTime demoTranscriptTime(int minutesAgo)
{
    const QDateTime nine = QDateTime(QDate::currentDate(), QTime(9, 0)).toUTC();
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    return std::min(nine, hourAgo).addSecs(-60 * minutesAgo);
}

QByteArray demoTranscriptStamp(const QDateTime &time)
{
    return demoTranscriptQuoted(time.toUTC().toString(Qt::ISODateWithMs));
}

QByteArray demoTranscriptMessage(const QString &id, const QString &role, const QString &content, const QString &run,
                                 const QDateTime &at, const QByteArray &extra = {})
{
    return R"({"message_id":)" + demoTranscriptQuoted(id) + R"(,"role":)" + demoTranscriptQuoted(role)
           + R"(,"content":)" + demoTranscriptQuoted(content) + R"(,"run_id":)" + demoTranscriptQuoted(run)
           + R"(,"timestamp":)" + demoTranscriptStamp(at) + extra + "}";
}

const QString demoTranscriptFirstAsk = QStringLiteral("Compare our three pricing plans and draft a recommendation.");
const QString demoTranscriptReply =
    QStringLiteral("I compared the three plans against last quarter's sign-ups.\n\n"
                   "| Plan | Price | Share of sign-ups |\n|---|---|---|\n| Starter | $9 | 61% |\n| Team | $29 | 32% |\n"
                   "| Business | $99 | 7% |\n\n"
                   "**Recommendation:** keep Starter, raise Team to $35 and add annual billing to Business. "
                   "The competitors' prices could not be fetched, so the comparison uses last month's figures.");
const QString demoTranscriptToolOutput = QStringLiteral("Starter,9,734\nTeam,29,385\nBusiness,99,85");
const QString demoTranscriptAsk = QStringLiteral("Now e-mail the recommendation to the board.");
const QString demoTranscriptRetryReply =
    QStringLiteral("Sent. The board has the recommendation, with the comparison table attached.");

QByteArray demoTranscriptMessages(const DemoTranscriptState &state)
{
    const QByteArray tools =
        R"(,"tool_calls":[{"id":"call-a","name":"search_notes","status":"done","duration_ms":420,)"
        R"("input":"{\"query\":\"pricing\"}","output":"3 notes"},)"
        R"({"id":"call-b","name":"files/read_spreadsheet","status":"done","duration_ms":1250,)"
        R"("input":"{\"name\":\"signups-q3.csv\"}","output":"1,204 rows"},)"
        R"({"id":"call-c","name":"fetch_competitor_prices","status":"error","duration_ms":3010,)"
        R"("error":"The site did not answer within 3 seconds."}],)"
        R"("thinking":"The sign-ups lean heavily on Starter. Raising it would cost more than it earns; )"
        R"(Team has room. Business is rare enough that annual billing matters more than the price.")";
    QByteArray items =
        demoTranscriptMessage(QStringLiteral("dt-1"), QStringLiteral("user"), demoTranscriptFirstAsk,
                              QStringLiteral("run-demo-plans"), demoTranscriptTime(30))
        + ","
        + demoTranscriptMessage(QStringLiteral("dt-2"), QStringLiteral("assistant"), demoTranscriptReply,
                                QStringLiteral("run-demo-plans"), demoTranscriptTime(29), tools)
        + ","
        + demoTranscriptMessage(QStringLiteral("dt-3"), QStringLiteral("tool_result"), demoTranscriptToolOutput,
                                QStringLiteral("run-demo-plans"), demoTranscriptTime(29))
        + ","
        + demoTranscriptMessage(QStringLiteral("dt-4"), QStringLiteral("user"), demoTranscriptAsk,
                                demoTranscriptBusyRun, demoTranscriptTime(5));
    if (state.retriedAt) {
        items += ","
                 + demoTranscriptMessage(QStringLiteral("dt-5"), QStringLiteral("user"), state.retryText,
                                         demoTranscriptRetryRun, QDateTime::currentDateTimeUtc());
        if (state.replied)
            items +=
                ","
                + demoTranscriptMessage(QStringLiteral("dt-6"), QStringLiteral("assistant"), demoTranscriptRetryReply,
                                        demoTranscriptRetryRun, QDateTime::currentDateTimeUtc());
    }
    QByteArray out = R"({"messages":[],"items":[)" + items + R"(],"total":)"
                     + QByteArray::number(items.count("\"message_id\"")) + R"(,"has_more":false)";
    if (!state.retriedAt)
        out +=
            R"(,"active_run_id":)" + demoTranscriptQuoted(demoTranscriptBusyRun) + R"(,"active_run_status":"running")";
    return out + "}";
}

QByteArray demoTranscriptRun(const QString &id, const QByteArray &status, const QByteArray &extra)
{
    return R"({"run_id":)" + demoTranscriptQuoted(id)
           + R"(,"tenant_id":"demo-company","agent_id":"agent-ada","session_id":)"
           + demoTranscriptQuoted(demoTranscriptId) + R"(,"status":")" + status + R"(","created_at":)"
           + demoTranscriptStamp(demoTranscriptTime(5)) + extra + "}";
}

// A run's events, one every `pace`, then the stream ends.
ScriptedReply demoTranscriptStream(const QString &runId, QList<QPair<QByteArray, QByteArray>> events,
                                   std::chrono::milliseconds pace, std::function<void()> completed = {})
{
    const auto started = DemoTranscriptClock::now();
    auto next = std::make_shared<qsizetype>(0);
    return ScriptedReply::live([runId, events, pace, started, next, completed]() -> std::optional<QList<SseChunk>> {
        if (*next >= events.size())
            return std::nullopt;
        if (DemoTranscriptClock::now() - started < pace * (*next + 1))
            return QList<SseChunk>();
        const auto &event = events.at(*next);
        ++*next;
        if (event.first == "run.completed" && completed)
            completed();
        const QByteArray seq = QByteArray::number(*next);
        const QByteArray data = event.first == "done"
                                    ? event.second.chopped(1) + R"(,"seq":)" + seq + "}"
                                    : R"({"seq":)" + seq + R"(,"run_id":)" + demoTranscriptQuoted(runId)
                                          + R"(,"payload":)" + event.second + "}";
        return QList<SseChunk>{SseChunk::event(data, event.first, runId.toUtf8() + ':' + seq)};
    });
}

QByteArray demoTranscriptChunk(const QString &text, bool thinking = false)
{
    return R"({"delta":)" + demoTranscriptQuoted(text) + (thinking ? R"(,"chunk_type":"thinking"})" : "}");
}

} // namespace

void addDemoTranscript(DemoPlatform &demo)
{
    DemoPlatform::SeededConversation seed;
    seed.id = demoTranscriptId;
    seed.title = QStringLiteral("Pricing recommendation");
    seed.updatedAt = demoTranscriptTime(5);
    // Its list entry counts and quotes the transcript as it opens: the last
    // message is the one whose run fails while it is watched.
    seed.listedMessages = {{QStringLiteral("user"), demoTranscriptFirstAsk},
                           {QStringLiteral("assistant"), demoTranscriptReply},
                           {QStringLiteral("tool_result"), demoTranscriptToolOutput},
                           {QStringLiteral("user"), demoTranscriptAsk}};
    demo.seedConversation(seed);

    auto state = std::make_shared<DemoTranscriptState>();
    LoopbackServer &server = demo.server();
    const QByteArray base = "/api/v1/sessions/" + demoTranscriptId.toUtf8();
    server.on("GET", base + "/messages", demo.route([state](const RecordedRequest &) {
        return ScriptedReply::json(200, demoTranscriptMessages(*state));
    }));
    // The conversation's record carries how full its context is.
    server.on("GET", base, demo.route([](const RecordedRequest &) {
        return ScriptedReply::json(200,
                                   R"({"session_id":)" + demoTranscriptQuoted(demoTranscriptId)
                                       + R"(,"tenant_id":"demo-company","agent_id":"agent-ada","status":"active",)"
                                         R"("created_at":)"
                                       + demoTranscriptStamp(demoTranscriptTime(30))
                                       + R"(,"metadata":{"title":"Pricing recommendation"},)"
                                         R"("context":{"window_tokens":200000,"used_tokens":46123,"percent":23}})");
    }));
    server.on("POST", base + "/messages", demo.route([state](const RecordedRequest &request) {
        QString text = demoTranscriptAsk;
        try {
            const vrax::JSONValue body = vrax::parseJSON(request.body);
            if (const auto content = body[QStringLiteral("content")])
                text = content->stringValue().value_or(text);
        } catch (...) {
        }
        state->retriedAt = DemoTranscriptClock::now();
        state->retryText = text;
        return ScriptedReply::json(200, R"({"run_id":)" + demoTranscriptQuoted(demoTranscriptRetryRun) + "}");
    }));

    // The run that fails as it is watched: it thinks, starts a tool, and the provider gives up.
    const QByteArray busy =
        R"({"error_code":"provider_rate_limited","error":"The AI provider is over its rate limit."})";
    server.on("GET", "/api/v1/runs/" + demoTranscriptBusyRun.toUtf8(), demo.route([](const RecordedRequest &) {
        return ScriptedReply::json(200, demoTranscriptRun(demoTranscriptBusyRun, "running", {}));
    }));
    server.on("GET", "/api/v1/runs/" + demoTranscriptBusyRun.toUtf8() + "/events",
              demo.route([busy](const RecordedRequest &) {
                  return demoTranscriptStream(
                      demoTranscriptBusyRun,
                      {{"run.started", "{}"},
                       {"llm.chunk", demoTranscriptChunk(QStringLiteral("Writing the e-mail to the board…"), true)},
                       {"tool.started", R"({"tool_name":"send_email"})"},
                       {"run.failed", busy},
                       {"done", R"({"status":"failed","error_code":"provider_rate_limited"})"}},
                      std::chrono::milliseconds(700));
              }));

    // The run of the message sent again: it answers.
    server.on("GET", "/api/v1/runs/" + demoTranscriptRetryRun.toUtf8(), demo.route([state](const RecordedRequest &) {
        const bool done = state->replied;
        return ScriptedReply::json(
            200,
            demoTranscriptRun(demoTranscriptRetryRun, done ? "completed" : "running",
                              done ? R"(,"output":{"response":)" + demoTranscriptQuoted(demoTranscriptRetryReply) + "}"
                                   : QByteArray()));
    }));
    server.on("GET", "/api/v1/runs/" + demoTranscriptRetryRun.toUtf8() + "/events",
              demo.route([state](const RecordedRequest &) {
                  QList<QPair<QByteArray, QByteArray>> events{{"run.started", "{}"}};
                  for (const QString &word : demoTranscriptRetryReply.split(u' '))
                      events.append(qMakePair(QByteArray("llm.chunk"), demoTranscriptChunk(word + QLatin1Char(' '))));
                  events.append(qMakePair(QByteArray("run.completed"),
                                          R"({"output":)" + demoTranscriptQuoted(demoTranscriptRetryReply) + "}"));
                  events.append(qMakePair(QByteArray("done"), QByteArray(R"({"status":"completed"})")));
                  return demoTranscriptStream(demoTranscriptRetryRun, events, std::chrono::milliseconds(150),
                                              [state] { state->replied = true; });
              }));

    // Exports of any conversation: a short document in the format asked for.
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/sessions/[^/]+/export$")),
                   demo.route([](const RecordedRequest &request) {
                       const QString id = request.decodedPath().section(u'/', 4, 4);
                       if (request.queryItem(QStringLiteral("format")) == QStringLiteral("json"))
                           return ScriptedReply::json(200, R"({"session_id":)" + demoTranscriptQuoted(id)
                                                               + R"(,"exported_by":"velko-demo","messages":[]})");
                       return ScriptedReply::text(
                           200, "# Conversation " + id.toUtf8() + "\n\nExported from the Velko demo platform.\n",
                           "text/markdown");
                   }));
}

} // namespace velko::test
