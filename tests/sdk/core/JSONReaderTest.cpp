#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include <gtest/gtest.h>

#include <limits>

using vrax::DecodingError;
using vrax::JSONObject;
using vrax::JSONValue;
using Kind = JSONValue::Kind;

namespace {

JSONValue parse(const QByteArray &json) { return vrax::parseJSON(json); }

// A number simdjson cannot hold, which sends a document down the other path.
const QByteArray huge = "123456789012345678901234567890";

} // namespace

TEST(JSONReader, EachTextReadsAsItsOwnCase)
{
    struct Case {
        const char *json;
        JSONValue expected;
    };
    const Case cases[] = {
        {"null", JSONValue()},
        {"true", JSONValue(true)},
        {"false", JSONValue(false)},
        {"1", JSONValue(1)},
        {"1.0", JSONValue(1)},
        {"-2.5e1", JSONValue::fromDouble(-25)},
        {"\"1\"", JSONValue("1")},
        {"\"true\"", JSONValue("true")},
        {"\"\"", JSONValue("")},
        {"[]", JSONValue(JSONValue::Array{})},
        {"{}", JSONValue(JSONObject{})},
        {" \n[null, false, 0, \"x\"]\t", JSONValue(JSONValue::Array{nullptr, false, 0, "x"})},
        {R"({"a":{"b":[{}]}})", JSONValue(JSONObject{{"a", JSONObject{{"b", JSONValue::Array{JSONObject{}}}}}})},
        {R"("\u00e9\ud83d\ude00\n\"\\\/")", JSONValue(QString::fromUtf8("\u00e9\U0001F600\n\"\\/"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const JSONValue v = parse(c.json);
        EXPECT_EQ(v.kind(), c.expected.kind());
        EXPECT_EQ(v, c.expected);
    }
}

TEST(JSONReader, WholeNumbersKeepTheirExactInteger)
{
    struct Case {
        const char *json;
        std::optional<qint64> exact;
        double approx;
    };
    const Case cases[] = {
        {"9007199254740993", 9007199254740993LL, 9007199254740992.0},
        {"-9007199254740993", -9007199254740993LL, -9007199254740992.0},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), 9223372036854775807.0},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0},
        // Beyond signed 64 bits: rounded, no exact integer to write back.
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0},
        {"2.5", std::nullopt, 2.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const JSONValue v = parse(c.json);
        EXPECT_EQ(v.exactInteger(), c.exact);
        EXPECT_EQ(v.doubleValue(), c.approx);
        if (c.exact) {
            EXPECT_EQ(vrax::writeJSON(v), c.json);
        }
    }
    // Configuration read and sent back does not change above 2^53.
    const QByteArray config = R"({"limit":9007199254740993,"ids":[-9223372036854775807,1234567890123456789]})";
    EXPECT_EQ(vrax::writeJSON(parse(config)), config);
}

TEST(JSONReader, NumbersBeyondSixtyFourBitsReadRounded)
{
    const JSONValue top = parse(huge);
    EXPECT_EQ(top.doubleValue(), 1.2345678901234568e29);
    EXPECT_EQ(top.exactInteger(), std::nullopt);
    EXPECT_EQ(parse("-" + huge).doubleValue(), -1.2345678901234568e29);
    EXPECT_EQ(parse("[1e-400, " + huge + "]"), parse("[0, 1.2345678901234568e29]"));

    // The rest of such a document reads exactly as it would without it.
    const QByteArray rest = R"("id":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t","t":true,"f":false,"z":null,)"
                            R"("n":[0,-1,2.5,-1.5E+3,9007199254740993,18446744073709551615],"o":{"e":{},"a":[]},"dup":1,"dup":2)";
    const JSONValue withHuge = parse("{\"big\":" + huge + "," + rest + "}");
    const JSONValue plain = parse("{\"big\":1.2345678901234568e29," + rest + "}");
    EXPECT_EQ(withHuge, plain);
    EXPECT_EQ(vrax::writeJSON(withHuge), vrax::writeJSON(plain));
    EXPECT_EQ((*withHuge["n"]).arrayValue()->at(4).exactInteger(), 9007199254740993LL);
}

