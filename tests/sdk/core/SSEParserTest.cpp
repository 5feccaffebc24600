#include "sdk/core/SSEParser.h"
#include "sdk/core/SSELineReader.h"

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>

using vrax::ServerEvent;
using vrax::SSEParser;

namespace vrax {
void PrintTo(const ServerEvent &e, std::ostream *os)
{
    *os << "{id=" << (e.id ? e.id->toStdString() : "<none>") << " event=" << e.event.toStdString()
        << " data=" << e.data.toStdString() << " retry=" << (e.retry ? std::to_string(*e.retry) : "<none>") << "}";
}
} // namespace vrax

namespace {

ServerEvent ev(QString event, QString data, std::optional<QString> id = std::nullopt,
               std::optional<qint64> retry = std::nullopt)
{
    return ServerEvent{std::move(id), std::move(event), std::move(data), retry};
}

struct Parsed
{
    QList<ServerEvent> events;
    bool done = false;
};

// Feeds a whole body in pieces of `chunk` bytes (0: all at once; -1: line by
// line through SSELineReader, as the event stream reads) and ends it.
// `handedOn`: the events are taken one by one as feed() hands them on.
Parsed parseBody(const QByteArray &body, qsizetype chunk = 0, bool handedOn = false)
{
    SSEParser parser;
    Parsed out;
    if (chunk < 0) {
        vrax::SSELineReader lines;
        lines.append(body);
        while (const auto line = lines.nextLine()) {
            if (auto event = parser.parse(*line))
                out.events.append(*event);
            if (parser.done())
                break;
        }
        if (!parser.done()) {
            if (const auto rest = lines.takeRest())
                if (auto event = parser.parse(QByteArrayView(*rest)))
                    out.events.append(*event);
            if (!parser.done())
                if (auto event = parser.dispatch())
                    out.events.append(*event);
        }
        out.done = parser.done();
        return out;
    }
    if (handedOn) {
        const auto take = [&out](ServerEvent &&event) { out.events.append(std::move(event)); };
        const qsizetype step = chunk > 0 ? chunk : body.size();
        for (qsizetype i = 0; i < body.size(); i += step)
            parser.feed(QByteArrayView(body).sliced(i, qMin(step, body.size() - i)), take);
    } else if (chunk == 0) {
        out.events += parser.feed(body);
    } else {
        for (qsizetype i = 0; i < body.size(); i += chunk)
            out.events += parser.feed(QByteArrayView(body).sliced(i, qMin(chunk, body.size() - i)));
    }
    out.events += parser.finish();
    out.done = parser.done();
    return out;
}

struct BodyCase
{
    const char *name;
    QByteArray body;
    QList<ServerEvent> expected;
    bool done = false;
};

} // namespace

