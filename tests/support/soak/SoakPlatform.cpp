#include "tests/support/soak/SoakPlatform.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <mutex>
#include <random>

namespace velko::test {

namespace {

struct SoakEvent
{
    qint64 seq = 0;
    QByteArray name;
    QByteArray data;
};

struct SoakRun
{
    QString id;
    QString sessionId;
    QString status = QStringLiteral("running");
    QList<SoakEvent> events;
    // What the run still does after its first stop: "approval", "question" or nothing.
    QList<QString> stops;
    QString pendingId;
    QString reply;
};

struct SoakStoredOutcome
{
    QByteArray path;
    QByteArray body;
    int status = 200;
    QByteArray reply;
};

QByteArray soakJSONString(const QString &text)
{
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return doc.mid(1, doc.size() - 2);
}

// Every string value of a JSON body, joined: the text a write carries.
QString soakBodyText(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QStringList texts;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            texts.append(it.value().toString());
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

struct SoakPlatform::State
{
    SoakPlatformOptions options;
    mutable std::mutex mutex;
    std::mt19937_64 random;
    bool faults = true;
    qint64 nextId = 1;
    QHash<QString, QList<QString>> sessionRuns;                    // session → runs in order
    QHash<QString, QList<std::pair<QString, QString>>> transcript; // session → (role, text:run)
    QHash<QString, SoakRun> runs;
    QHash<QString, SoakStoredOutcome> outcomes; // by key
    QHash<QByteArray, int> storms;              // path → 5xx still to come
    QList<SoakAppliedWrite> applied;
    QMap<QString, qint64> faultCounts;
    qint64 keyMismatches = 0;

    double draw() { return std::uniform_real_distribution<double>(0, 1)(random); }
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); }
    void count(const char *fault) { faultCounts[QString::fromLatin1(fault)] += 1; }

    QString makeId(const char *prefix) { return QString::fromLatin1(prefix) + QString::number(nextId++); }

    static ScriptedReply problem(int status, const QByteArray &detail)
    {
        return ScriptedReply::json(status, R"({"detail":")" + detail + R"("})");
    }

    // --- The run's script ---------------------------------------------------

    void addEvent(SoakRun &run, const QByteArray &name, const QByteArray &payload)
    {
        SoakEvent event;
        event.seq = run.events.size() + 1;
        event.name = name;
        if (name == "done")
            event.data = R"({"seq":)" + QByteArray::number(event.seq) + R"(,"status":)" + payload + "}";
        else
            event.data = R"({"seq":)" + QByteArray::number(event.seq) + R"(,"payload":)" + payload + "}";
        run.events.append(event);
    }

    // Moves the run on to its next stop, or to its end.
    void advance(SoakRun &run)
    {
        addEvent(run, "llm.chunk", R"({"delta":"working "})");
        if (!run.stops.isEmpty()) {
            const QString stop = run.stops.takeFirst();
            run.pendingId = makeId(stop == QLatin1String("approval") ? "call" : "question");
            if (stop == QLatin1String("approval")) {
                run.status = QStringLiteral("awaiting_approval");
                addEvent(run, "run.awaiting_approval",
                         R"({"tool_calls":[{"id":")" + run.pendingId.toUtf8() + R"(","name":"shell","args":{}}]})");
            } else {
                run.status = QStringLiteral("awaiting_input");
                addEvent(run, "run.awaiting_input", R"({"question":"Which one? )" + run.pendingId.toUtf8() + R"("})");
            }
            return;
        }
        run.pendingId.clear();
        run.status = QStringLiteral("completed");
        run.reply = QStringLiteral("done with ") + run.id;
        addEvent(run, "run.completed", R"({"output":")" + run.reply.toUtf8() + R"("})");
        addEvent(run, "done", R"("completed")");
        transcript[run.sessionId].append({QStringLiteral("assistant"), run.reply + QLatin1Char('\n') + run.id});
    }

