#include "app/company/CompanyTemplate.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

using namespace velko;
using vrax::JSONValue;

namespace {

vrax::JSONObject templateObject(const QByteArray &json)
{
    return *vrax::parseJSON(json).objectValue();
}

QStringList inputKeys(const QList<TemplateInput> &inputs)
{
    QStringList keys;
    for (const TemplateInput &input : inputs)
        keys.append(input.key + (input.isRequired ? "*" : ""));
    return keys;
}

TEST(CompanyTemplateTest, CatalogueKeepsReadableEntriesAndFailsOnAStrayElement)
{
    const auto listing = CompanyTemplate::Listing::parse(R"({"items": [
        {"template_id": "news", "name": "", "version": 2, "business_type": "", "agents": 4.8,
         "inputs_schema": {"properties": {"a": {"type": "string"}}}},
        {"template_id": ""}, {"name": "no id"}]})");
    ASSERT_EQ(listing.templates.size(), 1);
    const CompanyTemplate &entry = listing.templates[0];
    EXPECT_EQ(entry.name, "news");
    EXPECT_EQ(entry.version, "");
    EXPECT_FALSE(entry.businessType);
    EXPECT_EQ(entry.agents, 4);
    EXPECT_FALSE(entry.isComplete) << "catalogue entries are never complete";
    EXPECT_EQ(inputKeys(entry.inputs), QStringList({"a"}));
    EXPECT_EQ(listing.total, 1);
    EXPECT_EQ(CompanyTemplate::Listing::parse(R"({"items": [], "total": 9})").total, 9);

    for (const char *body : {R"({"items": [{"template_id": "a"}, "b"]})", R"({"items": {}})", "[]"}) {
        try {
            CompanyTemplate::Listing::parse(body);
            ADD_FAILURE() << body;
        } catch (const AppError &error) {
            EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse) << body;
            EXPECT_EQ(error.recovery, ErrorRecovery::retry());
        }
    }
    EXPECT_THROW(CompanyTemplate::Listing::parse("nope"), vrax::DecodingError);
}

TEST(CompanyTemplateTest, FullReadNeedsItsInputsSchema)
{
    const CompanyTemplate full = CompanyTemplate::parseFull(R"({"template_id": "t", "inputs_schema": {}})");
    EXPECT_TRUE(full.isComplete);
    EXPECT_TRUE(full.inputs.isEmpty());
    EXPECT_FALSE(full.refusesUnknownInputs);
    for (const char *body : {R"({"template_id": "t"})", R"({"template_id": "t", "inputs_schema": null})",
                             R"({"inputs_schema": {}})", "[1]"}) {
        try {
            CompanyTemplate::parseFull(body);
            ADD_FAILURE() << body;
        } catch (const AppError &error) {
            EXPECT_EQ(error.detail, QStringLiteral("A template read without its inputs schema")) << body;
        }
    }
    struct Row
    {
        const char *additional;
        bool refuses;
    };
    for (const Row &row : {Row{"false", true}, Row{"true", false}, Row{"{}", false}}) {
        const QByteArray body =
            QByteArray(R"({"template_id": "t", "inputs_schema": {"additionalProperties": )") + row.additional + "}}";
        EXPECT_EQ(CompanyTemplate::parseFull(body).refusesUnknownInputs, row.refuses) << row.additional;
    }
}

TEST(CompanyTemplateTest, NestedRecordsKeepWhatTheyCanRead)
{
    const auto parsed = CompanyTemplate::parse(templateObject(R"({"template_id": "t",
        "department_names": ["Ops", 3, "Sales"],
        "roles": [{"ref": "w", "tools": ["a"]}, {"ref": ""}, {"ref": 3, "name": "x"}],
        "departments": [{"name": "Ops", "members": ["w"]}, {"lead": "w"}],
        "connectors": [{"id": "gmail", "required": "yes"}, {"id": "slack", "required": true}],
        "defaults": {}})"),
                                               true);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->departmentNames, QStringList({"Ops", "Sales"}));
    ASSERT_EQ(parsed->roles.size(), 2);
    EXPECT_EQ(parsed->roles[0].name, "w");
    EXPECT_EQ(parsed->roles[1].ref, "");
    EXPECT_EQ(parsed->departments.size(), 1);
    ASSERT_EQ(parsed->connectors.size(), 2);
    EXPECT_FALSE(parsed->connectors[0].isRequired);
    EXPECT_TRUE(parsed->connectors[1].isRequired);
    EXPECT_EQ(parsed->defaults, CompanyTemplate::Defaults());
    EXPECT_FALSE(parsed->isComplete) << "no schema";
    EXPECT_FALSE(CompanyTemplate::parse(templateObject(R"({"template_id": "t", "defaults": "x"})"), false)->defaults);
}