TEST(JSONReader, NumbersBeyondTheRangeOfADoubleFail)
{
    // An infinity could not be written back; the read fails instead.
    for (const QByteArray &json : {QByteArray("1e400"), QByteArray( "-1e400"), QByteArray("[1, 2e308]"), "{\"a\":" + huge + ",\"b\":1e400}"}) {
        SCOPED_TRACE(json.constData());
        try {
            parse(json);
            ADD_FAILURE() << "read";
        } catch (const DecodingError &e) {
            EXPECT_EQ(e.kind, DecodingError::Kind::DataCorrupted);
            EXPECT_TRUE(e.debugDescription.contains(QStringLiteral("range"))) << e.what();
        }
    }
}

TEST(JSONReader, MalformedDocumentsFailWithDataCorrupted)
{
    // Each also with an out-of-range number first, so the strict fallback is held to the same rules.
    const QByteArray bad[] = {
        "",
        " ",
        "[1,2,]",
        "{\"a\":1,}",
        "{'a':1}",
        "{a:1}",
        "{\"a\" 1}",
        "[1 2]",
        "NaN",
        "[Infinity]",
        "tru",
        "nul",
        "[1] 2",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "[\"\\ud800\"]",
        "[\"\\udc00\\ud800\"]",
        "[\"\\x\"]",
        "[\"\\u12G4\"]",
        "[\"a\nb\"]",
        "[\"\xff\"]",
        "[\"\xc3\"]",
        "[\"abc",
        "[",
        "{\"a\":",
        "/* c */ 1",
    };
    for (const QByteArray &json : bad) {
        for (const QByteArray &doc : {json, "[" + huge + "," + json + "]"}) {
            SCOPED_TRACE(doc.constData());
            try {
                parse(doc);
                ADD_FAILURE() << "read";
            } catch (const DecodingError &e) {
                EXPECT_EQ(e.kind, DecodingError::Kind::DataCorrupted);
                EXPECT_FALSE(e.debugDescription.isEmpty());
                EXPECT_TRUE(e.description().contains(e.debugDescription));
            }
        }
    }
}

TEST(JSONReader, DeepNestingFailsInsteadOfCrashing)
{
    const int depth = 100000;
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    EXPECT_THROW(parse(deep), DecodingError);
    EXPECT_THROW(parse(QByteArray(depth, '[') + huge + QByteArray(depth, ']')), DecodingError);
    // Reasonable depth reads on both paths.
    EXPECT_EQ(parse(QByteArray(500, '[') + huge + QByteArray(500, ']')).kind(), Kind::Array);
    EXPECT_EQ(parse(QByteArray(500, '[') + QByteArray(500, ']')).kind(), Kind::Array);
}

TEST(JSONReader, DuplicateNamesKeepTheLastValueAtTheFirstPosition)
{
    for (const QByteArray &tail : {QByteArray("0"), huge}) {
        const JSONValue v = parse(R"({"a":1,"b":2,"a":3,"x":)" + tail + "}");
        const JSONObject o = *v.objectValue();
        EXPECT_EQ(o.size(), 3);
        EXPECT_EQ(o.keys(), (QStringList{"a", "b", "x"}));
        EXPECT_EQ(v["a"], JSONValue(3));
    }
}

TEST(JSONReader, LargeDocumentsReadBackByteForByte)
{
    // Large enough for the reader's shared-text path, with many repeated and
    // many distinct short texts competing for it.
    vrax::JSONWriter w;
    w.beginArray();
    for (int i = 0; i < 3000; ++i) {
        w.beginObject();
        w.key(QStringLiteral("k%1").arg(i % 37));
        w.value(QStringLiteral("v%1").arg(i % 101));
        w.key(QLatin1StringView("id"));
        w.value(QStringLiteral("%1").arg(i * 7919));
        w.key(QString::fromUtf8("\u00e9t\u00e9"));
        w.value(qint64(i) << 40);
        w.key(QLatin1StringView("long"));
        w.value(QStringLiteral("a long text that is not shared between members %1").arg(i % 3));
        w.endObject();
    }
    w.endArray();
    const QByteArray json = w.take();
    ASSERT_GT(json.size(), 64 * 1024);
    EXPECT_EQ(vrax::writeJSON(parse(json)), json);
}