    QByteArray runJSON(const SoakRun &run) const
    {
        QByteArray json = R"({"run_id":")" + run.id.toUtf8() + R"(","tenant_id":"t1","agent_id":"a1","status":")"
                          + run.status.toUtf8() + R"(","created_at":"2026-01-01T00:00:00Z","execution_mode":"async")";
        if (run.status == QLatin1String("awaiting_approval"))
            json += R"(,"pending_approvals":[{"id":")" + run.pendingId.toUtf8() + R"(","name":"shell","args":{}}])";
        if (run.status == QLatin1String("awaiting_input"))
            json += R"(,"pending_input":{"question":"Which one? )" + run.pendingId.toUtf8() + R"("})";
        return json + "}";
    }

    QByteArray sessionJSON(const QString &id) const
    {
        return R"({"session_id":")" + id.toUtf8()
               + R"(","tenant_id":"t1","agent_id":"a1","status":"active","created_at":"2026-01-01T00:00:00Z"})";
    }

    // --- Writes ---------------------------------------------------------------

    // Applies a write; the reply the key keeps.
    std::pair<int, QByteArray> apply(const RecordedRequest &request, const QString &key)
    {
        const QString path = QString::fromUtf8(request.path);
        static const QRegularExpression messages(QStringLiteral("^/api/v1/sessions/([^/]+)/messages$"));
        static const QRegularExpression decision(QStringLiteral("^/api/v1/runs/([^/]+)/(approve|respond|cancel)$"));
        SoakAppliedWrite write;
        write.key = key;
        write.text = soakBodyText(request.body);
        if (path == QLatin1String("/api/v1/sessions")) {
            const QString id = makeId("s");
            sessionRuns.insert(id, {});
            write.kind = SoakAppliedWrite::Kind::session;
            write.sessionId = id;
            applied.append(write);
            return {201, sessionJSON(id)};
        }
        if (const auto match = messages.match(path); match.hasMatch()) {
            const QString session = match.captured(1);
            if (!sessionRuns.contains(session))
                return {404, R"({"detail":"Session not found"})"};
            SoakRun run;
            run.id = makeId("r");
            run.sessionId = session;
            if (draw() < options.approvalRate)
                run.stops.append(QStringLiteral("approval"));
            if (draw() < options.questionRate)
                run.stops.append(QStringLiteral("question"));
            addEvent(run, "run.started", "{}");
            advance(run);
            sessionRuns[session].append(run.id);
            transcript[session].append({QStringLiteral("user"), write.text + QLatin1Char('\n') + run.id});
            write.kind = SoakAppliedWrite::Kind::message;
            write.sessionId = session;
            write.runId = run.id;
            runs.insert(run.id, run);
            applied.append(write);
            return {200, R"({"run_id":")" + run.id.toUtf8() + R"("})"};
        }
        if (const auto match = decision.match(path); match.hasMatch()) {
            const QString runId = match.captured(1);
            const QString action = match.captured(2);
            auto it = runs.find(runId);
            if (it == runs.end())
                return {404, R"({"detail":"Run not found"})"};
            SoakRun &run = *it;
            write.sessionId = run.sessionId;
            write.runId = runId;
            write.pendingId = run.pendingId;
            if (action == QLatin1String("cancel")) {
                if (run.status == QLatin1String("completed") || run.status == QLatin1String("cancelled"))
                    return {200, R"({"cancelled":false,"run_id":")" + runId.toUtf8() + R"("})"};
                run.status = QStringLiteral("cancelled");
                run.stops.clear();
                run.pendingId.clear();
                addEvent(run, "run.cancelled", "{}");
                addEvent(run, "done", R"("cancelled")");
                write.kind = SoakAppliedWrite::Kind::cancel;
                applied.append(write);
                return {200, R"({"cancelled":true,"run_id":")" + runId.toUtf8() + R"("})"};
            }
            const bool approve = action == QLatin1String("approve");
            const QString waiting = approve ? QStringLiteral("awaiting_approval") : QStringLiteral("awaiting_input");
            if (run.status != waiting)
                return {409, R"({"detail":"The run is not waiting for that","code":"RUN_NOT_AWAITING"})"};
            write.kind = approve ? SoakAppliedWrite::Kind::approve : SoakAppliedWrite::Kind::respond;
            applied.append(write);
            run.status = QStringLiteral("running");
            addEvent(run, approve ? "run.approved" : "run.input_received", "{}");
            advance(run);
            return {200, R"({"run_id":")" + runId.toUtf8() + R"(","status":"running"})"};
        }
        return {404, R"({"detail":"Not found"})"};
    }

    ScriptedReply write(const RecordedRequest &request)
    {
        std::lock_guard lock(mutex);
        const QString key = QString::fromUtf8(request.header("idempotency-key").value_or(QByteArray()));
        if (faults) {
            if (int &storm = storms[request.path]; storm > 0) {
                --storm;
                count("5xx storm");
                return problem(503, "Unavailable");
            }
        }
        const double roll = faults ? draw() : 1.0;
        const bool faulty = roll < options.faultRate;
        const int fault = faulty ? pick(7) : -1;
        if (fault == 0) {
            count("reset before apply");
            return ScriptedReply::json(200, "{}").dropAfter(0);
        }
        if (fault == 1) {
            count("5xx storm");
            storms[request.path] = pick(3);
            return problem(pick(2) ? 503 : 502, "Unavailable");
        }
        if (fault == 2) {
            count("429 with a wait");
            return problem(429, "Slow down").header("Retry-After", "1");
        }

        int status = 0;
        QByteArray reply;
        if (!key.isEmpty() && outcomes.contains(key)) {
            const SoakStoredOutcome &first = outcomes[key];
            if (first.path != request.path || first.body != request.body) {
                ++keyMismatches;
                return problem(422, "Idempotency-Key reused with another request");
            }
            status = first.status;
            reply = first.reply;
        } else {
            const auto outcome = apply(request, key);
            status = outcome.first;
            reply = outcome.second;
            if (!key.isEmpty())
                outcomes.insert(key, SoakStoredOutcome{request.path, request.body, status, reply});
        }
        if (fault == 3) {
            count("reset after apply");
            return ScriptedReply::json(status, reply).dropAfter(0);
        }
        if (fault == 4) {
            count("reply cut mid-body");
            return ScriptedReply::json(status, reply).dropAfter(reply.size() / 2);
        }
        if (fault == 5) {
            count("reply late past the time-out");
            return ScriptedReply::json(status, reply).after(options.lateReply);
        }
        if (fault == 6 && status == 200 && request.path.endsWith("/messages")) {
            count("202 while the work goes on");
            return ScriptedReply::json(202, reply);
        }
        return ScriptedReply::json(status, reply);
    }

    // --- Reads ------------------------------------------------------------------

    std::optional<ScriptedReply> readFault()
    {
        if (!faults || draw() >= options.faultRate / 2)
            return std::nullopt;
        switch (pick(3)) {
        case 0:
            count("read 5xx");
            return problem(503, "Unavailable");
        case 1:
            count("read cut mid-body");
            return ScriptedReply::json(200, R"({"run_id":"cut-short-reply-padding"})").dropAfter(7);
        default:
            return std::nullopt;
        }
    }

    ScriptedReply read(const RecordedRequest &request)
    {
        std::lock_guard lock(mutex);
        if (auto fault = readFault())
            return *fault;
        const QString path = QString::fromUtf8(request.path);
        static const QRegularExpression session(QStringLiteral("^/api/v1/sessions/([^/]+)$"));
        static const QRegularExpression messages(QStringLiteral("^/api/v1/sessions/([^/]+)/messages$"));
        static const QRegularExpression run(QStringLiteral("^/api/v1/runs/([^/]+)$"));
        if (const auto match = session.match(path); match.hasMatch()) {
            if (!sessionRuns.contains(match.captured(1)))
                return problem(404, "Session not found");
            return ScriptedReply::json(200, sessionJSON(match.captured(1)));
        }
        if (const auto match = messages.match(path); match.hasMatch()) {
            const auto entries = transcript.value(match.captured(1));
            QList<QByteArray> items;
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const QString text = entries.at(i).second.section(QLatin1Char('\n'), 0, -2);
                const QString runId = entries.at(i).second.section(QLatin1Char('\n'), -1);
                items.append(R"({"message_id":"m)" + QByteArray::number(i + 1) + R"(","role":")"
                             + entries.at(i).first.toUtf8() + R"(","content":)" + soakJSONString(text)
                             + R"(,"run_id":")" + runId.toUtf8() + R"(","timestamp":"2026-01-01T00:00:00Z"})");
            }
            return ScriptedReply::json(200, R"({"messages":[],"items":[)" + items.join(',') + R"(],"total":)"
                                                + QByteArray::number(items.size()) + "}");
        }
        if (const auto match = run.match(path); match.hasMatch()) {
            const auto it = runs.constFind(match.captured(1));
            if (it == runs.cend())
                return problem(404, "Run not found");
            return ScriptedReply::json(200, runJSON(*it));
        }
        if (path.endsWith(QLatin1String("/queue-position")))
            return ScriptedReply::json(200, R"({"queue_position":1})");
        return problem(404, "Not found");
    }

    ScriptedReply runEvents(const RecordedRequest &request, const QString &runId)
    {
        std::lock_guard lock(mutex);
        const auto it = runs.constFind(runId);
        if (it == runs.cend())
            return problem(404, "Run not found");
        qint64 from = 1;
        if (const auto last = request.header("last-event-id"))
            from = last->split(':').last().toLongLong() + 1;
        int fault = -1;
        if (faults && draw() < options.faultRate)
            fault = pick(6);
        if (fault == 0) {
            count("event stream 5xx");
            return problem(503, "Unavailable");
        }
        if (fault == 1) {
            count("events replayed after a reconnect");
            from = 1;
        }
        QList<SoakEvent> events;
        for (const SoakEvent &event : it->events) {
            if (event.seq >= from)
                events.append(event);
        }
        // Nothing new: the last event again, so the connection counts as one
        // that delivered and the client keeps polling.
        if (events.isEmpty() && !it->events.isEmpty())
            events.append(it->events.last());
        if (fault == 2 && !events.isEmpty()) {
            count("event duplicated");
            const qsizetype at = pick(int(events.size()));
            events.insert(at, events.at(at));
        }
        if (fault == 3 && events.size() >= 2) {
            count("events reordered");
            const qsizetype at = pick(int(events.size() - 1));
            events.swapItemsAt(at, at + 1);
        }
        QList<SseChunk> chunks;
        for (const SoakEvent &event : events)
            chunks.append(
                SseChunk::event(event.data, event.name, runId.toUtf8() + ':' + QByteArray::number(event.seq)));
        if (fault == 4 && !chunks.isEmpty()) {
            // Silent for a while before the first event (long enough for the
            // client's watchdog to give up on it), then the events.
            count("event stream silent");
            chunks.first().after(options.silence);
        }
        if (fault == 5 && !chunks.isEmpty()) {
            count("event stream closed mid-event");
            const qsizetype keep = pick(int(chunks.size()));
            QList<SseChunk> cut = chunks.mid(0, keep);
            const QByteArray half = chunks.at(keep).bytes.left(chunks.at(keep).bytes.size() / 2);
            cut.append(SseChunk::raw(half));
            return ScriptedReply::stream(cut, StreamEnd::Drop);
        }
        return ScriptedReply::stream(chunks, StreamEnd::Finish);
    }
};

