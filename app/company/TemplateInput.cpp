#include "app/company/TemplateInput.h"

#include "app/company/CompanyJSONFields.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

namespace {

TemplateInput::Item templateListItem(const JSONObject &property)
{
    const std::optional<JSONObject> items = jsonObject(property, "items");
    if (!items)
        return TemplateInput::UnsupportedItem{QStringLiteral("unknown")};
    const std::optional<QString> type = jsonAnyText(items, "type");
    const std::optional<QString> format = jsonAnyText(items, "format");
    if (type == u"string") {
        if (format == u"uri")
            return TemplateInput::URIItem{};
        return TemplateInput::TextItem{};
    }
    if (format)
        return TemplateInput::UnsupportedItem{*format};
    if (type)
        return TemplateInput::UnsupportedItem{*type};
    return TemplateInput::UnsupportedItem{QStringLiteral("unknown")};
}

} // namespace

QList<TemplateInput> TemplateInput::parseGroup(const JSONObject &schema)
{
    const QStringList required = jsonTextList(schema, "required");
    const std::optional<JSONObject> properties = jsonObject(schema, "properties");
    if (!properties)
        return {};
    QList<TemplateInput> requiredInputs;
    for (const QString &name : required) {
        const std::optional<JSONObject> property = jsonObject(properties, name);
        // A name listed twice in "required" gives its input once.
        const bool seen = std::any_of(requiredInputs.cbegin(), requiredInputs.cend(),
                                      [&](const TemplateInput &input) { return input.key == name; });
        if (property && !seen)
            requiredInputs.append(parse(name, *property, true));
    }
    QList<TemplateInput> others;
    for (auto it = properties->begin(); it != properties->end(); ++it) {
        if (required.contains(it.key()) || it.value().kind() != JSONValue::Kind::Object)
            continue;
        others.append(parse(it.key(), it.value().asObject(), false));
    }
    // Code point order: UTF-16 order differs from it only for characters
    // beyond the basic plane, so compare the UCS-4 forms.
    std::stable_sort(others.begin(), others.end(),
                     [](const TemplateInput &a, const TemplateInput &b) { return a.key.toUcs4() < b.key.toUcs4(); });
    return requiredInputs + others;
}

TemplateInput TemplateInput::parse(const QString &key, const JSONObject &property, bool isRequired)
{
    TemplateInput input;
    input.key = key;
    input.isRequired = isRequired;
    input.defaultValue = parseDefault(property);
    input.detail = jsonText(property, "description");
    const std::optional<QString> type = jsonText(property, "type");
    if (!type) {
        input.kind = Unsupported{QStringLiteral("no type")};
    } else if (*type == u"string") {
        const QStringList options = jsonTextList(property, "enum");
        if (!options.isEmpty())
            input.kind = Choice{options};
        else
            input.kind = Text{jsonWholeNumber(property, "minLength"), jsonWholeNumber(property, "maxLength")};
    } else if (*type == u"number" || *type == u"integer") {
        input.kind = Number{jsonNumber(property, "minimum"), jsonNumber(property, "exclusiveMinimum"),
                            jsonNumber(property, "maximum")};
    } else if (*type == u"array") {
        input.kind = List{templateListItem(property), jsonWholeNumber(property, "minItems"),
                          jsonWholeNumber(property, "maxItems")};
    } else if (*type == u"object") {
        QList<TemplateInput> children = parseGroup(property);
        if (children.isEmpty())
            input.kind = Unsupported{QStringLiteral("object")};
        else
            input.kind = Group{std::move(children)};
    } else {
        input.kind = Unsupported{*type};
    }
    return input;
}

std::optional<JSONValue> TemplateInput::parseDefault(const JSONObject &property)
{
    const JSONValue *value = property.find(QStringLiteral("default"));
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case JSONValue::Kind::String:
    case JSONValue::Kind::Bool:
    case JSONValue::Kind::Number:
        return *value;
    case JSONValue::Kind::Array: {
        JSONValue::Array texts;
        for (const JSONValue &element : value->asArray())
            if (element.kind() == JSONValue::Kind::String)
                texts.append(element);
        return JSONValue(texts);
    }
    case JSONValue::Kind::Null:
    case JSONValue::Kind::Object:
        break;
    }
    return std::nullopt;
}

TemplateInput::FieldLabel TemplateInput::fieldLabel(const QString &path) const
{
    FieldLabel label;
    //: Form labels of the inputs of the platform's publication templates.
    if (path == u"niche")
        label.title = QCoreApplication::translate("velko::TemplateInput", "Covers", "template.input.niche");
    else if (path == u"audience")
        label.title = QCoreApplication::translate("velko::TemplateInput", "Readers", "template.input.audience");
    else if (path == u"sources")
        label.title = QCoreApplication::translate("velko::TemplateInput", "Sources", "template.input.sources");
    else if (path == u"output_format")
        label.title = QCoreApplication::translate("velko::TemplateInput", "Result", "template.input.output_format");
    else if (path == u"delivery")
        label.title = QCoreApplication::translate("velko::TemplateInput", "Delivery", "template.input.delivery");
    else if (path == u"delivery.channel")
        label.title = QCoreApplication::translate("velko::TemplateInput", "Channel", "template.input.delivery_channel");
    else {
        label.title = key;
        label.help = detail;
    }
    if (isRequired)
        label.title += QStringLiteral(" *");
    return label;
}

std::optional<CompanyCreation> CompanyCreation::parse(const QByteArray &body)
{
    const std::optional<JSONObject> root = companyJSONDocument(body);
    const std::optional<QString> tenantId = jsonText(root, "tenant_id");
    if (!tenantId)
        return std::nullopt;
    CompanyCreation creation;
    creation.tenantId = *tenantId;
    creation.proposalId = jsonText(root, "proposal_id");
    for (const QString &reason : jsonTextList(root, "proposal_error"))
        if (!reason.isEmpty())
            creation.proposalErrors.append(reason);
    return creation;
}

} // namespace velko
