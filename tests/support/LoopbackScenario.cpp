#include "tests/support/LoopbackScenario.h"

#include "tests/support/LoopbackServer.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include <cmath>
#include <initializer_list>

namespace velko::test {

namespace {

// The scenario is read with the library's own reader, so a "json" reply is
// served with its members in the order written and its numbers exact.
using vrax::JSONObject;
using vrax::JSONValue;

[[noreturn]] void fail(const QString &where, const QString &what)
{
    throw ScenarioError((where + QStringLiteral(": ") + what).toStdString());
}

void onlyKeys(const JSONObject &object, const QString &where, std::initializer_list<const char *> allowed)
{
    for (const auto &member : object) {
        bool known = false;
        for (const char *key : allowed)
            known = known || member.key == QLatin1String(key);
        if (!known)
            fail(where, QStringLiteral("unknown member \"%1\"").arg(member.key));
    }
}

JSONValue memberOf(const JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QLatin1String(key));
    return value ? *value : JSONValue();
}

bool has(const JSONObject &object, const char *key)
{
    return object.contains(QLatin1String(key));
}

JSONObject objectAt(const JSONValue &value, const QString &where)
{
    if (value.kind() != JSONValue::Kind::Object)
        fail(where, QStringLiteral("expected an object"));
    return value.asObject();
}

JSONValue::Array arrayAt(const JSONValue &value, const QString &where)
{
    if (value.kind() != JSONValue::Kind::Array)
        fail(where, QStringLiteral("expected an array"));
    return value.asArray();
}

QByteArray stringAt(const JSONValue &value, const QString &where)
{
    if (value.kind() != JSONValue::Kind::String)
        fail(where, QStringLiteral("expected a string"));
    return value.asString().toUtf8();
}

qint64 integerAt(const JSONValue &value, const QString &where, qint64 min, qint64 max)
{
    const auto exact = value.exactInteger();
    const double d = value.doubleValue().value_or(std::nan(""));
    if (!exact && !(std::isfinite(d) && d == std::floor(d)))
        fail(where, QStringLiteral("expected an integer"));
    if (exact ? (*exact < min || *exact > max) : (d < double(min) || d > double(max)))
        fail(where, QStringLiteral("expected an integer from %1 to %2").arg(min).arg(max));
    return exact ? *exact : qint64(d);
}

// Any JSON value written compactly, members in the order written.
QByteArray compactJson(const JSONValue &value, const QString &where)
{
    try {
        return vrax::writeJSON(value);
    } catch (const vrax::EncodingError &e) {
        fail(where, e.description());
    }
}

// A string as it stands; anything else as compact JSON.
QByteArray textOrJson(const JSONValue &value, const QString &where)
{
    return value.kind() == JSONValue::Kind::String ? value.asString().toUtf8() : compactJson(value, where);
}

SseChunk parseChunk(const JSONObject &o, const QString &where)
{
    onlyKeys(o, where, {"data", "event", "id", "comment", "retry", "raw", "pauseMs"});
    const int kinds = int(has(o, "data")) + int(has(o, "comment")) + int(has(o, "retry")) + int(has(o, "raw"));
    if (kinds != 1)
        fail(where, QStringLiteral("expected exactly one of \"data\", \"comment\", \"retry\", \"raw\""));
    SseChunk chunk;
    if (has(o, "data")) {
        const QByteArray name =
            has(o, "event") ? stringAt(memberOf(o, "event"), where + QStringLiteral(".event")) : QByteArray();
        const QByteArray id = has(o, "id") ? stringAt(memberOf(o, "id"), where + QStringLiteral(".id")) : QByteArray();
        chunk = SseChunk::event(textOrJson(memberOf(o, "data"), where + QStringLiteral(".data")), name, id);
    } else {
        if (has(o, "event") || has(o, "id"))
            fail(where, QStringLiteral("\"event\" and \"id\" belong with \"data\""));
        if (has(o, "comment"))
            chunk = SseChunk::comment(stringAt(memberOf(o, "comment"), where + QStringLiteral(".comment")));
        else if (has(o, "retry"))
            chunk = SseChunk::retry(
                int(integerAt(memberOf(o, "retry"), where + QStringLiteral(".retry"), -(1LL << 31), (1LL << 31) - 1)));
        else
            chunk = SseChunk::raw(stringAt(memberOf(o, "raw"), where + QStringLiteral(".raw")));
    }
    if (has(o, "pauseMs"))
        chunk.pauseBefore = std::chrono::milliseconds(
            integerAt(memberOf(o, "pauseMs"), where + QStringLiteral(".pauseMs"), 0, 86'400'000));
    return chunk;
}

ScriptedReply parseReply(const JSONObject &o, const QString &where)
{
    onlyKeys(o, where, {"status", "headers", "body", "json", "delayMs", "dropAfterBytes", "events", "end"});
    ScriptedReply reply;
    if (has(o, "status"))
        reply.status = int(integerAt(memberOf(o, "status"), where + QStringLiteral(".status"), 100, 999));
    if (has(o, "headers")) {
        const JSONObject headers = objectAt(memberOf(o, "headers"), where + QStringLiteral(".headers"));
        for (const auto &member : headers)
            reply.header(member.key.toUtf8(), stringAt(member.value, where + QStringLiteral(".headers.") + member.key));
    }
    const bool hasBody = has(o, "body");
    const bool hasJson = has(o, "json");
    const bool hasEvents = has(o, "events");
    if (int(hasBody) + int(hasJson) + int(hasEvents) > 1)
        fail(where, QStringLiteral("\"body\", \"json\" and \"events\" exclude each other"));
    if (hasBody)
        reply.body = stringAt(memberOf(o, "body"), where + QStringLiteral(".body"));
    if (hasJson) {
        reply.body = compactJson(memberOf(o, "json"), where + QStringLiteral(".json"));
        if (!reply.headerValue("Content-Type"))
            reply.header("Content-Type", "application/json");
    }
    if (has(o, "delayMs"))
        reply.delay = std::chrono::milliseconds(
            integerAt(memberOf(o, "delayMs"), where + QStringLiteral(".delayMs"), 0, 86'400'000));
    if (has(o, "dropAfterBytes")) {
        if (hasEvents)
            fail(where, QStringLiteral("an event stream is cut with \"end\": \"drop\", not \"dropAfterBytes\""));
        reply.dropAfterBytes =
            integerAt(memberOf(o, "dropAfterBytes"), where + QStringLiteral(".dropAfterBytes"), 0, reply.body.size());
    }
    if (hasEvents) {
        const JSONValue::Array events = arrayAt(memberOf(o, "events"), where + QStringLiteral(".events"));
        QList<SseChunk> chunks;
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QString at = where + QStringLiteral(".events[%1]").arg(i);
            chunks.append(parseChunk(objectAt(events.at(i), at), at));
        }
        reply.events = chunks;
    }
    if (has(o, "end")) {
        if (!hasEvents)
            fail(where, QStringLiteral("\"end\" applies to \"events\" only"));
        const QByteArray end = stringAt(memberOf(o, "end"), where + QStringLiteral(".end"));
        if (end == "finish")
            reply.streamEnd = StreamEnd::Finish;
        else if (end == "drop")
            reply.streamEnd = StreamEnd::Drop;
        else if (end == "silent")
            reply.streamEnd = StreamEnd::Silent;
        else
            fail(where + QStringLiteral(".end"), QStringLiteral("expected \"finish\", \"drop\" or \"silent\""));
    }
    return reply;
}

} // namespace

