// What is particular to individual platform records, written as data: one
// JSON file per area of the platform under fixtures/, each with up to three
// tables (a case names its record by the schema's name):
//
// "decode":   {"what", "type", "input", "output" | "error"}: the input is
//             decoded as the record and encoded again. It gives `output`
//             (the input itself when neither is given), or fails with
//             `error`, the failure's kind and path: "key not found at a.0.b".
// "required": {"type", "value", "nullable"?}: the object of a record's
//             required keys alone, in declaration order. It writes back
//             unchanged; without any one key it fails with key not found at
//             that key, and with any one of them null with value not found
//             (a required free-form value named in "nullable" reads null as
//             a value).
// "complete": {"type", "value"}: the record with every member present, in
//             declaration order. It writes back unchanged, so every key is
//             known and spelled as given; and each top-level whole number
//             must sit in an Int field: given a fraction, the decode fails at
//             its key. Fields that take any number hold fractions here.

#include "sdk/core/DecodingError.h"
#include "sdk/core/EncodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/schema/catalogue/Catalogue.h"
#include "tests/support/FixtureFiles.h"

#include <gtest/gtest.h>

using namespace vrax;
using velko::test::FixtureFile;

namespace {

QString text(const JSONValue &value)
{
    return QString::fromUtf8(writeJSON(value));
}

QString member(const JSONValue &object, const char *key)
{
    const JSONValue *value =
        object.kind() == JSONValue::Kind::Object ? object.asObject().find(QLatin1String(key)) : nullptr;
    return value ? value->stringValue().value_or(QString()) : QString();
}

// The record's coding of `input` written back as text, or its failure:
// "key not found at model_override.model_ref".
QString recode(const catalogue::RecordEntry &record, const JSONValue &input)
{
    try {
        return text(record.recode(input));
    } catch (const DecodingError &e) {
        return DecodingError::kindName(e.kind) + QStringLiteral(" at ") + DecodingError::pathText(e.codingPath);
    }
}

class RecordFixtures : public ::testing::TestWithParam<FixtureFile>
{
protected:
    // Runs `check` on each case of `table` whose record the schema has.
    template <class Check>
    void eachCase(const char *table, Check check)
    {
        const FixtureFile &file = GetParam();
        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        for (const JSONValue &row : velko::test::fixtureCases(file, QLatin1String(table))) {
            const QString type = member(row, "type");
            const QString what = member(row, "what");
            SCOPED_TRACE((type + (what.isEmpty() ? QString() : QStringLiteral(": ") + what)).toStdString());
            const catalogue::RecordEntry *record = catalogue::record(type);
            if (!record) {
                ADD_FAILURE() << "the schema has no type of that name";
                continue;
            }
            check(*record, row.objectValue().value_or(JSONObject()));
        }
    }
};

TEST_P(RecordFixtures, DecodeAndWriteBack)
{
    eachCase("decode", [](const catalogue::RecordEntry &record, const JSONObject &row) {
        const JSONValue input = row.value(QStringLiteral("input")).value_or(JSONValue());
        if (const JSONValue *error = row.find(QStringLiteral("error")))
            EXPECT_EQ(recode(record, input), error->stringValue().value_or(QString()));
        else
            EXPECT_EQ(recode(record, input), text(row.value(QStringLiteral("output")).value_or(input)));
    });
}

TEST_P(RecordFixtures, RequiredKeysAndTheirOrder)
{
    eachCase("required", [](const catalogue::RecordEntry &record, const JSONObject &row) {
        const JSONValue value = row.value(QStringLiteral("value")).value_or(JSONValue());
        QStringList nullable;
        const JSONValue keys = row.value(QStringLiteral("nullable")).value_or(JSONValue());
        for (const JSONValue &key : keys.arrayValue().value_or(JSONValue::Array()))
            nullable << key.stringValue().value_or(QString());
        EXPECT_EQ(recode(record, value), text(value));
        const JSONObject object = value.objectValue().value_or(JSONObject());
        for (const QString &key : object.keys()) {
            SCOPED_TRACE(key.toStdString());
            JSONObject without = object, withNull = object;
            without.remove(key);
            withNull.insert(key, JSONValue(nullptr));
            EXPECT_EQ(recode(record, JSONValue(without)), QStringLiteral("key not found at ") + key);
            EXPECT_EQ(recode(record, JSONValue(withNull)),
                      nullable.contains(key) ? text(JSONValue(withNull)) : QStringLiteral("value not found at ") + key);
        }
    });
}

TEST_P(RecordFixtures, EveryKeyAndTypeWithAllMembersPresent)
{
    eachCase("complete", [](const catalogue::RecordEntry &record, const JSONObject &row) {
        const JSONValue value = row.value(QStringLiteral("value")).value_or(JSONValue());
        EXPECT_EQ(recode(record, value), text(value));
        const JSONObject object = value.objectValue().value_or(JSONObject());
        for (const auto &entry : object) {
            const auto whole =
                entry.value.kind() == JSONValue::Kind::Number ? entry.value.exactInteger() : std::nullopt;
            if (!whole)
                continue;
            SCOPED_TRACE(entry.key.toStdString());
            JSONObject changed = object;
            changed.insert(entry.key, JSONValue::fromDouble(double(*whole) + 0.5));
            EXPECT_EQ(recode(record, JSONValue(changed)), QStringLiteral("data corrupted at ") + entry.key);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Areas, RecordFixtures,
                         ::testing::ValuesIn(velko::test::fixtureFiles(QStringLiteral("sdk/schema"))),
                         [](const auto &info) { return velko::test::fixtureName(info.param); });

// Every type of the schema, with a sample value built from the schema itself:
// each member present, decoded and encoded again to the same text. A member
// the record does not read or write back, or writes out of order, shows here.
TEST(SchemaSamples, EveryTypeWritesBackItsSample)
{
    ASSERT_FALSE(catalogue::records().isEmpty());
    for (const catalogue::RecordEntry &record : catalogue::records()) {
        SCOPED_TRACE(record.name);
        const JSONValue sample = parseJSON(QByteArray(record.sample));
        EXPECT_EQ(recode(record, sample), QString::fromUtf8(record.sample));
    }
}

} // namespace