// Every body must give the same events however its bytes are split.
TEST(SSEParser, BodiesGiveTheirEventsHoweverSplit)
{
    const QList<BodyCase> cases = {
        {"fields", "event: update\ndata: a\ndata: b\nid: 7\n\n", {ev("update", "a\nb", "7")}},
        {"one leading space removed",
         "data:x\n\ndata: x\n\ndata:  x\n\n",
         {ev("message", "x"), ev("message", "x"), ev("message", " x")}},
        {"data without colon is empty", "data\n\n", {}},
        {"two empty data lines", "data\ndata\n\n", {ev("message", "\n")}},
        {"name without data is dropped", "event: ping\n\ndata: x\n\n", {ev("message", "x")}},
        {"name from JSON type",
         "data: {\"type\":\"run.started\"}\n\n",
         {ev("run.started", "{\"type\":\"run.started\"}")}},
        {"type that is no string",
         "data: {\"type\": 3}\n\ndata: {\"type\":\"\"}\n\n",
         {ev("message", "{\"type\": 3}"), ev("message", "{\"type\":\"\"}")}},
        {"JSON line inside a pending event",
         "data: a\n{\"event_id\":\"e1\",\"type\":\"status\"}\ndata: b\n\n",
         {ev("status", "{\"event_id\":\"e1\",\"type\":\"status\"}", "e1"), ev("message", "a\nb")}},
        {"comments", ": keep-alive\n:  {\"type\":\"heartbeat\"}  \n", {ev("heartbeat", "{\"type\":\"heartbeat\"}")}},
        {"done alone", "data: [DONE]\n", {}, true},
        {"done completes pending", "data: x\ndata: [DONE]\ndata: after\n\n", {ev("message", "x")}, true},
        {"empty id is present", "id: a\nid\ndata: x\n\n", {ev("message", "x", QString(""))}},
        {"id with NUL ignored",
         QByteArray("id: a\nid: b\0c\ndata: x\n\n", sizeof("id: a\nid: b\0c\ndata: x\n\n") - 1),
         {ev("message", "x", "a")}},
        {"retry values",
         "retry: 3000\ndata: 1\n\nretry: 3000\nretry: soon\ndata: 2\n\n"
         "retry: -5\ndata: 3\n\nretry: +5\ndata: 4\n\nretry: 3000 \ndata: 5\n\n"
         "retry: 99999999999999999999\ndata: 6\n\n",
         {ev("message", "1", {}, 3000), ev("message", "2"), ev("message", "3", {}, -5), ev("message", "4", {}, 5),
          ev("message", "5"), ev("message", "6")}},
        {"unknown field", "foo: bar\n\n", {}},
        {"CR LF", "data: a\r\ndata: b\n\n", {ev("message", "a\nb")}},
        {"lone CR stays", "data: a\rdata: b\n\n", {ev("message", "a\rdata: b")}},
        {"unterminated tail", "data: tail", {ev("message", "tail")}},
        {"unterminated tail ending in CR", "data: a\r\r\ndata: tail\r", {ev("message", "a\r\ntail")}},
        {"unterminated done", "data: x\n\ndata: [DONE]", {ev("message", "x")}, true},
        {"pending fields at end", "event: e\ndata: y\n", {ev("e", "y")}},
        {"byte-order mark is kept",
         "\xEF\xBB\xBF"
         "data: x\n\ndata: y\n\n",
         {ev("message", "y")}},
        {"invalid UTF-8 replaced",
         "data: a\xFF"
         "b\n\n",
         {ev("message", QStringLiteral("a\uFFFDb"))}},
        {"cut sequence at a data line's end",
         "data: a\xE6\x97\ndata: \x97"
         "b\n\n",
         {ev("message", QStringLiteral("a\uFFFD\uFFFD\n\uFFFDb"))}}, // one per byte of the cut sequence
        {"byte-order mark inside values kept",
         "data:\xEF\xBB\xBF"
         "a\ndata: \xEF\xBB\xBF"
         "b\nevent: \xEF\xBB\xBF"
         "e\n\n",
         {ev(QStringLiteral("\uFEFFe"), QStringLiteral("\uFEFFa\n\uFEFFb"))}},
        {"names repeat and change",
         "event: a\ndata: 1\n\nevent: a\ndata: 2\n\nevent: b\ndata: 3\n\ndata: 4\n\nevent: a\ndata: 5\n\n",
         {ev("a", "1"), ev("a", "2"), ev("b", "3"), ev("message", "4"), ev("a", "5")}},
        {"long data lines across pieces",
         "data: " + QByteArray(100, 'x') + "\ndata: " + QByteArray(70, 'y') + "\r\n\r\ndata: z\n\n",
         {ev("message", QByteArray(100, 'x') + "\n" + QByteArray(70, 'y')), ev("message", "z")}},
        {"text outside ASCII after a long ASCII run",
         "data: " + QByteArray(5000, 'x') + "\xC3\xA9\xFF\n\n",
         {ev("message", QString(5000, u'x') + QStringLiteral("\u00e9\uFFFD"))}},
        {"JSON comment with leading blanks", ":\t\xC2\xA0{\"type\":\"t\"}\n", {ev("t", "{\"type\":\"t\"}")}},
        {"comment without JSON", ": x { y\n: \n:\n", {}},
        {"id with text outside ASCII",
         "id: \xC3\xA9\ndata: a\n\nid: 1\ndata: \xC3\xA9\n\n",
         {ev("message", "a", QStringLiteral("\u00e9")), ev("message", QStringLiteral("\u00e9"), "1")}},
        {"long data with an id",
         "id: 9\ndata: " + QByteArray(3000, 'x') + "\n\n" + "{\"event_id\":\"" + QByteArray(2100, 'y') + "\"}\n",
         {ev("message", QByteArray(3000, 'x'), "9"),
          ev("message", "{\"event_id\":\"" + QByteArray(2100, 'y') + "\"}", QByteArray(2100, 'y'))}},
    };
    for (const BodyCase &c : cases) {
        for (qsizetype chunk : {qsizetype(0), qsizetype(-1), qsizetype(1), qsizetype(3), qsizetype(8), qsizetype(13),
                                qsizetype(64), qsizetype(65)}) {
            for (bool handedOn : {false, true}) {
                if (handedOn && chunk < 0)
                    continue;
                SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk) + (handedOn ? " handed on" : ""));
                const Parsed parsed = parseBody(c.body, chunk, handedOn);
                EXPECT_EQ(parsed.events, c.expected);
                EXPECT_EQ(parsed.done, c.done);
            }
        }
    }
}

