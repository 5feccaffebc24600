#include "sdk/core/JSONWriter.h"
#include "sdk/core/JSONReader.h"

#include "tests/support/JSONPrinters.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>

using vrax::EncodingError;
using vrax::JSONObject;
using vrax::JSONValue;
using vrax::JSONWriter;
using vrax::writeJSON;

TEST(JSONWriter, EscapesStringsAndReadsThemBack)
{
    struct Case
    {
        QString text;
        QByteArray json;
    };
    const Case cases[] = {
        {QStringLiteral("plain / text"), R"("plain / text")"},
        {QStringLiteral("say \"hi\" \\ bye"), R"("say \"hi\" \\ bye")"},
        {QStringLiteral("a\nb\rc\td\be\ff"), R"("a\nb\rc\td\be\ff")"},
        {QString(QChar(0)) + QChar(1) + QChar(0x1f) + QChar(0x7f), "\"\\u0000\\u0001\\u001f\x7f\""},
        {QString::fromUtf8("caf\u00e9 \u20ac \U0001F600"), "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {QString(), "\"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.constData());
        EXPECT_EQ(writeJSON(JSONValue(c.text)), c.json);
        EXPECT_EQ(vrax::parseJSON(c.json), JSONValue(c.text));
    }
    // A lone surrogate has no UTF-8 form; the output stays valid UTF-8.
    const QByteArray lone = writeJSON(JSONValue(QString(QChar(0xD800)) + u'x'));
    EXPECT_EQ(lone, "\"\xef\xbf\xbdx\"");
    EXPECT_NO_THROW(vrax::parseJSON(lone));
}

TEST(JSONWriter, WritesNumbersInTheShortestFormThatReadsBackExactly)
{
    struct Case
    {
        JSONValue value;
        QByteArray json;
    };
    const Case cases[] = {
        {JSONValue::fromDouble(0.1), "0.1"},
        {JSONValue::fromDouble(2.5), "2.5"},
        {JSONValue::fromDouble(1.0), "1"},
        {JSONValue::fromDouble(-0.0), "-0"},
        {JSONValue::fromDouble(1e21), "1e+21"},
        {JSONValue::fromDouble(5e-324), "5e-324"},
        {JSONValue::fromDouble(1.7976931348623157e308), "1.7976931348623157e+308"},
        {JSONValue(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {JSONValue((qint64(1) << 62) + 1), "4611686018427387905"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.constData());
        EXPECT_EQ(writeJSON(c.value), c.json);
    }

    auto *random = QRandomGenerator::global();
    for (int i = 0; i < 20000; ++i) {
        const quint64 bits = random->generate64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        const QByteArray json = writeJSON(JSONValue::fromDouble(d));
        const double back = *vrax::parseJSON(json).doubleValue();
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << json.constData();
    }
}

TEST(JSONWriter, WritesCompactlyInMemberOrder)
{
    JSONObject o;
    o.insert(QStringLiteral("z"), 1);
    o.insert(QStringLiteral("a"), JSONValue::Array{nullptr, true, false, "s", JSONObject{}});
    o.insert(QStringLiteral("m"), JSONObject{{"y", 2}, {"x", JSONValue::Array{}}});
    o.insert(QStringLiteral("z"), 3); // replaced in place
    EXPECT_EQ(writeJSON(o), R"({"z":3,"a":[null,true,false,"s",{}],"m":{"y":2,"x":[]}})");

    const QByteArray read = R"({"b":1,"a":{"d":[1,2],"c":"x"}})";
    EXPECT_EQ(writeJSON(vrax::parseJSON(read)), read);
}

TEST(JSONWriter, SortedKeysOrderEveryObjectForShowingAsText)
{
    // Nested objects are sorted too; arrays keep their order; "/" is never escaped.
    const JSONValue value =
        vrax::parseJSON(R"({"path":"/tmp/a","B":1,"a10":{"z":[3,1],"y":null},"a2":true,"A":"x","b":2,"a":{}})");
    EXPECT_EQ(writeJSON(value, {.sortedKeys = true}),
              R"({"A":"x","a":{},"a2":true,"a10":{"y":null,"z":[3,1]},"B":1,"b":2,"path":"/tmp/a"})");
    EXPECT_EQ(writeJSON(value), R"({"path":"/tmp/a","B":1,"a10":{"z":[3,1],"y":null},"a2":true,"A":"x","b":2,"a":{}})");

    struct Case
    {
        const char *before;
        const char *after;
    };
    const Case ordered[] = {
        {"a", "b"},     {"A", "b"},    {"a", "B"},        {"A", "a"}, {"a", "ab"}, {"a2", "a10"},
        {"a9", "a10b"}, {"a01", "a1"}, {"x1y2", "x1y10"}, {"", "a"},  {"1", "a"},  {"_", "a"},
    };
    for (const Case &c : ordered) {
        SCOPED_TRACE(std::string(c.before) + " < " + c.after);
        EXPECT_TRUE(vrax::jsonKeyLess(QString::fromUtf8(c.before), QString::fromUtf8(c.after)));
        EXPECT_FALSE(vrax::jsonKeyLess(QString::fromUtf8(c.after), QString::fromUtf8(c.before)));
    }
    EXPECT_FALSE(vrax::jsonKeyLess(QStringLiteral("k"), QStringLiteral("k")));
}

TEST(JSONWriter, NonFiniteNumbersFailWithTheirPath)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *name;
        JSONValue value;
        QStringList path;
    };
    const Case cases[] = {
        {"top", JSONValue::fromDouble(nan), {}},
        {"nested",
         JSONObject{{"a", JSONValue::Array{1, JSONObject{{"b", JSONValue::fromDouble(inf)}}}}},
         {"a", "1", "b"}},
        {"negative", JSONValue::Array{JSONValue::fromDouble(-inf)}, {"0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writeJSON(c.value);
            ADD_FAILURE() << "written";
        } catch (const EncodingError &e) {
            EXPECT_EQ(e.codingPath, c.path);
            EXPECT_FALSE(e.debugDescription.isEmpty());
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(e.debugDescription));
        }
    }
}

TEST(JSONWriter, StreamsRecordsWithoutATree)
{
    JSONWriter w;
    w.beginObject();
    w.key(QLatin1StringView("id"));
    w.value(qint64(9007199254740993));
    w.key(QStringLiteral("name"));
    w.value(QStringLiteral("a\"b"));
    w.key(u"tags");
    w.beginArray();
    w.value(QLatin1StringView("x"));
    w.value(2.5);
    w.null();
    w.beginObject();
    w.endObject();
    w.endArray();
    w.key(QLatin1StringView("meta"));
    w.value(JSONValue(JSONObject{{"k", true}}));
    w.key(QLatin1StringView("empty"));
    w.beginArray();
    w.endArray();
    w.endObject();
    EXPECT_EQ(w.take(),
              R"({"id":9007199254740993,"name":"a\"b","tags":["x",2.5,null,{}],"meta":{"k":true},"empty":[]})");

    // Appending to a caller's buffer.
    QByteArray buffer = "prefix:";
    JSONWriter into(&buffer);
    into.beginArray();
    into.value(1);
    into.value(false);
    into.endArray();
    EXPECT_EQ(buffer, "prefix:[1,false]");
}

