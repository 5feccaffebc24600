#include "tests/support/demo/DemoPlatform.h"
#include "tests/support/demo/DemoSignIn.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace velko::test {

namespace {

using DemoClock = std::chrono::steady_clock;

const QString demoTenantId = QStringLiteral("demo-company");
const QString demoHeadAgentId = QStringLiteral("agent-ada");
const QString demoWriterAgentId = QStringLiteral("agent-quill");
const QByteArray demoCreatedAt = "2026-01-05T09:00:00Z";

// A JSON string literal of the text, escaped as JSON needs.
QByteArray demoQuoted(const QString &text)
{
    return vrax::writeJSON(vrax::JSONValue(text));
}

QByteArray demoTimestamp(const QDateTime &time)
{
    return demoQuoted(time.toUTC().toString(Qt::ISODateWithMs));
}

ScriptedReply demoJSON(const QByteArray &body, int status = 200)
{
    return ScriptedReply::json(status, body);
}

ScriptedReply demoProblem(int status, const QByteArray &detail)
{
    return ScriptedReply::json(status, R"({"detail":)" + demoQuoted(QString::fromUtf8(detail)) + "}");
}

QByteArray demoAgentCard(const QString &id, const QString &name, const QString &description)
{
    return R"({"agent_id":)" + demoQuoted(id) + R"(,"name":)" + demoQuoted(name) + R"(,"description":)"
           + demoQuoted(description) + R"(,"status":"active","tenant_id":)" + demoQuoted(demoTenantId) + "}";
}

// One event of a run's script: shown once the run has been going `at` (or,
// past the approval, once that long has passed since the approval).
struct DemoEvent
{
    QByteArray name;
    QByteArray payload; // a JSON object
    std::chrono::milliseconds at;
    bool afterApproval = false;
};

enum class DemoApproval { waiting, approved, declined };

struct DemoRun
{
    QString id;
    QString sessionId;
    QString agentId;
    QDateTime createdAt;
    DemoClock::time_point started;
    std::optional<DemoClock::time_point> decidedAt;
    DemoApproval approval = DemoApproval::waiting;
    QList<DemoEvent> script;   // before and after the approval
    QList<DemoEvent> declined; // after a declined approval
    QString prompt;            // the message that started it: what the run lists show as its title
    QString reply;
    bool recorded = false; // the reply has joined the conversation
};

struct DemoMessage
{
    QString id;
    QString role;
    QString content;
    QString runId;
    QDateTime at;
};

struct DemoConversation
{
    QString id;
    QString agentId;
    QDateTime createdAt;
    QDateTime updatedAt;
    vrax::JSONObject metadata;
    bool archived = false;
    bool pinned = false;
    QList<DemoMessage> messages;
    QString lastRunId;
};

QString demoAgentName(const QString &agentId)
{
    return agentId == demoWriterAgentId ? QStringLiteral("Quill") : QStringLiteral("Ada");
}

// The words of a text, each with the blank before it, as a reply streams.
QStringList demoPieces(const QString &text)
{
    QStringList pieces;
    const QStringList words = text.split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i)
        pieces.append(i == 0 ? words.at(i) : QStringLiteral(" ") + words.at(i));
    return pieces;
}

QByteArray demoDelta(const QString &text)
{
    return R"({"delta":)" + demoQuoted(text) + "}";
}

} // namespace

struct DemoPlatform::State
{
    std::mutex mutex;
    QString key;
    std::chrono::milliseconds pace{120};
    QList<DemoConversation> conversations; // newest first
    QHash<QString, DemoRun> runs;

    bool authorized(const RecordedRequest &request) const
    {
        return request.header("authorization") == QByteArray("Bearer ") + key.toUtf8();
    }

