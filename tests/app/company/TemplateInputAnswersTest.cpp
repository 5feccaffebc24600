#include "app/company/TemplateInputAnswers.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace velko;
using A = TemplateInputAnswers;
using I = TemplateInput;

namespace {

TemplateInput input(const char *key, I::Kind kind, bool required = false)
{
    TemplateInput made;
    made.key = key;
    made.kind = std::move(kind);
    made.isRequired = required;
    return made;
}

std::optional<A::Failure::Reason> firstFailure(const TemplateInput &field, const A &answers)
{
    const auto failures = answers.fieldFailures(field, field.key);
    if (failures.isEmpty())
        return std::nullopt;
    return failures.first().reason;
}

TEST(TemplateInputAnswersTest, ChecksEachKindOfAnswer)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); // one grapheme
    struct Row
    {
        const char *name;
        TemplateInput field;
        QString text;
        QStringList list;
        std::optional<A::Failure::Reason> failure;
    };
    const I::Number bounded{1, 0, 10};
    const I::List uris{I::URIItem{}, 2, std::nullopt};
    const Row rows[] = {
        {"blank required text", input("k", I::Text{}, true), " \n\t ", {}, A::Missing{}},
        {"blank optional text", input("k", I::Text{}), "  ", {}, std::nullopt},
        {"short text", input("k", I::Text{3, std::nullopt}), "ab  ", {}, A::TooShort{3}},
        {"one grapheme", input("k", I::Text{std::nullopt, 1}), emoji, {}, std::nullopt},
        {"long text", input("k", I::Text{std::nullopt, 2}), "abc", {}, A::TooLong{2}},
        {"exclusive bound", input("k", bounded), "0", {}, A::BelowMinimum{0, true}},
        {"minimum", input("k", bounded), "0.5", {}, A::BelowMinimum{1, false}},
        {"maximum", input("k", bounded), "1e3", {}, A::AboveMaximum{10, false}},
        {"spaces around a number", input("k", bounded), " 5\t", {}, std::nullopt},
        {"number and line break", input("k", bounded), "5\n", {}, A::NotANumber{}},
        // The C library would read these, and NaN would pass every bound.
        {"nan", input("k", bounded), "nan", {}, A::NotANumber{}},
        {"infinity", input("k", I::Number{}), "inf", {}, A::NotANumber{}},
        {"hexadecimal", input("k", I::Number{}), "0x10", {}, A::NotANumber{}},
        {"beyond a double", input("k", I::Number{}), "1e400", {}, A::NotANumber{}},
        {"choice with a space", input("k", I::Choice{{"a", "b"}}), "a ", {}, A::NotOneOf{{"a", "b"}}},
        {"choice", input("k", I::Choice{{"a", "b"}}), "b", {}, std::nullopt},
        {"bare host", input("k", uris), {}, {"example.com", "https://x.org"}, A::NotAnAddress{}},
        {"any scheme", input("k", uris), {}, {"ftp://files.example.com", " https://x.org ", ""}, std::nullopt},
        {"blank items do not count", input("k", uris), {}, {"https://x.org", "  "}, A::NeedsAtLeast{2}},
        {"too many", input("k", I::List{I::TextItem{}, std::nullopt, 1}), {}, {"a", "b"}, A::NeedsAtMost{1}},
        {"required unsupported", input("k", I::Unsupported{"boolean"}, true), {}, {}, std::nullopt},
    };
    for (const Row &row : rows) {
        A answers;
        answers.text["k"] = row.text;
        answers.lists["k"] = row.list;
        EXPECT_EQ(firstFailure(row.field, answers), row.failure) << row.name;
    }
}

