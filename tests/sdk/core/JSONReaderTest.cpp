#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include "tests/support/JSONPrinters.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using vrax::DecodingError;
using vrax::JSONObject;
using vrax::JSONValue;
using Kind = JSONValue::Kind;

namespace {

JSONValue parse(const QByteArray &json)
{
    return vrax::parseJSON(json);
}

// A number simdjson cannot hold, which sends a document down the other path.
const QByteArray huge = "123456789012345678901234567890";

} // namespace

TEST(JSONReader, EachTextReadsAsItsOwnCase)
{
    struct Case
    {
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

TEST(JSONReader, TextReadsExactlyInEveryScriptAndLength)
{
    // Names and values of every length around the reader's shared short
    // texts and its sixteen-byte runs, in one, two, three and four bytes per
    // character, on both reading paths.
    const QString ascii16 = QStringLiteral("abcdefghijklmnop");
    const QString texts[] = {
        QStringLiteral("a"),
        QStringLiteral("role"),
        QStringLiteral("twelve chars"),
        QStringLiteral("thirteen char"),
        QStringLiteral("twenty-three characters"),
        QStringLiteral("twenty-four characters!!"),
        ascii16,
        ascii16 + u'q',
        ascii16.left(15) + QString::fromUtf8("é"),
        ascii16 + QString::fromUtf8("é") + ascii16,
        QString::fromUtf8("données résumé"),
        QString::fromUtf8("日本語"),
        ascii16.left(14) + QString::fromUtf8("日本語") + ascii16,
        QString::fromUtf8("😀"),
        ascii16.left(15) + QString::fromUtf8("😀xé日"),
        QString::fromUtf8("café"),
        ascii16.repeated(40) + QString::fromUtf8("é"),
        // A U+FEFF is a character like any other, at the start too.
        QChar(0xFEFF) + QStringLiteral("abc"),
        QStringLiteral("a") + QChar(0xFEFF),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        vrax::JSONWriter w;
        w.beginArray();
        w.beginObject();
        w.key(text);
        w.value(text);
        w.endObject();
        w.endArray();
        const QByteArray json = w.take();
        QByteArray withHuge = json;
        withHuge.insert(json.size() - 1, "," + huge);
        for (const QByteArray &document : {json, withHuge}) {
            const JSONObject object = parse(document).asArray().first().asObject();
            ASSERT_EQ(object.size(), 1);
            EXPECT_EQ(object.begin()->key, text);
            EXPECT_EQ(object.begin()->value.asString(), text);
            EXPECT_EQ(object.begin()->value.asString().size(), text.size());
        }
    }
    EXPECT_EQ(parse(R"("\ufeffabc")").asString(), QChar(0xFEFF) + QStringLiteral("abc"));
}

TEST(JSONReader, OnlyTheDocumentsOwnBytesAreRead)
{
    // Bytes left in a buffer's spare room after the document (a buffer cut
    // short keeps them) never count as part of it.
    struct Case
    {
        const char *document;
        const char *after;
        std::optional<JSONValue> expected; // absent: malformed
    };
    const Case cases[] = {
        {"12", "345", JSONValue(12)},
        {"-1.5", "e10", JSONValue::fromDouble(-1.5)},
        {"tru", "e", std::nullopt},
        {"nul", "l", std::nullopt},
        {R"("abc)", R"(")", std::nullopt},
        {R"({"a":[1,2)", "]}", std::nullopt},
        {R"({"a":[1,2]})", R"(,"b":3})", JSONValue(JSONObject{{"a", JSONValue::Array{1, 2}}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        QByteArray buffer = QByteArray(c.document) + c.after + QByteArray(200, ' ');
        buffer.truncate(qsizetype(std::strlen(c.document)));
        ASSERT_GE(buffer.capacity() - buffer.size(), 64);
        if (c.expected) {
            EXPECT_EQ(parse(buffer), *c.expected);
        } else {
            EXPECT_THROW(parse(buffer), DecodingError);
        }
    }
}

TEST(JSONReader, WholeNumbersKeepTheirExactInteger)
{
    struct Case
    {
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

    // Up to 2^64 - 1 a whole number is written back exactly too, on both
    // reading paths, though it is no qint64; beyond, it is a rounded double.
    struct Unsigned
    {
        QByteArray json;
        QByteArray written;
        std::optional<qint64> intValue;
    };
    const Unsigned unsignedCases[] = {
        {"9223372036854775808", "9223372036854775808", std::nullopt},
        {"18446744073709551615", "18446744073709551615", std::nullopt},
        // Beyond 64 bits: the nearest double, written as that double.
        {"18446744073709551617", "18446744073709551616", std::nullopt},
        {"-9223372036854775809", "-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const Unsigned &c : unsignedCases) {
        SCOPED_TRACE(c.json.constData());
        EXPECT_EQ(vrax::writeJSON(parse(c.json)), c.written);
        EXPECT_EQ(vrax::writeJSON(parse("[" + c.json + "," + huge + "]")),
                  "[" + c.written + ",1.2345678901234568e+29]");
        EXPECT_EQ(parse(c.json).intValue(), c.intValue);
        EXPECT_EQ(parse(c.json).exactInteger(), std::nullopt);
        EXPECT_EQ(parse(c.json), JSONValue::fromDouble(c.json.toDouble()));
    }
}

// "-0" is the double -0: equal to 0 and hashing alike, but written back with
// its sign. simdjson reads it as the integer 0, so the sign must come from
// the text, wherever the zero sits and whatever strings around it hold.
TEST(JSONReader, NegativeZeroKeepsItsSignOnBothPaths)
{
    const JSONValue negative = JSONValue::fromDouble(-0.0);
    struct Case
    {
        QByteArray json;
        QList<bool> negativeZeros; // per element of the array
    };
    const Case cases[] = {
        {"[-0]", {true}},
        {"[0,-0,0]", {false, true, false}},
        {"[-0.0,-0e0,0.0]", {true, true, false}},
        {"[\"2026-01-05\",-0,\"-0\",0,-0]", {false, true, false, false, true}},
        {"[{\"a-0\":-0,\"b\":[0,-0]},-0]", {false, true}},
        {"[-10,-0.5,0,1]", {false, false, false, false}},
        {"[\"x-05 -0.1 -0e\",0]", {false, false}},
        {"[ -0 ,0,\n-0\n]", {true, false, true}},
        {"[0,{\"a\":-0}]", {false, false}},
        {"[\"-0\",0]", {false, false}},
    };
    for (const Case &c : cases) {
        for (const bool fallback : {false, true}) {
            const QByteArray json = fallback ? "[" + c.json + "," + huge + "]" : c.json;
            SCOPED_TRACE(json.constData());
            const JSONValue doc = parse(json);
            const JSONValue::Array items = fallback ? doc.asArray().first().asArray() : doc.asArray();
            ASSERT_EQ(items.size(), c.negativeZeros.size());
            for (qsizetype i = 0; i < items.size(); ++i) {
                const JSONValue &v = items[i];
                if (v.kind() != Kind::Number)
                    continue;
                const bool isNegativeZero = *v.doubleValue() == 0 && std::signbit(*v.doubleValue());
                EXPECT_EQ(isNegativeZero, c.negativeZeros[i]) << i;
            }
        }
    }

    const JSONValue zero = parse("-0");
    EXPECT_TRUE(std::signbit(*zero.doubleValue()));
    EXPECT_EQ(zero, JSONValue(0));
    EXPECT_EQ(qHash(zero), qHash(JSONValue(0)));
    EXPECT_EQ(zero.exactInteger(), std::nullopt);
    EXPECT_EQ(zero.intValue(), 0);
    EXPECT_EQ(vrax::writeJSON(zero), "-0");
    EXPECT_EQ(vrax::writeJSON(parse("{\"a\":-0,\"b\":0}")), "{\"a\":-0,\"b\":0}");
    EXPECT_EQ(vrax::writeJSON(parse("[-0," + huge + "]")), "[-0,1.2345678901234568e+29]");
    EXPECT_EQ(vrax::writeJSON(negative), "-0");
    // Members inside objects on the fallback path too.
    const JSONValue nested = parse("{\"x\":{\"y\":-0},\"n\":" + huge + "}");
    EXPECT_TRUE(std::signbit(*(*(*nested["x"])["y"]).doubleValue()));
}

TEST(JSONReader, NumbersBeyondSixtyFourBitsReadRounded)
{
    const JSONValue top = parse(huge);
    EXPECT_EQ(top.doubleValue(), 1.2345678901234568e29);
    EXPECT_EQ(top.exactInteger(), std::nullopt);
    EXPECT_EQ(parse("-" + huge).doubleValue(), -1.2345678901234568e29);
    EXPECT_EQ(parse("[1e-400, " + huge + "]"), parse("[0, 1.2345678901234568e29]"));

    // The rest of such a document reads exactly as it would without it.
    const QByteArray rest =
        R"("id":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t","t":true,"f":false,"z":null,)"
        R"("n":[0,-1,2.5,-1.5E+3,9007199254740993,18446744073709551615],"o":{"e":{},"a":[]},"dup":1,"dup":2)";
    const JSONValue withHuge = parse("{\"big\":" + huge + "," + rest + "}");
    const JSONValue plain = parse("{\"big\":1.2345678901234568e29," + rest + "}");
    EXPECT_EQ(withHuge, plain);
    EXPECT_EQ(vrax::writeJSON(withHuge), vrax::writeJSON(plain));
    EXPECT_EQ((*withHuge["n"]).arrayValue()->at(4).exactInteger(), 9007199254740993LL);
}

TEST(JSONReader, NumbersBeyondTheRangeOfADoubleReadAsInfinities)
{
    // One such member must not make the whole reply unreadable; the value
    // rounds as a double rounds and only writing it back fails.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        QByteArray json;
        double number;
    };
    const Case cases[] = {
        {"1e400", inf},  {"-1e400", -inf}, {"2e308", inf}, {"-0.5e309", -inf}, {"1" + QByteArray(400, '0'), inf},
        {"1e-400", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.constData());
        const JSONValue v = parse(c.json);
        EXPECT_EQ(v.kind(), Kind::Number);
        EXPECT_EQ(v.doubleValue(), c.number);
        EXPECT_EQ(parse("[" + c.json + "]"), JSONValue(JSONValue::Array{JSONValue::fromDouble(c.number)}));
    }

    const JSONValue doc = parse(R"({"id":"a1","limits":{"max":1e400,"min":-1e400},"n":)" + huge + "}");
    EXPECT_EQ(doc["id"], JSONValue("a1"));
    EXPECT_EQ((*doc["limits"])["max"]->doubleValue(), inf);
    EXPECT_EQ((*doc["limits"])["min"]->doubleValue(), -inf);
    EXPECT_EQ(doc["n"]->doubleValue(), 1.2345678901234568e29);
    try {
        vrax::writeJSON(doc);
        ADD_FAILURE() << "an infinity was written";
    } catch (const vrax::EncodingError &e) {
        EXPECT_EQ(e.codingPath, (QStringList{"limits", "max"}));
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
    // Members k0..k(n-1) with values 0..n-1, as text.
    const auto members = [](int n) {
        QByteArray text;
        for (int i = 0; i < n; ++i)
            text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        return text;
    };
    const auto names = [](int n) {
        QStringList keys;
        for (int i = 0; i < n; ++i)
            keys.append(QStringLiteral("k%1").arg(i));
        return keys;
    };
    const QString composed = QString::fromUtf8("\u00e9");
    struct Case
    {
        const char *name;
        QByteArray members; // the object's text without braces or its last member
        QStringList keys;
        QString replaced; // the repeated name, which holds 7
    };
    const QList<Case> cases = {
        {"small", R"("a":1,"b":2,"b":7,)", {"a", "b", "x"}, "b"},
        {"equivalent spellings", "\"\u00e9\":1,\"b\":2,\"e\u0301\":7,", {composed, "b", "x"}, composed},
        {"repeated after a name outside ASCII", "\"b\":2,\"\u00e9\":1,\"b\":7,", {"b", composed, "x"}, "b"},
        {"repeated as the sixteenth member", members(15) + R"("k0":7,)", names(15) + QStringList{"x"}, "k0"},
        {"repeated in a large object", members(20) + R"("k3":7,"k18":7,)", names(20) + QStringList{"x"}, "k3"},
    };
    for (const Case &c : cases) {
        for (const QByteArray &tail : {QByteArray("0"), huge}) {
            SCOPED_TRACE(std::string(c.name) + (tail == huge ? " (fallback reader)" : ""));
            const JSONValue v = parse("{" + c.members + R"("x":)" + tail + "}");
            const JSONObject o = *v.objectValue();
            EXPECT_EQ(o.keys(), c.keys);
            EXPECT_EQ(v[c.replaced], JSONValue(7));
            for (const QString &key : c.keys)
                EXPECT_TRUE(o.contains(key)) << key.toStdString();
        }
    }
}

// A thread's parser is kept between reads; one grown for a document above
// the kept size is replaced at the next smaller read. Each read stays whole.
TEST(JSONReader, DocumentsOfEverySizeReadInTurn)
{
    const auto document = [](qsizetype textSize, const char *tag) {
        return QByteArray(R"({"tag":")") + tag + R"(","text":")" + QByteArray(textSize, 'x') + R"(","n":[1,-0,2.5]})";
    };
    for (const auto &[size, tag] : {std::pair{qsizetype(17) << 20, "large"},
                                    {qsizetype(10), "small"},
                                    {qsizetype(20) << 20, "larger"},
                                    {qsizetype(3), "small again"}}) {
        SCOPED_TRACE(tag);
        const JSONValue v = parse(document(size, tag));
        EXPECT_EQ(v["tag"], JSONValue(tag));
        EXPECT_EQ(v["text"]->asString().size(), size);
        EXPECT_EQ(vrax::writeJSON(*v["n"]), "[1,-0,2.5]");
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

namespace {

// Random JSON text of the shapes and spellings a platform might send.
class RandomJSON
{
public:
    explicit RandomJSON(quint32 seed) : m_random(seed) {}

    QByteArray document() { return value(0); }

    QByteArray mutate(QByteArray text)
    {
        const qsizetype at = qsizetype(m_random.bounded(quint32(text.size())));
        static const char pool[] = "\"\\{}[],:-+.eE0123456789 \t\nunlltrfa\x01\x7f\xc3\xa9\xff";
        switch (m_random.bounded(3)) {
        case 0:
            text.remove(at, 1);
            break;
        case 1:
            text.insert(at, pool[m_random.bounded(quint32(sizeof pool - 1))]);
            break;
        default:
            text[at] = pool[m_random.bounded(quint32(sizeof pool - 1))];
            break;
        }
        return text;
    }

private:
    QByteArray space() { return m_random.bounded(4) == 0 ? QByteArray(" \n\t\r").left(1 + m_random.bounded(4)) : ""; }

    QByteArray number()
    {
        static const char *samples[] = {"0",
                                        "-0",
                                        "1",
                                        "-1",
                                        "9007199254740993",
                                        "-9223372036854775808",
                                        "9223372036854775807",
                                        "9223372036854775808",
                                        "18446744073709551615",
                                        "0.5",
                                        "-2.25e-3",
                                        "1E+2",
                                        "1e-400",
                                        "6.02214076e23",
                                        "123.456e-7"};
        if (m_random.bounded(2))
            return samples[m_random.bounded(quint32(std::size(samples)))];
        return QByteArray::number(qint64(m_random.generate64()) >> m_random.bounded(64));
    }

    QByteArray string()
    {
        static const char *pieces[] = {"a",
                                       "Z",
                                       " ",
                                       "\\\"",
                                       "\\\\",
                                       "\\/",
                                       "\\b\\f\\n\\r\\t",
                                       "\\u00e9",
                                       "\\u0000",
                                       "\\ud83d\\ude00",
                                       "\xc3\xa9",
                                       "\xe6\x97\xa5",
                                       "\xf0\x9f\x98\x80",
                                       "e\xcc\x81",
                                       "12",
                                       "true"};
        QByteArray s = "\"";
        for (quint32 n = m_random.bounded(6); n > 0; --n)
            s += pieces[m_random.bounded(quint32(std::size(pieces)))];
        return s + "\"";
    }

    QByteArray value(int depth)
    {
        switch (m_random.bounded(depth > 4 ? 6u : 8u)) {
        case 0:
            return "null";
        case 1:
            return m_random.bounded(2) ? "true" : "false";
        case 2:
        case 3:
            return number();
        case 4:
        case 5:
            return string();
        case 6: {
            QByteArray a = "[" + space();
            for (quint32 n = m_random.bounded(4), i = 0; i < n; ++i)
                a += (i ? "," : "") + space() + value(depth + 1) + space();
            return a + "]";
        }
        default: {
            QByteArray o = "{" + space();
            for (quint32 n = m_random.bounded(4), i = 0; i < n; ++i)
                o += (i ? "," : "") + space() + string() + space() + ":" + space() + value(depth + 1);
            return o + space() + "}";
        }
        }
    }

    QRandomGenerator m_random;
};

std::optional<JSONValue> tryParse(const QByteArray &json)
{
    try {
        return parse(json);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

TEST(JSONReader, BothReadingPathsAgreeOnRandomDocuments)
{
    // Every text read on simdjson's path reads the same on the fallback path,
    // reached by adding a number only the fallback can hold; every text
    // simdjson rejects, the fallback rejects too.
    RandomJSON random(20261216);
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 4000; ++i) {
        QByteArray text = random.document();
        if (i % 2)
            text = random.mutate(text);
        if (text.trimmed().isEmpty())
            continue; // "[]" would be an empty array, "[,x]" is malformed
        const auto direct = tryParse("[" + text + "]");
        const auto fallback = tryParse("[" + text + "," + huge + "]");
        SCOPED_TRACE(QString::fromLatin1(text).toStdString() + " | " + text.toHex().toStdString());
        ASSERT_EQ(direct.has_value(), fallback.has_value());
        if (!direct) {
            ++rejected;
            continue;
        }
        ++accepted;
        const JSONValue a = direct->asArray().first();
        const JSONValue b = fallback->asArray().first();
        ASSERT_EQ(a, b);
        // A number beyond a double's range ("1e400") reads on both paths and
        // fails to write at the same place on both.
        const auto written = [](const JSONValue &v) {
            try {
                return vrax::writeJSON(v);
            } catch (const vrax::EncodingError &e) {
                return "not written: " + e.codingPath.join(u'/').toUtf8();
            }
        };
        ASSERT_EQ(written(a), written(b));
    }
    // Both outcomes were exercised.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(rejected, 500);
}