    DemoConversation *conversation(const QString &id)
    {
        for (DemoConversation &c : conversations)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    DemoRun makeRun(const QString &sessionId, const QString &agentId, const QString &prompt)
    {
        DemoRun run;
        run.id = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        run.sessionId = sessionId;
        run.agentId = agentId;
        run.createdAt = QDateTime::currentDateTimeUtc();
        run.started = DemoClock::now();
        run.prompt = prompt;
        const QString quoted = prompt.simplified().left(60);
        const QString thinking = QStringLiteral("Reading the request and the notes of the company before I answer.");
        run.reply = QStringLiteral("Done. I answered “%1” and sent the summary to the team. "
                                   "This is the demo platform: every message gets this same kind of run.")
                        .arg(quoted);
        std::chrono::milliseconds t{pace};
        const auto add = [&run, &t](QByteArray name, QByteArray payload, bool after, std::chrono::milliseconds step) {
            t += step;
            run.script.append(DemoEvent{std::move(name), std::move(payload), t, after});
        };
        add("run.started", "{}", false, pace);
        add("run.step_started", R"({"step_index":0})", false, pace);
        for (const QString &piece : demoPieces(thinking))
            add("llm.chunk", R"({"delta":)" + demoQuoted(piece) + R"(,"chunk_type":"thinking"})", false, pace / 2);
        add("tool.started", R"({"tool_name":"search_notes"})", false, pace * 2);
        add("run.step_completed", R"({"step_index":0,"tool_names":["search_notes"]})", false, pace * 3);
        add("run.awaiting_approval",
            R"({"tool_calls":[{"id":"call-1","name":"send_email","args":{"to":"team@demo.example","subject":)"
                + demoQuoted(QStringLiteral("Summary: ") + quoted) + "}}]}",
            false, pace);
        t = std::chrono::milliseconds(0);
        add("run.approved", "{}", true, pace);
        add("run.step_started", R"({"step_index":1})", true, pace);
        for (const QString &piece : demoPieces(run.reply))
            add("llm.chunk", demoDelta(piece), true, pace / 2);
        add("run.step_completed", R"({"step_index":1,"tool_names":["send_email"]})", true, pace);
        add("run.completed", R"({"output":)" + demoQuoted(run.reply) + "}", true, pace);
        run.declined.append(DemoEvent{"run.rejected", "{}", pace, true});
        return run;
    }

    // The events of the run that have happened by now, in order.
    QList<DemoEvent> happened(const DemoRun &run, DemoClock::time_point now) const
    {
        QList<DemoEvent> events;
        for (const DemoEvent &e : run.script) {
            if (e.afterApproval)
                break;
            if (now - run.started < e.at)
                return events;
            events.append(e);
        }
        if (run.approval == DemoApproval::waiting || !run.decidedAt)
            return events;
        const QList<DemoEvent> &rest = run.approval == DemoApproval::approved ? run.script : run.declined;
        for (const DemoEvent &e : rest) {
            if (!e.afterApproval)
                continue;
            if (now - *run.decidedAt < e.at)
                return events;
            events.append(e);
        }
        // The stream's terminal event.
        events.append(DemoEvent{"done",
                                run.approval == DemoApproval::approved ? QByteArray(R"({"status":"completed"})")
                                                                       : QByteArray(R"({"status":"rejected"})"),
                                {},
                                true});
        return events;
    }

    bool isFinished(const DemoRun &run, DemoClock::time_point now) const
    {
        const QList<DemoEvent> events = happened(run, now);
        return !events.isEmpty() && events.constLast().name == "done";
    }

    bool isWaitingForApproval(const DemoRun &run, DemoClock::time_point now) const
    {
        if (run.approval != DemoApproval::waiting)
            return false;
        const QList<DemoEvent> events = happened(run, now);
        return !events.isEmpty() && events.constLast().name == "run.awaiting_approval";
    }

    QByteArray runStatus(const DemoRun &run, DemoClock::time_point now) const
    {
        if (isFinished(run, now))
            return run.approval == DemoApproval::approved ? "completed" : "rejected";
        if (isWaitingForApproval(run, now))
            return "awaiting_approval";
        return "running";
    }

    // Finished runs add their reply to their conversation.
    void settle(DemoClock::time_point now)
    {
        for (DemoRun &run : runs) {
            if (run.recorded || !isFinished(run, now))
                continue;
            run.recorded = true;
            if (DemoConversation *c = conversation(run.sessionId)) {
                const QString text = run.approval == DemoApproval::approved
                                         ? run.reply
                                         : QStringLiteral("All right, I won't send the e-mail.");
                c->messages.append(DemoMessage{QStringLiteral("msg-") + QUuid::createUuid().toString(QUuid::Id128),
                                               QStringLiteral("assistant"), text, run.id,
                                               QDateTime::currentDateTimeUtc()});
                c->updatedAt = QDateTime::currentDateTimeUtc();
            }
        }
    }

    QByteArray runJSON(const DemoRun &run, DemoClock::time_point now) const
    {
        QByteArray out = R"({"run_id":)" + demoQuoted(run.id) + R"(,"tenant_id":)" + demoQuoted(demoTenantId)
                         + R"(,"agent_id":)" + demoQuoted(run.agentId) + R"(,"session_id":)" + demoQuoted(run.sessionId)
                         + R"(,"status":")" + runStatus(run, now) + R"(","created_at":)" + demoTimestamp(run.createdAt)
                         + R"(,"input":{"message":)" + demoQuoted(run.prompt) + "}";
        // What a finished run took and cost, for the inspector's runs.
        if (isFinished(run, now))
            out += R"(,"metrics":{"duration_ms":6000,"total_cost_usd":0.018})";
        if (isFinished(run, now) && run.approval == DemoApproval::approved)
            out += R"(,"output":{"response":)" + demoQuoted(run.reply) + "}";
        // What the approval is about, for a client that missed the stream's event.
        if (isWaitingForApproval(run, now))
            out += R"(,"pending_approvals":[{"id":"call-1","name":"send_email",)"
                   R"("args":{"to":"team@demo.example"},"options":["allow_once","reject_once"]}])";
        return out + "}";
    }

    QByteArray sessionJSON(const DemoConversation &c, bool listed) const
    {
        QByteArray out = R"({"session_id":)" + demoQuoted(c.id) + R"(,"tenant_id":)" + demoQuoted(demoTenantId)
                         + R"(,"agent_id":)" + demoQuoted(c.agentId) + R"(,"status":"active","archived":)"
                         + (c.archived ? "true" : "false") + R"(,"pinned":)" + (c.pinned ? "true" : "false")
                         + R"(,"metadata":)" + vrax::writeJSON(vrax::JSONValue(c.metadata)) + R"(,"created_at":)"
                         + demoTimestamp(c.createdAt) + R"(,"updated_at":)" + demoTimestamp(c.updatedAt);
        if (listed) {
            out += R"(,"agent_name":)" + demoQuoted(demoAgentName(c.agentId)) + R"(,"message_count":)"
                   + QByteArray::number(c.messages.size());
            for (const DemoMessage &m : c.messages) {
                if (m.role == QLatin1String("user")) {
                    out += R"(,"first_user_message":)" + demoQuoted(m.content);
                    break;
                }
            }
            if (!c.messages.isEmpty())
                out += R"(,"last_message":)" + demoQuoted(c.messages.constLast().content);
        }
        return out + "}";
    }

    QByteArray messagesJSON(const DemoConversation &c, DemoClock::time_point now) const
    {
        QByteArray items;
        for (const DemoMessage &m : c.messages) {
            items += (items.isEmpty() ? "" : ",") + QByteArray(R"({"message_id":)") + demoQuoted(m.id) + R"(,"role":)"
                     + demoQuoted(m.role) + R"(,"content":)" + demoQuoted(m.content) + R"(,"run_id":)"
                     + demoQuoted(m.runId) + R"(,"timestamp":)" + demoTimestamp(m.at) + "}";
        }
        QByteArray out = R"({"messages":[],"items":[)" + items + R"(],"total":)" + QByteArray::number(c.messages.size())
                         + R"(,"has_more":false)";
        if (const auto run = runs.constFind(c.lastRunId); run != runs.cend() && !isFinished(*run, now))
            out += R"(,"active_run_id":)" + demoQuoted(run->id) + R"(,"active_run_status":")" + runStatus(*run, now)
                   + "\"";
        return out + "}";
    }