TEST(SSEParser, DispatchClearsPendingStateButKeepsDone)
{
    SSEParser parser;
    EXPECT_FALSE(parser.parse(u"foo: bar"));
    EXPECT_TRUE(parser.hasFields());
    EXPECT_FALSE(parser.parse(u""));
    EXPECT_FALSE(parser.hasFields());

    EXPECT_FALSE(parser.parse(u"event: x"));
    EXPECT_FALSE(parser.parse(u"retry: 10"));
    EXPECT_FALSE(parser.parse(u"data: [DONE]")); // a name alone is dropped
    EXPECT_TRUE(parser.done());
    EXPECT_TRUE(parser.pendingEvent().isEmpty());
    EXPECT_FALSE(parser.pendingRetry());
    EXPECT_FALSE(parser.parse(u"data: y"));
    EXPECT_EQ(parser.dispatch(), ev("message", "y"));
    EXPECT_TRUE(parser.done());
}

TEST(SSEParser, PeekJSONString)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *key;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {u"{\"type\":\"a\"}", u"type", QStringLiteral("a")},
        {u"{\"type\" : \"a b\"}", u"type", QStringLiteral("a b")},
        {u"{\"type\":\t\"a\"}", u"type", std::nullopt}, // tabs are not skipped
        {u"{\"type\":1}", u"type", std::nullopt},
        {u"{\"type\":\"\"}", u"type", std::nullopt},
        {u"{\"x\":{\"type\":\"inner\"},\"type\":\"outer\"}", u"type", QStringLiteral("inner")},
        {u"{\"type\":\"a\\\"b\"}", u"type", QStringLiteral("a\\\"b")}, // escapes kept
        {u"{\"type\":\"open", u"type", QStringLiteral("open")},
        {u"{\"type\"", u"type", std::nullopt},
        {u"{\"kind\":\"a\"}", u"type", std::nullopt},
        {u"{\"types\":\"x\",\"xtype\":\"y\",\"type\":\"z\"}", u"type", QStringLiteral("z")},
        {u"{\"a\":\"b\"type\":\"c\"}", u"type", QStringLiteral("c")}, // a closing quote opens the key
        {u"{\"a\":\"type\",\"type\":\"b\"}", u"type", std::nullopt},  // only the first "type" counts
        {u"{\"\"type\"", u"type", std::nullopt},
        {u"{\"typ", u"type", std::nullopt},
        {u"{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\",\"d\":\"xtype\",\"type\":\"z\"}", u"type", QStringLiteral("z")},
        {u"{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\",\"d\":\"4\",\"types\":\"z\"}", u"type", std::nullopt},
        {u"{\"type\":\"caf\u00e9 \U0001F600\"}", u"type", QStringLiteral("caf\u00e9 \U0001F600")},
        {u"{\"type\":\"\\\u00e9\"}", u"type", QStringLiteral("\\\u00e9")}, // an escape before a wide character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(vrax::peekJSONString(QStringView(c.text), QStringView(c.key)), c.expected);
        // The same value found in the text's UTF-8 bytes.
        const QByteArray bytes = QString::fromUtf16(c.text).toUtf8();
        const QByteArray key = QString::fromUtf16(c.key).toUtf8();
        const auto found = vrax::peekJSONString(QByteArrayView(bytes), QByteArrayView(key));
        EXPECT_EQ(found ? std::optional<QString>(QString::fromUtf8(*found)) : std::nullopt, c.expected);
    }
}