LoopbackScenario LoopbackScenario::parse(const QByteArray &json)
{
    JSONValue doc;
    try {
        doc = vrax::parseJSON(json);
    } catch (const vrax::DecodingError &e) {
        fail(QStringLiteral("scenario"), e.debugDescription);
    }
    if (doc.kind() != JSONValue::Kind::Object)
        fail(QStringLiteral("scenario"), QStringLiteral("expected an object"));
    const JSONObject root = doc.asObject();
    onlyKeys(root, QStringLiteral("scenario"), {"port", "routes"});

    LoopbackScenario scenario;
    if (has(root, "port"))
        scenario.port = quint16(integerAt(memberOf(root, "port"), QStringLiteral("port"), 0, 65535));
    const JSONValue::Array routes = arrayAt(memberOf(root, "routes"), QStringLiteral("routes"));
    for (qsizetype i = 0; i < routes.size(); ++i) {
        const QString where = QStringLiteral("routes[%1]").arg(i);
        const JSONObject o = objectAt(routes.at(i), where);
        onlyKeys(o, where, {"method", "path", "pattern", "reply", "replies"});
        Route route;
        route.method =
            has(o, "method") ? stringAt(memberOf(o, "method"), where + QStringLiteral(".method")) : QByteArray("*");
        if (has(o, "path") == has(o, "pattern"))
            fail(where, QStringLiteral("expected exactly one of \"path\" and \"pattern\""));
        if (has(o, "path")) {
            route.path = stringAt(memberOf(o, "path"), where + QStringLiteral(".path"));
        } else {
            QRegularExpression re(
                QString::fromUtf8(stringAt(memberOf(o, "pattern"), where + QStringLiteral(".pattern"))));
            if (!re.isValid())
                fail(where + QStringLiteral(".pattern"), re.errorString());
            route.pattern = re;
        }
        if (has(o, "reply") == has(o, "replies"))
            fail(where, QStringLiteral("expected exactly one of \"reply\" and \"replies\""));
        if (has(o, "reply")) {
            route.replies.append(parseReply(objectAt(memberOf(o, "reply"), where + QStringLiteral(".reply")),
                                            where + QStringLiteral(".reply")));
        } else {
            const JSONValue::Array replies = arrayAt(memberOf(o, "replies"), where + QStringLiteral(".replies"));
            if (replies.isEmpty())
                fail(where + QStringLiteral(".replies"), QStringLiteral("expected at least one reply"));
            for (qsizetype j = 0; j < replies.size(); ++j) {
                const QString at = where + QStringLiteral(".replies[%1]").arg(j);
                route.replies.append(parseReply(objectAt(replies.at(j), at), at));
            }
        }
        scenario.routes.append(route);
    }
    return scenario;
}

void LoopbackScenario::applyTo(LoopbackServer &server) const
{
    for (const Route &route : routes) {
        if (route.pattern)
            server.onMatch(route.method, *route.pattern, route.replies);
        else
            server.on(route.method, route.path, route.replies);
    }
}

} // namespace velko::test