    QByteArray inboxJSON(DemoClock::time_point now) const
    {
        QByteArray items;
        int waiting = 0;
        for (const DemoRun &run : runs) {
            if (!isWaitingForApproval(run, now))
                continue;
            ++waiting;
            items += (items.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + demoQuoted(QStringLiteral("i-") + run.id)
                     + R"(,"kind":"approval","run_id":)" + demoQuoted(run.id) + R"(,"agent_id":)"
                     + demoQuoted(run.agentId) + R"(,"agent_name":)" + demoQuoted(demoAgentName(run.agentId))
                     + R"(,"status":"waiting","summary":"Send an e-mail","detail":"send_email: team@demo.example",)"
                     + R"("options":[],"tools":[{"name":"send_email","count":1}],"session_id":)"
                     + demoQuoted(run.sessionId) + "}";
        }
        return R"({"generated_at":)" + demoTimestamp(QDateTime::currentDateTimeUtc()) + R"(,"counts":{"total":)"
               + QByteArray::number(waiting) + R"(,"approval":)" + QByteArray::number(waiting)
               + R"(,"input":0,"paused":0,"failed":0},"items":[)" + items + R"(],"scanned":)"
               + QByteArray::number(runs.size()) + "}";
    }
};

QString DemoPlatform::defaultKey()
{
    return QStringLiteral("vk_demo_velko-demo-key");
}

namespace {

using DemoState = DemoPlatform::State;
using DemoHandler = std::function<ScriptedReply(DemoState &, const RecordedRequest &)>;

// Checks the key, takes the lock, lets finished runs record their replies,
// then answers.
LoopbackServer::Handler demoRoute(const std::shared_ptr<DemoState> &state, DemoHandler handler)
{
    return [state, handler](const RecordedRequest &request) {
        std::lock_guard lock(state->mutex);
        if (!state->authorized(request))
            return demoProblem(401, "The key was not accepted");
        state->settle(DemoClock::now());
        return handler(*state, request);
    };
}

// The path's segment after `prefix`, up to the next slash.
QString demoSegment(const RecordedRequest &request, const QString &prefix)
{
    const QString path = request.decodedPath();
    return path.mid(prefix.size()).section(u'/', 0, 0);
}

// An event stream that holds the connection open with a comment now and then.
ScriptedReply demoQuietStream()
{
    auto last = std::make_shared<DemoClock::time_point>(DemoClock::now());
    return ScriptedReply::live([last]() -> std::optional<QList<SseChunk>> {
        if (DemoClock::now() - *last < std::chrono::seconds(15))
            return QList<SseChunk>();
        *last = DemoClock::now();
        return QList<SseChunk>{SseChunk::comment()};
    });
}

// The run's events from `from` (0-based) as they happen, then the end.
ScriptedReply demoRunStream(const std::shared_ptr<DemoState> &state, QString runId, qsizetype from)
{
    auto next = std::make_shared<qsizetype>(from);
    return ScriptedReply::live([state, runId, next]() -> std::optional<QList<SseChunk>> {
        std::lock_guard lock(state->mutex);
        const auto run = state->runs.constFind(runId);
        if (run == state->runs.cend())
            return std::nullopt;
        const QList<DemoEvent> events = state->happened(*run, DemoClock::now());
        if (*next >= events.size())
            return events.isEmpty() || events.constLast().name != "done" ? std::optional(QList<SseChunk>())
                                                                         : std::nullopt;
        const DemoEvent &e = events.at(*next);
        ++*next;
        const QByteArray seq = QByteArray::number(*next);
        QByteArray data;
        if (e.name == "done")
            data = e.payload.chopped(1) + R"(,"seq":)" + seq + "}";
        else
            data = R"({"seq":)" + seq + R"(,"run_id":)" + demoQuoted(runId) + R"(,"payload":)" + e.payload + "}";
        return QList<SseChunk>{SseChunk::event(data, e.name, runId.toUtf8() + ':' + seq)};
    });
}

} // namespace

void addDemoFeatures(DemoPlatform &demo)
{
    // One line per feature file, e.g. addDemoInbox(demo);
    addDemoSidebar(demo);
    addDemoInspector(demo);
    addDemoTemplates(demo);
    addDemoIntegrations(demo);
    addDemoTranscript(demo);
}

DemoPlatform::DemoPlatform(quint16 port, QString key)
    : d(std::make_shared<State>()), m_server(port), m_key(std::move(key))
{
    d->key = m_key;
    const auto &s = d;
    LoopbackServer &server = m_server;

    // --- Sign-in and the company ------------------------------------------------
    server.on("GET", "/api/v1/me", demoRoute(s, [](DemoState &, const RecordedRequest &) {
                  return demoJSON(R"({"tenant":{"tenant_id":)" + demoQuoted(demoTenantId)
                                  + R"(,"name":"Demo Company","slug":"demo","plan":"team"},"role":"owner",)"
                                  + R"("scopes":["*"],"auth_method":"api_key","memberships":[]})");
              }));
    server.on("GET", "/api/v1/tenants/me", demoRoute(s, [](DemoState &, const RecordedRequest &) {
                  return demoJSON(R"({"tenant_id":)" + demoQuoted(demoTenantId)
                                  + R"(,"name":"Demo Company","slug":"demo","status":"active","plan":"team",)"
                                  + R"("created_at":")" + demoCreatedAt + R"(","updated_at":")" + demoCreatedAt
                                  + R"(","head_agent_id":)" + demoQuoted(demoHeadAgentId) + "}");
              }));
    server.on("GET", "/api/v1/me/tenants", demoRoute(s, [](DemoState &, const RecordedRequest &) {
                  return demoJSON(
                      R"({"user_id":"demo-user","email":"demo@velko.example","memberships":[)"
                      R"({"tenant_id":)"
                      + demoQuoted(demoTenantId)
                      + R"(,"user_id":"demo-user","name":"Demo Company","role":"owner",)"
                        R"("is_sole_owner":true,"member_count":1,"accessible":true}],"pending_invites":[]})");
              }));
    server.on("POST", "/api/v1/auth/logout",
              demoRoute(s, [](DemoState &, const RecordedRequest &) { return demoJSON(R"({"ok":true})"); }));
    server.on("GET", "/api/v1/health", ScriptedReply::json(200, R"({"status":"ok","capabilities":[]})"));
    registerDemoSignIn(server, m_key);

    // --- Agents and projects -----------------------------------------------------
    server.on("GET", "/api/v1/agents", demoRoute(s, [](DemoState &, const RecordedRequest &) {
                  return demoJSON(
                      R"({"items":[)"
                      + demoAgentCard(demoHeadAgentId, QStringLiteral("Ada"),
                                      QStringLiteral("Head Agent of the demo company"))
                      + ","
                      + demoAgentCard(demoWriterAgentId, QStringLiteral("Quill"), QStringLiteral("Writes and edits"))
                      + R"(],"has_more":false})");
              }));
    server.onMatch(
        "GET", QRegularExpression("^/api/v1/agents/[^/]+$"),
        demoRoute(s, [](DemoState &, const RecordedRequest &request) {
            const QString id = demoSegment(request, QStringLiteral("/api/v1/agents/"));
            if (id == demoHeadAgentId)
                return demoJSON(
                    demoAgentCard(id, QStringLiteral("Ada"), QStringLiteral("Head Agent of the demo company")));
            if (id == demoWriterAgentId)
                return demoJSON(demoAgentCard(id, QStringLiteral("Quill"), QStringLiteral("Writes and edits")));
            return demoProblem(404, "No such agent");
        }));
    server.on("GET", "/api/v1/projects", demoRoute(s, [](DemoState &, const RecordedRequest &) {
                  return demoJSON(R"({"items":[],"total":0,"archived_count":0})");
              }));

    // --- Conversations -----------------------------------------------------------
    server.on("GET", "/api/v1/sessions", demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
                  const std::optional<QString> agent = request.queryItem(QStringLiteral("agent_id"));
                  const std::optional<QString> archived = request.queryItem(QStringLiteral("archived"));
                  QByteArray items;
                  for (const DemoConversation &c : state.conversations) {
                      if (agent && *agent != c.agentId)
                          continue;
                      if (c.archived != (archived == QLatin1String("true")))
                          continue;
                      items += (items.isEmpty() ? "" : ",") + state.sessionJSON(c, true);
                  }
                  return demoJSON(R"({"items":[)" + items + R"(],"has_more":false})");
              }));
    server.on("POST", "/api/v1/sessions", demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
                  vrax::JSONValue body;
                  try {
                      body = vrax::parseJSON(request.body);
                  } catch (...) {
                      return demoProblem(400, "The body is not JSON");
                  }
                  const auto agent = body.kind() == vrax::JSONValue::Kind::Object
                                         ? body.asObject().value(QStringLiteral("agent_id"))
                                         : std::nullopt;
                  const std::optional<QString> agentId = agent ? agent->stringValue() : std::nullopt;
                  if (!agentId || (*agentId != demoHeadAgentId && *agentId != demoWriterAgentId))
                      return demoProblem(422, "agent_id names no agent of this company");
                  DemoConversation c;
                  c.id = QStringLiteral("conv-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
                  c.agentId = *agentId;
                  c.createdAt = c.updatedAt = QDateTime::currentDateTimeUtc();
                  if (const auto metadata = body.asObject().value(QStringLiteral("metadata"));
                      metadata && metadata->kind() == vrax::JSONValue::Kind::Object)
                      c.metadata = metadata->asObject();
                  state.conversations.prepend(c);
                  return demoJSON(state.sessionJSON(c, false), 201);
              }));
    const QRegularExpression oneSession("^/api/v1/sessions/[^/]+$");
    server.onMatch("GET", oneSession, demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
                       const DemoConversation *c =
                           state.conversation(demoSegment(request, QStringLiteral("/api/v1/sessions/")));
                       return c ? demoJSON(state.sessionJSON(*c, false)) : demoProblem(404, "No such conversation");
                   }));
    const auto updateSession = [](DemoState &state, const RecordedRequest &request) {
        DemoConversation *c = state.conversation(demoSegment(request, QStringLiteral("/api/v1/sessions/")));
        if (!c)
            return demoProblem(404, "No such conversation");
        vrax::JSONValue body;
        try {
            body = vrax::parseJSON(request.body);
        } catch (...) {
            return demoProblem(400, "The body is not JSON");
        }
        if (body.kind() == vrax::JSONValue::Kind::Object) {
            const vrax::JSONObject &o = body.asObject();
            if (const auto *v = o.find(QStringLiteral("archived")); v && v->boolValue())
                c->archived = *v->boolValue();
            if (const auto *v = o.find(QStringLiteral("pinned")); v && v->boolValue())
                c->pinned = *v->boolValue();
            if (const auto *v = o.find(QStringLiteral("metadata")); v && v->kind() == vrax::JSONValue::Kind::Object) {
                const vrax::JSONObject metadata = v->asObject();
                for (auto it = metadata.begin(); it != metadata.end(); ++it)
                    c->metadata.insert(it.key(), it.value());
            }
        }
        return demoJSON(state.sessionJSON(*c, false));
    };
    server.onMatch("PUT", oneSession, demoRoute(s, updateSession));
    server.onMatch("PATCH", oneSession, demoRoute(s, updateSession));
    server.onMatch("DELETE", oneSession, demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
                       const QString id = demoSegment(request, QStringLiteral("/api/v1/sessions/"));
                       for (qsizetype i = 0; i < state.conversations.size(); ++i) {
                           if (state.conversations.at(i).id == id) {
                               state.conversations.removeAt(i);
                               return demoJSON(R"({"session_id":)" + demoQuoted(id) + R"(,"status":"closed"})");
                           }
                       }
                       return demoProblem(404, "No such conversation");
                   }));
    server.onMatch(
        "GET", QRegularExpression("^/api/v1/sessions/[^/]+/messages$"),
        demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
            const DemoConversation *c = state.conversation(demoSegment(request, QStringLiteral("/api/v1/sessions/")));
            return c ? demoJSON(state.messagesJSON(*c, DemoClock::now())) : demoProblem(404, "No such conversation");
        }));
    server.onMatch(
        "POST", QRegularExpression("^/api/v1/sessions/[^/]+/messages$"),
        demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
            DemoConversation *c = state.conversation(demoSegment(request, QStringLiteral("/api/v1/sessions/")));
            if (!c)
                return demoProblem(404, "No such conversation");
            vrax::JSONValue body;
            try {
                body = vrax::parseJSON(request.body);
            } catch (...) {
                return demoProblem(400, "The body is not JSON");
            }
            const auto content = body.kind() == vrax::JSONValue::Kind::Object
                                     ? body.asObject().value(QStringLiteral("content"))
                                     : std::nullopt;
            const std::optional<QString> text = content ? content->stringValue() : std::nullopt;
            if (!text || text->trimmed().isEmpty())
                return demoProblem(422, "content is missing");
            const auto now = DemoClock::now();
            if (const auto last = state.runs.constFind(c->lastRunId);
                last != state.runs.cend() && !state.isFinished(*last, now))
                return demoProblem(409, "The agent is still working on the last message");
            DemoRun run = state.makeRun(c->id, c->agentId, *text);
            c->messages.append(DemoMessage{QStringLiteral("msg-") + QUuid::createUuid().toString(QUuid::Id128),
                                           QStringLiteral("user"), *text, run.id, run.createdAt});
            c->updatedAt = run.createdAt;
            c->lastRunId = run.id;
            const QString runId = run.id;
            state.runs.insert(runId, std::move(run));
            return demoJSON(R"({"run_id":)" + demoQuoted(runId) + "}");
        }));
    server.onMatch("GET", QRegularExpression("^/api/v1/sessions/[^/]+/events$"),
                   demoRoute(s, [](DemoState &, const RecordedRequest &) { return demoQuietStream(); }));

    // --- Runs --------------------------------------------------------------------
    server.on("GET", "/api/v1/runs", demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
                  const std::optional<QString> status = request.queryItem(QStringLiteral("status"));
                  const std::optional<QString> session = request.queryItem(QStringLiteral("session_id"));
                  const auto now = DemoClock::now();
                  // Like the platform: one conversation's runs when asked, newest first.
                  QList<const DemoRun *> listed;
                  for (const DemoRun &run : state.runs) {
                      if (status && status->toUtf8() != state.runStatus(run, now))
                          continue;
                      if (session && *session != run.sessionId)
                          continue;
                      listed.append(&run);
                  }
                  std::sort(listed.begin(), listed.end(),
                            [](const DemoRun *a, const DemoRun *b) { return a->createdAt > b->createdAt; });
                  QByteArray items;
                  for (const DemoRun *run : listed)
                      items += (items.isEmpty() ? "" : ",") + state.runJSON(*run, now);
                  return demoJSON(R"({"items":[)" + items + R"(],"has_more":false})");
              }));
    server.onMatch("GET", QRegularExpression("^/api/v1/runs/[^/]+$"),
                   demoRoute(s, [](DemoState &state, const RecordedRequest &request) {
                       const auto run = state.runs.constFind(demoSegment(request, QStringLiteral("/api/v1/runs/")));
                       return run == state.runs.cend() ? demoProblem(404, "No such run")
                                                       : demoJSON(state.runJSON(*run, DemoClock::now()));
                   }));
    server.onMatch(
        "GET", QRegularExpression("^/api/v1/runs/[^/]+/queue-position$"),
        demoRoute(s, [](DemoState &, const RecordedRequest &) { return demoJSON(R"({"queue_position":0})"); }));
    server.onMatch("GET", QRegularExpression("^/api/v1/runs/[^/]+/events$"),
                   demoRoute(s, [s](DemoState &state, const RecordedRequest &request) {
                       const QString runId = demoSegment(request, QStringLiteral("/api/v1/runs/"));
                       if (!state.runs.contains(runId))
                           return demoProblem(404, "No such run");
                       // A reconnect goes on after the last event it saw.
                       qsizetype from = 0;
                       if (const auto last = request.header("last-event-id")) {
                           bool ok = false;
                           const qsizetype seq = last->mid(last->lastIndexOf(':') + 1).toLongLong(&ok);
                           if (ok && seq > 0)
                               from = seq;
                       }
                       return demoRunStream(s, runId, from);
                   }));
    const auto decide = [](DemoApproval decision) {
        return [decision](DemoState &state, const RecordedRequest &request) {
            const auto run = state.runs.find(demoSegment(request, QStringLiteral("/api/v1/runs/")));
            if (run == state.runs.end())
                return demoProblem(404, "No such run");
            const auto now = DemoClock::now();
            if (!state.isWaitingForApproval(*run, now))
                return demoProblem(409, "The run is not waiting for an approval");
            run->approval = decision;
            run->decidedAt = now;
            return ScriptedReply::empty(204);
        };
    };
    server.onMatch("POST", QRegularExpression("^/api/v1/runs/[^/]+/approve$"),
                   demoRoute(s, decide(DemoApproval::approved)));
    server.onMatch("POST", QRegularExpression("^/api/v1/runs/[^/]+/reject$"),
                   demoRoute(s, decide(DemoApproval::declined)));

    // --- What waits for the person ----------------------------------------------
    server.on("GET", "/api/v1/analytics/inbox", demoRoute(s, [](DemoState &state, const RecordedRequest &) {
                  return demoJSON(state.inboxJSON(DemoClock::now()));
              }));
    server.on("GET", "/api/v1/notifications",
              demoRoute(s, [](DemoState &, const RecordedRequest &) { return demoJSON(R"({"notifications":[]})"); }));
    server.on("GET", "/api/v1/notifications/stream",
              demoRoute(s, [](DemoState &, const RecordedRequest &) { return demoQuietStream(); }));
    server.on("GET", "/api/v1/feed/stream",
              demoRoute(s, [](DemoState &, const RecordedRequest &) { return demoQuietStream(); }));

    // --- The feature files' routes ----------------------------------------------
    // Each Demo<Feature>.cpp adds its routes through one call here (declared in
    // DemoPlatform.h beside addDemoFeatures). A later route for the same
    // method and path answers in place of an earlier one.
    addDemoFeatures(*this);
}