// A 10 MB event must cost about the same per byte whether it arrives whole,
// in 1,024 pieces or one byte at a time; a parser that rescans its buffer
// for every piece would not finish within the test's time limit.
TEST(SSEParser, LargeEventSplitAnyWay)
{
    const qsizetype size = 10 * 1024 * 1024;
    QByteArray body = "event: big\ndata: ";
    body += QByteArray(size, 'x');
    body += "\n\n";

    for (qsizetype chunk : {body.size(), body.size() / 1024 + 1, qsizetype(1)}) {
        SCOPED_TRACE(chunk);
        SSEParser parser;
        QList<ServerEvent> events;
        for (qsizetype i = 0; i < body.size(); i += chunk)
            events += parser.feed(QByteArrayView(body).sliced(i, qMin(chunk, body.size() - i)));
        events += parser.finish();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].event, QStringLiteral("big"));
        EXPECT_EQ(events[0].data.size(), size);
    }
}

namespace {
// The text as a caller reading it as a terminated string sees it.
QString untilTerminator(const QString &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.utf16()));
}
} // namespace

// An event's id and data are independent strings to the caller: each may be
// kept, changed or dropped without the other noticing.
TEST(SSEParser, EventIdAndDataAreIndependent)
{
    struct Case
    {
        QByteArray body;
        QString data;
    };
    const Case cases[] = {
        {"id: e1\ndata: {\"a\":1}\n\n", QStringLiteral("{\"a\":1}")},
        {"{\"event_id\":\"e1\",\"type\":\"t\"}\n", QStringLiteral("{\"event_id\":\"e1\",\"type\":\"t\"}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Only the id kept, then grown in place.
        std::optional<QString> id = parseBody(c.body).events.value(0).id;
        ASSERT_EQ(id, QStringLiteral("e1"));
        id->append(QString(40, u'i'));
        EXPECT_EQ(id, QStringLiteral("e1") + QString(40, u'i'));

        // Only the data kept, then grown at both ends.
        QString data = parseBody(c.body).events.value(0).data;
        EXPECT_EQ(data, c.data);
        data.prepend(u'>');
        data.append(u'<');
        EXPECT_EQ(data, u'>' + c.data + u'<');
        EXPECT_EQ(untilTerminator(data), data);

        // Both kept, each changed while the other is there.
        ServerEvent event = parseBody(c.body).events.value(0);
        event.id->append(u"-x");
        event.data.prepend(u'>');
        EXPECT_EQ(event.id, QStringLiteral("e1-x"));
        EXPECT_EQ(event.data, u'>' + c.data);
        const ServerEvent again = parseBody(c.body).events.value(0);
        EXPECT_EQ(untilTerminator(*again.id), QStringLiteral("e1"));
        EXPECT_EQ(untilTerminator(again.data), c.data);
    }
}

// Names are shared by the events of a stream and kept between streams; every
// event still gets its own name, however many distinct names a stream sends
// and however long or odd they are, and after its parser is gone.
TEST(SSEParser, ManyDistinctEventNames)
{
    QByteArray body;
    QList<ServerEvent> expected;
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = i % 3 == 0   ? "n" + QByteArray::number(i)
                                : i % 3 == 1 ? "\xC3\xA9-" + QByteArray(i % 70, 'l')
                                             : QByteArray::number(i % 5) + "\xFF";
        body += "event: " + name + "\ndata: " + QByteArray::number(i) + "\n\n";
        body += "{\"type\":\"" + name + "\",\"i\":" + QByteArray::number(i) + "}\n";
        const QString text = QString::fromUtf8(name);
        expected.append(ev(text, QString::number(i)));
        expected.append(ev(text, QString::fromUtf8("{\"type\":\"" + name + "\",\"i\":" + QByteArray::number(i) + "}")));
    }
    for (int round = 0; round < 2; ++round) {
        const QList<ServerEvent> events = parseBody(body, 7).events;
        EXPECT_EQ(events, expected);
        for (const ServerEvent &event : events)
            ASSERT_EQ(untilTerminator(event.event), event.event);
    }
}