TEST(CompanyTemplateTest, SchemaPropertiesBecomeOrderedInputs)
{
    const auto inputs = TemplateInput::parseGroup(templateObject(R"({
        "required": ["b", "a", "missing"],
        "properties": {"c": {"type": "string"}, "a": {"type": "string"}, "b": {"type": "string"},
                       "d": {"type": "string"}, "e": "not an object"}})"));
    EXPECT_EQ(inputKeys(inputs), QStringList({"b*", "a*", "c", "d"}));

    using I = TemplateInput;
    struct Row
    {
        const char *property;
        I::Kind kind;
    };
    const Row rows[] = {
        {R"({"type": "string", "enum": ["x", 1, "y"]})", I::Choice{{"x", "y"}}},
        {R"({"type": "string", "enum": [1, 2], "maxLength": 5})", I::Text{std::nullopt, 5}},
        {R"({"type": "string", "enum": ["x"], "minLength": 3})", I::Choice{{"x"}}},
        {R"({"type": "string", "minLength": 2.9})", I::Text{2, std::nullopt}},
        {R"({"type": "integer", "minimum": 1, "maximum": 10})", I::Number{1, std::nullopt, 10}},
        {R"({"type": "array", "items": {"type": "string", "format": "uri"}, "maxItems": 5})",
         I::List{I::URIItem{}, std::nullopt, 5}},
        {R"({"type": "array", "items": {"type": "string", "format": "email"}})",
         I::List{I::TextItem{}, std::nullopt, std::nullopt}},
        {R"({"type": "array", "items": {"type": "number"}})",
         I::List{I::UnsupportedItem{"number"}, std::nullopt, std::nullopt}},
        {R"({"type": "array"})", I::List{I::UnsupportedItem{"unknown"}, std::nullopt, std::nullopt}},
        {R"({"type": "object", "properties": {}})", I::Unsupported{"object"}},
        {R"({"type": "boolean"})", I::Unsupported{"boolean"}},
        {R"({"type": ["string"]})", I::Unsupported{"no type"}},
        {R"({"type": ""})", I::Unsupported{"no type"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(TemplateInput::parse("k", templateObject(row.property), false).kind, row.kind) << row.property;

    const TemplateInput group = TemplateInput::parse(
        "delivery",
        templateObject(R"({"type": "object", "required": ["channel"], "properties": {"channel": {"type": "string",
                           "description": "How"}}})"),
        true);
    const auto *children = std::get_if<I::Group>(&group.kind);
    ASSERT_TRUE(children);
    EXPECT_EQ(children->inputs[0].fieldLabel("delivery.channel"), (I::FieldLabel{"Channel *", std::nullopt}));
    const TemplateInput plain =
        TemplateInput::parse("topic", templateObject(R"({"type": "string", "description": "What"})"), false);
    EXPECT_EQ(plain.fieldLabel("topic"), (I::FieldLabel{"topic", QStringLiteral("What")}));
    EXPECT_FALSE(TemplateInput::parse("k", templateObject(R"({"description": ""})"), false).detail);
}

TEST(CompanyTemplateTest, DefaultsAndCreationReplies)
{
    EXPECT_EQ(TemplateInput::parseDefault(templateObject(R"({"default": ["a", 1, "b"]})")),
              JSONValue(JSONValue::Array{"a", "b"}));
    EXPECT_EQ(TemplateInput::parseDefault(templateObject(R"({"default": ""})")), JSONValue(""));
    EXPECT_FALSE(TemplateInput::parseDefault(templateObject(R"({"default": null})")));
    EXPECT_FALSE(TemplateInput::parseDefault(templateObject(R"({"default": {}})")));

    EXPECT_FALSE(CompanyCreation::parse(R"({"tenant_id": ""})"));
    EXPECT_FALSE(CompanyCreation::parse("[]"));
    const auto created =
        CompanyCreation::parse(R"({"tenant_id": "t1", "proposal_id": "", "proposal_error": ["", "No budget", 3]})");
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, (CompanyCreation{"t1", std::nullopt, {"No budget"}}));
    EXPECT_TRUE(CompanyCreation::parse(R"({"tenant_id": "t1", "proposal_error": "x"})")->proposalErrors.isEmpty());
}

} // namespace
