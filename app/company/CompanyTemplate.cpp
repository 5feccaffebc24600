#include "app/company/CompanyTemplate.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONReader.h"

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

std::optional<CompanyTemplate> CompanyTemplate::parse(const JSONObject &object, bool complete)
{
    const std::optional<QString> id = jsonText(object, "template_id");
    if (!id)
        return std::nullopt;
    const std::optional<JSONObject> schema = jsonObject(object, "inputs_schema");
    CompanyTemplate result;
    result.id = *id;
    result.version = jsonText(object, "version").value_or(QString());
    result.name = jsonText(object, "name").value_or(*id);
    result.summary = jsonText(object, "summary").value_or(QString());
    result.businessType = jsonText(object, "business_type");
    result.agents = jsonWholeNumber(object, "agents");
    result.departmentNames = jsonTextList(object, "department_names");
    result.requires_ = jsonTextList(object, "requires");
    for (const JSONObject &role : jsonObjectList(object, "roles")) {
        const std::optional<QString> ref = jsonAnyText(role, "ref");
        if (!ref)
            continue;
        result.roles.append({*ref, jsonAnyText(role, "name").value_or(*ref), jsonAnyText(role, "department"),
                             jsonAnyText(role, "does"), jsonTextList(role, "tools"),
                             jsonTextList(role, "approval_required_tools")});
    }
    for (const JSONObject &department : jsonObjectList(object, "departments")) {
        const std::optional<QString> name = jsonAnyText(department, "name");
        if (name)
            result.departments.append({*name, jsonAnyText(department, "lead"), jsonTextList(department, "members")});
    }
    result.pipeline = jsonTextList(object, "pipeline");
    for (const JSONObject &connector : jsonObjectList(object, "connectors")) {
        const std::optional<QString> connectorId = jsonAnyText(connector, "id");
        if (connectorId)
            result.connectors.append(
                {*connectorId, jsonAnyText(connector, "purpose"), jsonBoolean(connector, "required").value_or(false)});
    }
    if (const std::optional<JSONObject> defaults = jsonObject(object, "defaults"))
        result.defaults = Defaults{jsonAnyText(defaults, "cron"), jsonAnyText(defaults, "timezone"),
                                   jsonNumber(defaults, "budget_usd")};
    if (schema) {
        result.inputs = TemplateInput::parseGroup(*schema);
        result.refusesUnknownInputs = jsonBoolean(schema, "additionalProperties") == false;
    }
    result.isComplete = complete && schema.has_value();
    return result;
}

CompanyTemplate::Listing CompanyTemplate::Listing::parse(const QByteArray &body)
{
    const JSONValue root = vrax::parseJSON(body); // not JSON: the reader's own error
    const AppError unreadable(AppError::Kind::unexpectedResponse, ErrorRecovery::retry());
    if (root.kind() != JSONValue::Kind::Object)
        throw unreadable;
    const JSONValue *items = root.asObject().find(QStringLiteral("items"));
    if (!items || items->kind() != JSONValue::Kind::Array)
        throw unreadable;
    Listing listing;
    for (const JSONValue &item : items->asArray()) {
        if (item.kind() != JSONValue::Kind::Object)
            throw unreadable;
        if (std::optional<CompanyTemplate> entry = CompanyTemplate::parse(item.asObject(), false))
            listing.templates.append(std::move(*entry));
    }
    listing.total = jsonWholeNumber(root.asObject(), "total").value_or(listing.templates.size());
    return listing;
}

CompanyTemplate CompanyTemplate::parseFull(const QByteArray &body)
{
    const JSONValue root = vrax::parseJSON(body); // not JSON: the reader's own error
    if (root.kind() == JSONValue::Kind::Object) {
        std::optional<CompanyTemplate> full = CompanyTemplate::parse(root.asObject(), true);
        if (full && full->isComplete)
            return std::move(*full);
    }
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                   QStringLiteral("A template read without its inputs schema"));
}

} // namespace velko