TEST(JSONWriter, StreamedNonFiniteNumbersFailWithTheirPath)
{
    struct Case
    {
        const char *name;
        std::function<void(JSONWriter &)> write;
        QStringList path;
    };
    const Case cases[] = {
        {"member of nested array",
         [](JSONWriter &w) {
             w.beginObject();
             w.key(QLatin1StringView("a"));
             w.value(1);
             w.key(QStringLiteral("list"));
             w.beginArray();
             w.value(1.5);
             w.beginObject();
             w.key(u"x");
             w.value(std::nan(""));
         },
         {"list", "1", "x"}},
        {"element",
         [](JSONWriter &w) {
             w.beginArray();
             w.value(1);
             w.value(2);
             w.value(std::numeric_limits<double>::infinity());
         },
         {"2"}},
        {"inside a free-form value",
         [](JSONWriter &w) {
             w.beginObject();
             w.key(QLatin1StringView("config"));
             w.value(JSONValue(JSONObject{{"limits", JSONValue::Array{JSONValue::fromDouble(std::nan(""))}}}));
         },
         {"config", "limits", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JSONWriter w;
        try {
            c.write(w);
            ADD_FAILURE() << "written";
        } catch (const EncodingError &e) {
            EXPECT_EQ(e.codingPath, c.path);
        }
    }
}
