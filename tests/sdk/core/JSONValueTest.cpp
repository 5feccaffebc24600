#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONReader.h"

#include "tests/support/JSONPrinters.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <cmath>
#include <limits>

using vrax::JSONObject;
using vrax::JSONValue;
using Kind = JSONValue::Kind;

namespace {

JSONValue parseValue(const char *json)
{
    return vrax::parseJSON(QByteArray(json));
}

const QString precomposed = QString::fromUtf8("caf\u00e9");
const QString decomposed = QString::fromUtf8("cafe\u0301");

} // namespace

TEST(JSONValue, AccessorsAnswerOnlyForTheirOwnCase)
{
    struct Case
    {
        const char *name;
        JSONValue value;
        Kind kind;
        std::optional<QString> string;
        std::optional<double> number;
        std::optional<qint64> integer;
        std::optional<bool> boolean;
    };
    const Case cases[] = {
        {"null", JSONValue(), Kind::Null, {}, {}, {}, {}},
        {"nullptr", JSONValue(nullptr), Kind::Null, {}, {}, {}, {}},
        {"true", JSONValue(true), Kind::Bool, {}, {}, {}, true},
        {"false", JSONValue(false), Kind::Bool, {}, {}, {}, false},
        {"2.7", JSONValue::fromDouble(2.7), Kind::Number, {}, 2.7, 2, {}},
        {"-2.7", JSONValue::fromDouble(-2.7), Kind::Number, {}, -2.7, -2, {}},
        {"int 3", JSONValue(3), Kind::Number, {}, 3.0, 3, {}},
        {"string 5", JSONValue("5"), Kind::String, QStringLiteral("5"), {}, {}, {}},
        {"utf-8 literal", JSONValue("\u00e9"), Kind::String, QString(QChar(0xE9)), {}, {}, {}},
        {"array", JSONValue(JSONValue::Array{1}), Kind::Array, {}, {}, {}, {}},
        {"object", JSONValue(JSONObject{{"a", 1}}), Kind::Object, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.isNull(), c.kind == Kind::Null);
        EXPECT_EQ(c.value.stringValue(), c.string);
        EXPECT_EQ(c.value.doubleValue(), c.number);
        EXPECT_EQ(c.value.intValue(), c.integer);
        EXPECT_EQ(c.value.boolValue(), c.boolean);
        EXPECT_EQ(c.value.arrayValue().has_value(), c.kind == Kind::Array);
        EXPECT_EQ(c.value.objectValue().has_value(), c.kind == Kind::Object);
    }
}

TEST(JSONValue, IntValueIsAbsentWhereNoIntegerFits)
{
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     1e19, -1e300}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(JSONValue::fromDouble(d).intValue(), std::nullopt);
    }
    EXPECT_EQ(JSONValue::fromDouble(-9223372036854775808.0).intValue(), std::numeric_limits<qint64>::min());
}

