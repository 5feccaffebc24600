#include "tests/support/LoopbackScenario.h"

#include "tests/support/LoopbackServer.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QJsonValue>

#include <cmath>
#include <initializer_list>

namespace velko::test {

namespace {

[[noreturn]] void fail(const QString &where, const QString &what)
{
    throw ScenarioError((where + QStringLiteral(": ") + what).toStdString());
}

void onlyKeys(const QJsonObject &object, const QString &where, std::initializer_list<const char *> allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char *key : allowed)
            known = known || it.key() == QLatin1String(key);
        if (!known)
            fail(where, QStringLiteral("unknown member \"%1\"").arg(it.key()));
    }
}

QJsonObject objectAt(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        fail(where, QStringLiteral("expected an object"));
    return value.toObject();
}

QJsonArray arrayAt(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        fail(where, QStringLiteral("expected an array"));
    return value.toArray();
}

QByteArray stringAt(const QJsonValue &value, const QString &where)
{
    if (!value.isString())
        fail(where, QStringLiteral("expected a string"));
    return value.toString().toUtf8();
}

qint64 integerAt(const QJsonValue &value, const QString &where, qint64 min, qint64 max)
{
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || d != std::floor(d))
        fail(where, QStringLiteral("expected an integer"));
    if (d < double(min) || d > double(max))
        fail(where, QStringLiteral("expected an integer from %1 to %2").arg(min).arg(max));
    return qint64(d);
}