SoakPlatform::SoakPlatform(SoakPlatformOptions options)
    : d(std::make_shared<State>()), m_server(std::make_unique<LoopbackServer>())
{
    d->options = options;
    d->random.seed(options.seed);
    std::weak_ptr<State> weak = d;
    auto writeHandler = [weak](const RecordedRequest &request) {
        auto state = weak.lock();
        return state ? state->write(request) : ScriptedReply::empty(503);
    };
    auto readHandler = [weak](const RecordedRequest &request) {
        auto state = weak.lock();
        return state ? state->read(request) : ScriptedReply::empty(503);
    };
    m_server->onMatch("POST", QRegularExpression(QStringLiteral("^/api/v1/.*$")), writeHandler);
    m_server->onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/.*$")), readHandler);
    m_server->onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/runs/[^/]+/events$")),
                      [weak](const RecordedRequest &request) {
                          auto state = weak.lock();
                          const QString runId = QString::fromUtf8(request.path.split('/').at(4));
                          return state ? state->runEvents(request, runId) : ScriptedReply::empty(503);
                      });
    m_server->onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/sessions/[^/]+/events$")),
                      {ScriptedReply::stream({}, StreamEnd::Finish)});
}

SoakPlatform::~SoakPlatform()
{
    m_server->stop();
}