TEST(TemplateInputAnswersTest, SendsExactlyWhatPassesNestedByGroup)
{
    const QList<TemplateInput> inputs = {
        input("topic", I::Text{}),
        input("delivery", I::Group{{input("channel", I::Choice{{"email"}}, true), input("to", I::Text{})}}, true),
        input("count", I::Number{}),
        input("links", I::List{I::URIItem{}, std::nullopt, std::nullopt}),
        input("flag", I::Unsupported{"boolean"}, true),
    };
    A answers;
    answers.text["topic"] = "  Rust news \n";
    answers.text["count"] = " 1e3 ";
    answers.lists["links"] = {" https://a.org", ""};
    EXPECT_EQ(vrax::writeJSON(vrax::JSONValue(answers.inputsPayload(inputs))),
              R"({"topic":"Rust news","count":1000,"links":["https://a.org"]})")
        << "a group without answers is left out";
    const auto failures = answers.failures(inputs);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].key, "delivery.channel");

    answers.text["delivery.channel"] = "email";
    answers.text["count"] = "nan";
    EXPECT_EQ(vrax::writeJSON(vrax::JSONValue(answers.inputsPayload(inputs))),
              R"({"topic":"Rust news","delivery":{"channel":"email"},"links":["https://a.org"]})");
    EXPECT_EQ(answers.failures(inputs).first().message(), "Enter a number");
}

TEST(TemplateInputAnswersTest, WordsFailuresAndSortsPlatformReasons)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Row
    {
        A::Failure::Reason reason;
        const char *message;
    };
    const Row rows[] = {
        {A::Missing{}, "Fill this in"},
        {A::TooShort{3}, "At least 3 characters"},
        {A::TooShort{1}, "At least 1 character"},
        {A::TooLong{2000}, "At most 2,000 characters"},
        {A::TooLong{1}, "At most 1 character"},
        {A::NeedsAtLeast{2}, "Add at least 2"},
        {A::NeedsAtLeast{1}, "Add at least 1"},
        {A::NeedsAtMost{1}, "At most 1"},
        {A::NeedsAtMost{3}, "At most 3"},
        {A::BelowMinimum{0, true}, "Must be more than 0"},
        {A::BelowMinimum{1.5, false}, "At least 1.5"},
        {A::AboveMaximum{10, false}, "At most 10"},
        {A::NotOneOf{{"a"}}, "Choose one of the options"},
        {A::NotAnAddress{}, "Not a web address"},
    };
    for (const Row &row : rows)
        EXPECT_EQ((A::Failure{"k", row.reason}.message()), QString::fromUtf8(row.message));
    EXPECT_EQ(A::addressMessage("x"), "Not a web address: x");
    QLocale::setDefault(before);

    EXPECT_EQ(A::serverReasons(std::nullopt), A::ServerReasons());
    const A::ServerReasons reasons =
        A::serverReasons(QStringLiteral("inputs.delivery.channel: unknown channel; budget too low;  ; inputs.x"));
    EXPECT_EQ(reasons.byPath.value("delivery.channel"), QStringList({"inputs.delivery.channel: unknown channel"}));
    EXPECT_EQ(reasons.other, QStringList({"budget too low", "inputs.x"}));
}

// Defaults fill the form as it reads them back: a number in a locale with
// group separators must not turn into "1,500", which its own check refuses.
TEST(TemplateInputAnswersTest, DefaultsFillTheFormInTheFormsOwnNumberSyntax)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<TemplateInput> inputs = I::parseGroup(*vrax::parseJSON(R"({"properties":{
        "issues": {"type": "integer", "minimum": 1, "default": 1500},
        "share": {"type": "number", "default": 0.25},
        "topic": {"type": "string", "default": "City hall"},
        "daily": {"type": "boolean", "default": true},
        "tags": {"type": "array", "items": {"type": "string"}, "default": ["a"]},
        "delivery": {"type": "object", "properties": {"channel": {"type": "string", "default": "email"}}}}})")
                                                           .objectValue());
    A answers;
    answers.fillDefaultAnswers(inputs);
    QLocale::setDefault(before);
    EXPECT_EQ(answers.text,
              (QHash<QString, QString>{
                  {"issues", "1500"}, {"share", "0.25"}, {"topic", "City hall"}, {"delivery.channel", "email"}}));
    EXPECT_TRUE(answers.lists.isEmpty());
    EXPECT_TRUE(answers.failures(inputs).isEmpty());
}

} // namespace