// Any JSON value written compactly (Qt writes only arrays and objects, so
// wrap the value in an array and take the brackets off again).
QByteArray compactJson(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// A string as it stands; anything else as compact JSON.
QByteArray textOrJson(const QJsonValue &value)
{
    return value.isString() ? value.toString().toUtf8() : compactJson(value);
}

SseChunk parseChunk(const QJsonObject &o, const QString &where)
{
    onlyKeys(o, where, {"data", "event", "id", "comment", "retry", "raw", "pauseMs"});
    const int kinds = int(o.contains(QLatin1String("data"))) + int(o.contains(QLatin1String("comment")))
                      + int(o.contains(QLatin1String("retry"))) + int(o.contains(QLatin1String("raw")));
    if (kinds != 1)
        fail(where, QStringLiteral("expected exactly one of \"data\", \"comment\", \"retry\", \"raw\""));
    SseChunk chunk;
    if (o.contains(QLatin1String("data"))) {
        const QByteArray name = o.contains(QLatin1String("event")) ? stringAt(o.value(QLatin1String("event")), where + QStringLiteral(".event")) : QByteArray();
        const QByteArray id = o.contains(QLatin1String("id")) ? stringAt(o.value(QLatin1String("id")), where + QStringLiteral(".id")) : QByteArray();
        chunk = SseChunk::event(textOrJson(o.value(QLatin1String("data"))), name, id);
    } else {
        if (o.contains(QLatin1String("event")) || o.contains(QLatin1String("id")))
            fail(where, QStringLiteral("\"event\" and \"id\" belong with \"data\""));
        if (o.contains(QLatin1String("comment")))
            chunk = SseChunk::comment(stringAt(o.value(QLatin1String("comment")), where + QStringLiteral(".comment")));
        else if (o.contains(QLatin1String("retry")))
            chunk = SseChunk::retry(int(integerAt(o.value(QLatin1String("retry")), where + QStringLiteral(".retry"), -(1LL << 31), (1LL << 31) - 1)));
        else
            chunk = SseChunk::raw(stringAt(o.value(QLatin1String("raw")), where + QStringLiteral(".raw")));
    }
    if (o.contains(QLatin1String("pauseMs")))
        chunk.pauseBefore = std::chrono::milliseconds(integerAt(o.value(QLatin1String("pauseMs")), where + QStringLiteral(".pauseMs"), 0, 86'400'000));
    return chunk;
}

ScriptedReply parseReply(const QJsonObject &o, const QString &where)
{
    onlyKeys(o, where, {"status", "headers", "body", "json", "delayMs", "dropAfterBytes", "events", "end"});
    ScriptedReply reply;
    if (o.contains(QLatin1String("status")))
        reply.status = int(integerAt(o.value(QLatin1String("status")), where + QStringLiteral(".status"), 100, 999));
    if (o.contains(QLatin1String("headers"))) {
        const QJsonObject headers = objectAt(o.value(QLatin1String("headers")), where + QStringLiteral(".headers"));
        for (auto it = headers.begin(); it != headers.end(); ++it)
            reply.header(it.key().toUtf8(), stringAt(it.value(), where + QStringLiteral(".headers.") + it.key()));
    }
    const bool hasBody = o.contains(QLatin1String("body"));
    const bool hasJson = o.contains(QLatin1String("json"));
    const bool hasEvents = o.contains(QLatin1String("events"));
    if (int(hasBody) + int(hasJson) + int(hasEvents) > 1)
        fail(where, QStringLiteral("\"body\", \"json\" and \"events\" exclude each other"));
    if (hasBody)
        reply.body = stringAt(o.value(QLatin1String("body")), where + QStringLiteral(".body"));
    if (hasJson) {
        reply.body = compactJson(o.value(QLatin1String("json")));
        if (!reply.headerValue("Content-Type"))
            reply.header("Content-Type", "application/json");
    }
    if (o.contains(QLatin1String("delayMs")))
        reply.delay = std::chrono::milliseconds(integerAt(o.value(QLatin1String("delayMs")), where + QStringLiteral(".delayMs"), 0, 86'400'000));
    if (o.contains(QLatin1String("dropAfterBytes"))) {
        if (hasEvents)
            fail(where, QStringLiteral("an event stream is cut with \"end\": \"drop\", not \"dropAfterBytes\""));
        reply.dropAfterBytes = integerAt(o.value(QLatin1String("dropAfterBytes")), where + QStringLiteral(".dropAfterBytes"), 0, reply.body.size());
    }
    if (hasEvents) {
        const QJsonArray events = arrayAt(o.value(QLatin1String("events")), where + QStringLiteral(".events"));
        QList<SseChunk> chunks;
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QString at = where + QStringLiteral(".events[%1]").arg(i);
            chunks.append(parseChunk(objectAt(events.at(i), at), at));
        }
        reply.events = chunks;
    }
    if (o.contains(QLatin1String("end"))) {
        if (!hasEvents)
            fail(where, QStringLiteral("\"end\" applies to \"events\" only"));
        const QByteArray end = stringAt(o.value(QLatin1String("end")), where + QStringLiteral(".end"));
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
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("offset %1").arg(error.offset), error.errorString());
    if (!doc.isObject())
        fail(QStringLiteral("scenario"), QStringLiteral("expected an object"));
    const QJsonObject root = doc.object();
    onlyKeys(root, QStringLiteral("scenario"), {"port", "routes"});

    LoopbackScenario scenario;
    if (root.contains(QLatin1String("port")))
        scenario.port = quint16(integerAt(root.value(QLatin1String("port")), QStringLiteral("port"), 0, 65535));
    const QJsonArray routes = arrayAt(root.value(QLatin1String("routes")), QStringLiteral("routes"));
    for (qsizetype i = 0; i < routes.size(); ++i) {
        const QString where = QStringLiteral("routes[%1]").arg(i);
        const QJsonObject o = objectAt(routes.at(i), where);
        onlyKeys(o, where, {"method", "path", "pattern", "reply", "replies"});
        Route route;
        route.method = o.contains(QLatin1String("method")) ? stringAt(o.value(QLatin1String("method")), where + QStringLiteral(".method")) : QByteArray("*");
        if (o.contains(QLatin1String("path")) == o.contains(QLatin1String("pattern")))
            fail(where, QStringLiteral("expected exactly one of \"path\" and \"pattern\""));
        if (o.contains(QLatin1String("path"))) {
            route.path = stringAt(o.value(QLatin1String("path")), where + QStringLiteral(".path"));
        } else {
            QRegularExpression re(QString::fromUtf8(stringAt(o.value(QLatin1String("pattern")), where + QStringLiteral(".pattern"))));
            if (!re.isValid())
                fail(where + QStringLiteral(".pattern"), re.errorString());
            route.pattern = re;
        }
        if (o.contains(QLatin1String("reply")) == o.contains(QLatin1String("replies")))
            fail(where, QStringLiteral("expected exactly one of \"reply\" and \"replies\""));
        if (o.contains(QLatin1String("reply"))) {
            route.replies.append(parseReply(objectAt(o.value(QLatin1String("reply")), where + QStringLiteral(".reply")), where + QStringLiteral(".reply")));
        } else {
            const QJsonArray replies = arrayAt(o.value(QLatin1String("replies")), where + QStringLiteral(".replies"));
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