void DemoPlatform::seedConversation(const SeededConversation &seed)
{
    std::lock_guard lock(d->mutex);
    DemoConversation c;
    c.id = seed.id;
    c.agentId = seed.agentId.isEmpty() ? demoHeadAgentId : seed.agentId;
    c.createdAt = seed.updatedAt.addSecs(-600);
    c.updatedAt = seed.updatedAt;
    c.pinned = seed.pinned;
    c.archived = seed.archived;
    c.metadata.insert(QStringLiteral("title"), vrax::JSONValue(seed.title));
    if (seed.projectId)
        c.metadata.insert(QStringLiteral("project_id"), vrax::JSONValue(*seed.projectId));
    for (const auto &listed : seed.listedMessages)
        c.messages.append(DemoMessage{QStringLiteral("msg-") + QUuid::createUuid().toString(QUuid::Id128), listed.first,
                                      listed.second, QString(), seed.updatedAt});
    if (!seed.message.isEmpty()) {
        DemoRun run = d->makeRun(c.id, c.agentId, seed.message);
        // A run that began long ago has reached its approval (and, unless it
        // waits, was approved and finished).
        run.started = DemoClock::now() - std::chrono::hours(1);
        run.createdAt = seed.updatedAt;
        c.messages.append(DemoMessage{QStringLiteral("msg-") + QUuid::createUuid().toString(QUuid::Id128),
                                      QStringLiteral("user"), seed.message, run.id, seed.updatedAt});
        if (!seed.waitsForApproval) {
            run.approval = DemoApproval::approved;
            run.decidedAt = run.started;
            run.recorded = true; // its reply joins now, at the seeded time
            c.messages.append(DemoMessage{QStringLiteral("msg-") + QUuid::createUuid().toString(QUuid::Id128),
                                          QStringLiteral("assistant"), run.reply, run.id, seed.updatedAt});
        }
        c.lastRunId = run.id;
        d->runs.insert(run.id, std::move(run));
    }
    d->conversations.append(std::move(c));
}

LoopbackServer::Handler DemoPlatform::route(std::function<ScriptedReply(const RecordedRequest &)> handler)
{
    return demoRoute(d, [handler](DemoState &, const RecordedRequest &request) { return handler(request); });
}

DemoPlatform::~DemoPlatform()
{
    m_server.stop();
}

QUrl DemoPlatform::url() const
{
    return m_server.url();
}

const QString &DemoPlatform::key() const
{
    return m_key;
}

LoopbackServer &DemoPlatform::server()
{
    return m_server;
}

void DemoPlatform::setStreamPace(std::chrono::milliseconds pace)
{
    std::lock_guard lock(d->mutex);
    d->pace = pace;
}

} // namespace velko::test
