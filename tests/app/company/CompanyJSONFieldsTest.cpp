#include "app/company/CompanyJSONFields.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velko;

namespace {

// One object holds every value the readers meet; each row reads one key.
const QByteArray companyFieldsSample = R"({
  "empty": "", "spaces": "   ", "word": "Ada", "seven": 7, "fraction": 7.9, "negative": -7.9,
  "yes": true, "no": false, "null": null, "digits": "7", "one": 1, "two": 2,
  "huge": 1e300, "beyond": 9223372036854775808, "below": -9223372036854775809, "max": 9223372036854775807,
  "overflow": 1e400, "object": {"a": 1}, "array": ["search", 3, "", {"x": 1}, null]
})";

struct FieldRow
{
    const char *key;
    std::optional<QString> text;
    std::optional<QString> anyText;
    std::optional<qint64> integer;
    std::optional<double> real;
    std::optional<qint64> wholeNumber;
    bool flag;
};

TEST(CompanyJSONFieldsTest, ReadersTakeOnlyTheirTypeAndNeverTruncate)
{
    const auto root = companyJSONDocument(companyFieldsSample);
    ASSERT_TRUE(root);
    using std::nullopt;
    const qint64 max = std::numeric_limits<qint64>::max();
    const FieldRow rows[] = {
        {"empty", nullopt, QString(), nullopt, nullopt, nullopt, false},
        {"spaces", QStringLiteral("   "), QStringLiteral("   "), nullopt, nullopt, nullopt, false},
        {"word", QStringLiteral("Ada"), QStringLiteral("Ada"), nullopt, nullopt, nullopt, false},
        {"seven", nullopt, nullopt, 7, 7.0, 7, false},
        {"fraction", nullopt, nullopt, 7, 7.9, 7, false},
        {"negative", nullopt, nullopt, -7, -7.9, -7, false},
        {"yes", nullopt, nullopt, 1, 1.0, nullopt, true},
        {"no", nullopt, nullopt, 0, 0.0, nullopt, false},
        {"null", nullopt, nullopt, nullopt, nullopt, nullopt, false},
        {"digits", QStringLiteral("7"), QStringLiteral("7"), nullopt, nullopt, nullopt, false},
        {"one", nullopt, nullopt, 1, 1.0, 1, true},
        {"two", nullopt, nullopt, 2, 2.0, 2, false},
        // Numbers beyond 64 bits are absent as integers, never wrapped or clamped.
        {"huge", nullopt, nullopt, nullopt, 1e300, nullopt, false},
        {"beyond", nullopt, nullopt, nullopt, 9223372036854775808.0, nullopt, false},
        {"below", nullopt, nullopt, nullopt, -9223372036854775809.0, nullopt, false},
        {"max", nullopt, nullopt, max, 9223372036854775807.0, max, false},
        // 1e400 reads as an infinity: no real and no integer.
        {"overflow", nullopt, nullopt, nullopt, nullopt, nullopt, false},
        {"object", nullopt, nullopt, nullopt, nullopt, nullopt, false},
        {"array", nullopt, nullopt, nullopt, nullopt, nullopt, false},
        {"missing", nullopt, nullopt, nullopt, nullopt, nullopt, false},
    };
    for (const FieldRow &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(jsonText(*root, row.key), row.text);
        EXPECT_EQ(jsonAnyText(*root, row.key), row.anyText);
        EXPECT_EQ(jsonInteger(*root, row.key), row.integer);
        EXPECT_EQ(jsonReal(*root, row.key), row.real);
        EXPECT_EQ(jsonWholeNumber(*root, row.key), row.wholeNumber);
        EXPECT_EQ(jsonFlag(*root, row.key), row.flag);
        // A missing object reads as absent whatever the key.
        EXPECT_EQ(jsonText(std::optional<vrax::JSONObject>(), row.key), nullopt);
        EXPECT_EQ(jsonInteger(std::optional<vrax::JSONObject>(), row.key), nullopt);
        EXPECT_FALSE(jsonFlag(std::optional<vrax::JSONObject>(), row.key));
    }
    EXPECT_EQ(jsonNumber(*root, "yes"), nullopt);
    EXPECT_EQ(jsonNumber(*root, "fraction"), 7.9);
    EXPECT_EQ(jsonNumber(*root, "overflow"), nullopt);
    EXPECT_EQ(jsonBoolean(*root, "yes"), true);
    EXPECT_EQ(jsonBoolean(*root, "one"), nullopt);

    // Lists: objects and texts in order, everything else skipped.
    const JSONObjectList objects = jsonObjectList(*root, "array");
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].value("x"), vrax::JSONValue(1));
    EXPECT_EQ(jsonTextList(*root, "array"), QStringList({"search", ""}));
    for (const char *notArray : {"object", "word", "null", "missing"}) {
        EXPECT_TRUE(jsonObjectList(*root, notArray).isEmpty()) << notArray;
        EXPECT_TRUE(jsonTextList(*root, notArray).isEmpty()) << notArray;
    }
    EXPECT_TRUE(jsonObjectList(std::optional<vrax::JSONValue>()).isEmpty());
    EXPECT_EQ(jsonObject(*root, "object")->value("a"), vrax::JSONValue(1));
    EXPECT_FALSE(jsonObject(*root, "array"));
}

TEST(CompanyJSONFieldsTest, OnlyAnObjectAtTheTopLevelIsADocument)
{
    for (const char *notObject : {"[]", "null", "\"text\"", "7", "true", "", "{", "{} trailing", "{\"a\":1,}"})
        EXPECT_FALSE(companyJSONDocument(notObject)) << notObject;
    EXPECT_TRUE(companyJSONDocument("{}"));
    EXPECT_TRUE(companyJSONDocument(" {\"a\": [1e400]} "));
}

} // namespace
