#include "sdk/models/ErrorError.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"

namespace vrax {

namespace {

QString fieldErrorKindName(const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::Null:
        return QStringLiteral("null");
    case JSONValue::Kind::Bool:
        return QStringLiteral("a flag");
    case JSONValue::Kind::Number:
        return QStringLiteral("a number");
    case JSONValue::Kind::String:
        return QStringLiteral("a string");
    case JSONValue::Kind::Array:
        return QStringLiteral("an array");
    case JSONValue::Kind::Object:
        return QStringLiteral("an object");
    }
    return QString();
}

// A member that is missing or null is no value; any other value must be text.
std::optional<QString> fieldErrorText(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    if (value->kind() != JSONValue::Kind::String)
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringList{key},
                            QStringLiteral("Expected String but found %1 instead.").arg(fieldErrorKindName(*value)));
    return value->asString();
}

} // namespace

void decodeJSON(const JSONValue &json, FieldError &out)
{
    if (json.isNull())
        throw DecodingError(DecodingError::Kind::ValueNotFound, QStringList{},
                            QStringLiteral("Expected ErrorError (an object) but found null instead."));
    if (json.kind() != JSONValue::Kind::Object)
        throw DecodingError(
            DecodingError::Kind::TypeMismatch, QStringList{},
            QStringLiteral("Expected ErrorError (an object) but found %1 instead.").arg(fieldErrorKindName(json)));
    const JSONObject &object = json.asObject();
    FieldError read;
    read.field = fieldErrorText(object, QStringLiteral("field"));
    read.message = fieldErrorText(object, QStringLiteral("message"));
    out = read;
}

JSONValue encodeJSON(const FieldError &value)
{
    JSONObject object;
    if (value.field)
        object.insert(QStringLiteral("field"), JSONValue(*value.field));
    if (value.message)
        object.insert(QStringLiteral("message"), JSONValue(*value.message));
    return JSONValue(object);
}

} // namespace vrax
