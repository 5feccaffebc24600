#include "app/company/CompanyJSONFields.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"

#include <cmath>

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

std::optional<JSONObject> companyJSONDocument(const QByteArray &utf8)
{
    try {
        return vrax::parseJSON(utf8).objectValue();
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
}

CompanyItemsReply companyItemsReply(const QByteArray &utf8)
{
    JSONValue reply;
    try {
        reply = vrax::parseJSON(utf8);
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    const auto malformed = [] { return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry()); };
    if (reply.kind() != JSONValue::Kind::Object)
        throw malformed();
    CompanyItemsReply out{reply.asObject(), {}};
    const JSONValue *items = out.root.find(QStringLiteral("items"));
    if (!items || items->kind() != JSONValue::Kind::Array)
        throw malformed();
    for (const JSONValue &item : items->asArray()) {
        if (item.kind() != JSONValue::Kind::Object)
            throw malformed();
        out.items.append(item.asObject());
    }
    return out;
}

std::optional<QString> jsonText(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value || value->kind() != JSONValue::Kind::String || value->asString().isEmpty())
        return std::nullopt;
    return value->asString();
}

std::optional<QString> jsonAnyText(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value || value->kind() != JSONValue::Kind::String)
        return std::nullopt;
    return value->asString();
}

std::optional<qint64> jsonWholeNumber(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value)
        return std::nullopt;
    // intValue is absent for NaN, the infinities and anything beyond 64 bits:
    // converting such a double to an integer would be undefined behaviour.
    // A double of -2^63 without a kept integer stands for a number read below
    // the 64-bit range and rounded: absent too, never clamped.
    if (!value->exactInteger() && value->kind() == JSONValue::Kind::Number
        && value->asDouble() <= -9223372036854775808.0)
        return std::nullopt;
    return value->intValue(vrax::IntRounding::towardZero);
}

std::optional<qint64> jsonInteger(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (value && value->kind() == JSONValue::Kind::Bool)
        return *value->boolValue() ? 1 : 0;
    return jsonWholeNumber(object, key);
}

std::optional<double> jsonNumber(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value || value->kind() != JSONValue::Kind::Number || !std::isfinite(value->asDouble()))
        return std::nullopt;
    return value->asDouble();
}

std::optional<double> jsonReal(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (value && value->kind() == JSONValue::Kind::Bool)
        return *value->boolValue() ? 1.0 : 0.0;
    return jsonNumber(object, key);
}

std::optional<bool> jsonBoolean(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value)
        return std::nullopt;
    return value->boolValue();
}

bool jsonFlag(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value)
        return false;
    if (value->kind() == JSONValue::Kind::Bool)
        return *value->boolValue();
    return value->kind() == JSONValue::Kind::Number && value->asDouble() == 1.0;
}

std::optional<JSONObject> jsonObject(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value || value->kind() != JSONValue::Kind::Object)
        return std::nullopt;
    return value->asObject();
}

QStringList jsonTextList(const JSONObject &object, const QString &key)
{
    QStringList texts;
    const JSONValue *value = object.find(key);
    if (!value || value->kind() != JSONValue::Kind::Array)
        return texts;
    for (const JSONValue &element : value->asArray())
        if (element.kind() == JSONValue::Kind::String)
            texts.append(element.asString());
    return texts;
}

JSONObjectList jsonObjectList(const std::optional<JSONValue> &value)
{
    JSONObjectList objects;
    if (!value || value->kind() != JSONValue::Kind::Array)
        return objects;
    for (const JSONValue &element : value->asArray())
        if (element.kind() == JSONValue::Kind::Object)
            objects.append(element.asObject());
    return objects;
}

JSONObjectList jsonObjectList(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value)
        return {};
    return jsonObjectList(std::optional<JSONValue>(*value));
}

std::optional<QString> jsonText(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonText(*object, key) : std::nullopt;
}

std::optional<QString> jsonAnyText(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonAnyText(*object, key) : std::nullopt;
}

std::optional<qint64> jsonInteger(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonInteger(*object, key) : std::nullopt;
}

std::optional<double> jsonReal(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonReal(*object, key) : std::nullopt;
}

std::optional<double> jsonNumber(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonNumber(*object, key) : std::nullopt;
}

std::optional<qint64> jsonWholeNumber(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonWholeNumber(*object, key) : std::nullopt;
}

std::optional<bool> jsonBoolean(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonBoolean(*object, key) : std::nullopt;
}

bool jsonFlag(const std::optional<JSONObject> &object, const QString &key)
{
    return object && jsonFlag(*object, key);
}

std::optional<JSONObject> jsonObject(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonObject(*object, key) : std::nullopt;
}

QStringList jsonTextList(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonTextList(*object, key) : QStringList();
}

JSONObjectList jsonObjectList(const std::optional<JSONObject> &object, const QString &key)
{
    return object ? jsonObjectList(*object, key) : JSONObjectList();
}

} // namespace velko