TEST(JSONValue, IntValueRoundsAsAsked)
{
    using vrax::IntRounding;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    struct Case
    {
        const char *json;
        std::optional<qint64> exact, towardZero, down, up, nearest;
    };
    const Case cases[] = {
        {"2.5", {}, 2, 2, 3, 3},
        {"-2.5", {}, -2, -3, -2, -3},
        {"-0.4", {}, 0, -1, 0, 0},
        {"1e3", 1000, 1000, 1000, 1000, 1000},
        {"-7", -7, -7, -7, -7, -7},
        {"9223372036854775807", INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
        {"-9223372036854775808", lowest, lowest, lowest, lowest, lowest},
        // Read beyond 64 bits and rounded to -2^63: whole only by accident.
        {"-9223372036854775809", {}, lowest, lowest, lowest, lowest},
        {"9223372036854775808", {}, {}, {}, {}, {}},
        {"1e400", {}, {}, {}, {}, {}},
        {"\"3\"", {}, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JSONValue v = parseValue(c.json);
        EXPECT_EQ(v.intValue(IntRounding::exact), c.exact);
        EXPECT_EQ(v.intValue(IntRounding::towardZero), c.towardZero);
        EXPECT_EQ(v.intValue(), c.towardZero);
        EXPECT_EQ(v.intValue(IntRounding::down), c.down);
        EXPECT_EQ(v.intValue(IntRounding::up), c.up);
        EXPECT_EQ(v.intValue(IntRounding::nearest), c.nearest);
    }
    // A double on its own is taken for what it is: -2^63 fits.
    EXPECT_EQ(vrax::roundedInt64(-9223372036854775808.0, IntRounding::exact), lowest);
    EXPECT_EQ(vrax::roundedInt64(9223372036854775807.0, IntRounding::down), std::nullopt); // the double is 2^63
    EXPECT_EQ(vrax::roundedInt64(std::nan(""), IntRounding::nearest), std::nullopt);
}

TEST(JSONValue, ExactIntegerIsKeptOnlyWhenTheIntegerIsKnownExactly)
{
    const qint64 big = (qint64(1) << 53) + 1; // not a double
    EXPECT_EQ(JSONValue(big).exactInteger(), big);
    EXPECT_EQ(JSONValue(big).intValue(), big);
    EXPECT_EQ(JSONValue(big).doubleValue(), 9007199254740992.0);
    EXPECT_EQ(JSONValue::fromDouble(3.0).exactInteger(), 3);
    EXPECT_EQ(JSONValue::fromDouble(2.5).exactInteger(), std::nullopt);
    EXPECT_EQ(JSONValue::fromDouble(1e300).exactInteger(), std::nullopt);
    EXPECT_EQ(JSONValue("3").exactInteger(), std::nullopt);
}

TEST(JSONValue, SubscriptFindsMembersOfObjectsOnly)
{
    const JSONValue object(JSONObject{{"a", true}});
    EXPECT_EQ(object["a"], JSONValue(true));
    EXPECT_EQ(object["b"], std::nullopt);
    EXPECT_EQ(object["A"], std::nullopt);
    EXPECT_EQ(JSONValue(JSONValue::Array{JSONObject{{"a", true}}})["a"], std::nullopt);
    EXPECT_EQ(JSONValue("a")["a"], std::nullopt);
    // A member holding null is present, unlike a missing one.
    const JSONValue withNull(JSONObject{{"n", nullptr}});
    ASSERT_TRUE(withNull["n"].has_value());
    EXPECT_TRUE(withNull["n"]->isNull());
}

TEST(JSONValue, EqualityAndHashing)
{
    struct Case
    {
        const char *name;
        JSONValue a, b;
        bool equal;
    };
    const JSONValue nan = JSONValue::fromDouble(std::nan(""));
    const Case cases[] = {
        {"0 and -0", JSONValue(0), JSONValue::fromDouble(-0.0), true},
        {"int and double", JSONValue(3), parseValue("3.0"), true},
        {"read and made", parseValue("3"), JSONValue(3), true},
        {"beyond 2^53, numbers compare as doubles", JSONValue((qint64(1) << 53) + 1), JSONValue(qint64(1) << 53), true},
        {"NaN", nan, nan, false},
        {"canonically equivalent text", JSONValue(precomposed), JSONValue(decomposed), true},
        {"letter case", JSONValue("a"), JSONValue("A"), false},
        {"number and text", JSONValue(1), JSONValue("1"), false},
        {"null and false", JSONValue(), JSONValue(false), false},
        {"null and 0", JSONValue(), JSONValue(0), false},
        {"array order", parseValue("[1,2]"), parseValue("[2,1]"), false},
        {"array length", parseValue("[1]"), parseValue("[1,1]"), false},
        {"object order", parseValue(R"({"a":1,"b":[true,{"c":null}]})"), parseValue(R"({"b":[true,{"c":null}],"a":1})"),
         true},
        {"object member values", parseValue(R"({"a":1,"b":2})"), parseValue(R"({"a":2,"b":1})"), false},
        {"object subset", parseValue(R"({"a":1})"), parseValue(R"({"a":1,"b":1})"), false},
        {"object names equivalent", JSONValue(JSONObject{{precomposed, 1}}), JSONValue(JSONObject{{decomposed, 1}}),
         true},
        {"empty array and empty object", parseValue("[]"), parseValue("{}"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        if (c.equal) {
            EXPECT_EQ(qHash(c.a, 7), qHash(c.b, 7));
        }
    }
    // Hash sets rely on both agreeing.
    QSet<JSONValue> set{parseValue(R"({"x":1,"y":"é"})"),
                        parseValue(R"({"y":"é","x":1.0})"),
                        JSONValue(decomposed),
                        JSONValue(precomposed),
                        JSONValue(0),
                        JSONValue::fromDouble(-0.0)};
    EXPECT_EQ(set.size(), 3);
}

TEST(JSONValue, HashOfObjectsDoesNotDependOnMemberOrder)
{
    JSONObject forward, backward;
    for (int i = 0; i < 40; ++i) {
        forward.insert(QString::number(i), i);
        backward.insert(QString::number(39 - i), 39 - i);
    }
    EXPECT_EQ(JSONValue(forward), JSONValue(backward));
    EXPECT_EQ(qHash(JSONValue(forward)), qHash(JSONValue(backward)));
    backward.insert(QStringLiteral("7"), 8);
    EXPECT_NE(JSONValue(forward), JSONValue(backward));
}

TEST(JSONObject, KeepsInsertionOrderAndReplacesInPlace)
{
    // Small objects are scanned, large ones indexed: check both sizes.
    for (int size : {3, 40}) {
        SCOPED_TRACE(size);
        JSONObject o;
        for (int i = size - 1; i >= 0; --i)
            o.insert(QStringLiteral("k%1").arg(i), i);
        o.insert(QStringLiteral("k1"), "replaced");
        EXPECT_EQ(o.size(), size);
        EXPECT_EQ(o.keys().first(), QStringLiteral("k%1").arg(size - 1));
        EXPECT_EQ(o.keys().at(size - 2), QStringLiteral("k1"));
        EXPECT_EQ(o.value(QStringLiteral("k1")), JSONValue("replaced"));

        EXPECT_TRUE(o.remove(QStringLiteral("k0")));
        EXPECT_FALSE(o.remove(QStringLiteral("k0")));
        EXPECT_FALSE(o.contains(QStringLiteral("k0")));
        EXPECT_EQ(o.size(), size - 1);
        EXPECT_EQ(o.value(QStringLiteral("k1")), JSONValue("replaced"));
        EXPECT_EQ(o.value(QStringLiteral("k2")), JSONValue(2));

        // A name equivalent to an existing one is the same member.
        o.insert(precomposed, 1);
        o.insert(decomposed, 2);
        EXPECT_EQ(o.size(), size);
        EXPECT_EQ(o.value(decomposed), JSONValue(2));
        EXPECT_EQ(o.keys().last(), precomposed);

        int visited = 0;
        for (const auto &member : o) {
            EXPECT_EQ(member.key, o.keys().at(visited));
            ++visited;
        }
        EXPECT_EQ(visited, o.size());
    }
}

TEST(JSONObject, ParsedObjectsChangeAndCopyLikeBuiltOnes)
{
    // A parsed object has room for exactly its members (and, when large, its
    // index): every member must stay found through lookups by equivalent
    // names, adding past that room, and removing, and copies stay untouched.
    for (int size : {2, 15, 16, 17, 40}) {
        SCOPED_TRACE(size);
        QByteArray json = "{";
        for (int i = 0; i < size - 1; ++i)
            json += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        json += "\"" + precomposed.toUtf8() + "\":\"last\"}";
        const JSONValue parsed = parseValue(json.constData());
        const JSONObject &object = parsed.asObject();
        ASSERT_EQ(object.size(), size);
        for (int i = 0; i < size - 1; ++i)
            EXPECT_EQ(object.value(QStringLiteral("k%1").arg(i)), JSONValue(i)) << i;
        EXPECT_EQ(object.value(decomposed), JSONValue("last"));
        EXPECT_FALSE(object.contains(QStringLiteral("k%1").arg(size)));

        JSONObject grown = object;
        for (int i = 0; i < 30; ++i)
            grown.insert(QStringLiteral("n%1").arg(i), i);
        grown.insert(QStringLiteral("k0"), "replaced");
        grown.insert(decomposed, "replaced too");
        EXPECT_EQ(grown.size(), size + 30);
        EXPECT_EQ(grown.keys().first(), QStringLiteral("k0"));
        EXPECT_EQ(grown.keys().at(size - 1), precomposed);
        EXPECT_EQ(grown.value(QStringLiteral("k0")), JSONValue("replaced"));
        EXPECT_EQ(grown.value(precomposed), JSONValue("replaced too"));
        EXPECT_EQ(grown.value(QStringLiteral("n29")), JSONValue(29));

        EXPECT_TRUE(grown.remove(QStringLiteral("k0")));
        EXPECT_TRUE(grown.remove(decomposed));
        EXPECT_FALSE(grown.contains(precomposed));
        EXPECT_EQ(grown.size(), size + 28);
        EXPECT_EQ(grown.value(QStringLiteral("n17")), JSONValue(17));
        if (size > 2) {
            EXPECT_EQ(grown.keys().first(), QStringLiteral("k1"));
        }

        // The parsed value, and a copy of it taken before, are as read.
        EXPECT_EQ(object.size(), size);
        EXPECT_EQ(object.value(QStringLiteral("k0")), JSONValue(0));
        EXPECT_EQ(parsed, parseValue(json.constData()));
    }

    JSONObject reserved;
    reserved.reserve(2);
    for (int i = 0; i < 20; ++i)
        reserved.insert(QString::number(i), i);
    EXPECT_EQ(reserved.size(), 20);
    EXPECT_EQ(reserved.keys().mid(0, 3), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(reserved.value(QStringLiteral("19")), JSONValue(19));
}

TEST(JSONObject, CopiesAreIndependent)
{
    JSONObject original{{"a", 1}};
    const JSONValue holder(original);
    JSONObject copy = original;
    copy.insert(QStringLiteral("a"), 2);
    copy.insert(QStringLiteral("b"), 3);
    EXPECT_EQ(original.value(QStringLiteral("a")), JSONValue(1));
    EXPECT_EQ(original.size(), 1);
    EXPECT_EQ(holder, JSONValue(JSONObject{{"a", 1}}));

    JSONValue::Array list{1, 2};
    const JSONValue listHolder(list);
    list.append(3);
    EXPECT_EQ(listHolder.arrayValue()->size(), 2);
}