LoopbackServer &SoakPlatform::server()
{
    return *m_server;
}

QUrl SoakPlatform::url(const QString &path) const
{
    return m_server->url(path);
}

QList<SoakAppliedWrite> SoakPlatform::appliedWrites() const
{
    std::lock_guard lock(d->mutex);
    return d->applied;
}

QList<SoakAppliedWrite> SoakPlatform::appliedWritesSince(qsizetype from) const
{
    std::lock_guard lock(d->mutex);
    return d->applied.mid(from);
}

QMap<QString, qint64> SoakPlatform::faultCounts() const
{
    std::lock_guard lock(d->mutex);
    return d->faultCounts;
}

qint64 SoakPlatform::keyReusedWithOtherBody() const
{
    std::lock_guard lock(d->mutex);
    return d->keyMismatches;
}

void SoakPlatform::setFaultsEnabled(bool enabled)
{
    std::lock_guard lock(d->mutex);
    d->faults = enabled;
    if (!enabled)
        d->storms.clear();
}

std::optional<QString> SoakPlatform::runStatus(const QString &runId) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->runs.constFind(runId);
    if (it == d->runs.cend())
        return std::nullopt;
    return it->status;
}

QList<QString> SoakPlatform::waitingRuns() const
{
    std::lock_guard lock(d->mutex);
    QList<QString> waiting;
    for (const SoakRun &run : d->runs) {
        if (run.status.startsWith(QLatin1String("awaiting")))
            waiting.append(run.id);
    }
    return waiting;
}

} // namespace velko::test
