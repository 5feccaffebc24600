#include "sdk/core/ProblemCoding.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QStringDecoder>

#include <cmath>

namespace vrax {

namespace {

using Kind = DecodingError::Kind;

// The six member names that make an object a problem document.
bool isProblemKey(const QString &name)
{
    static const QStringList keys = {"type", "title", "status", "detail", "correlationId", "errors"};
    return keys.contains(name);
}

[[noreturn]] void mismatch(const QStringList &path, const char *expected)
{
    throw DecodingError(Kind::TypeMismatch, path, QStringLiteral("Expected to decode %1").arg(QLatin1String(expected)));
}

// A member that is missing or null is absent.
const JSONValue *member(const JSONObject &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    return value && !value->isNull() ? value : nullptr;
}

std::optional<QString> optionalString(const JSONObject &object, const QString &key, const QStringList &path)
{
    const JSONValue *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->kind() != JSONValue::Kind::String)
        mismatch(path + QStringList{key}, "String");
    return value->asString();
}

std::optional<qint64> optionalInt(const JSONObject &object, const QString &key, const QStringList &path)
{
    const JSONValue *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->kind() != JSONValue::Kind::Number)
        mismatch(path + QStringList{key}, "Int");
    if (const auto whole = value->intValue(IntRounding::exact))
        return whole;
    mismatch(path + QStringList{key}, "Int");
}

const JSONObject &requireObject(const JSONValue &value, const QStringList &path)
{
    if (value.kind() != JSONValue::Kind::Object)
        mismatch(path, "Dictionary");
    return value.asObject();
}

FieldError fieldErrorFromJSON(const JSONValue &value, const QStringList &path)
{
    const JSONObject &object = requireObject(value, path);
    return FieldError{optionalString(object, "field", path), optionalString(object, "message", path)};
}

// The bytes as text, or nothing when they are not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Problem problemFromJSON(const JSONValue &value)
{
    const JSONObject &object = requireObject(value, {});
    Problem problem;
    problem.type = optionalString(object, "type", {});
    problem.title = optionalString(object, "title", {});
    problem.status = optionalInt(object, "status", {});
    problem.detail = optionalString(object, "detail", {});
    problem.correlationId = optionalString(object, "correlationId", {});
    if (const JSONValue *errors = member(object, "errors")) {
        if (errors->kind() != JSONValue::Kind::Array)
            mismatch({"errors"}, "Array");
        QList<FieldError> list;
        const JSONValue::Array &items = errors->asArray();
        list.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QStringList path{"errors", QString::number(i)};
            if (items[i].isNull())
                throw DecodingError(Kind::ValueNotFound, path, "Expected FieldError but found null");
            list.append(fieldErrorFromJSON(items[i], path));
        }
        problem.errors = std::move(list);
    }
    return problem;
}

JSONValue problemToJSON(const Problem &problem)
{
    JSONObject object;
    if (problem.type)
        object.insert("type", *problem.type);
    if (problem.title)
        object.insert("title", *problem.title);
    if (problem.status)
        object.insert("status", *problem.status);
    if (problem.detail)
        object.insert("detail", *problem.detail);
    if (problem.correlationId)
        object.insert("correlationId", *problem.correlationId);
    if (problem.errors) {
        JSONValue::Array errors;
        for (const FieldError &e : *problem.errors) {
            JSONObject item;
            if (e.field)
                item.insert("field", *e.field);
            if (e.message)
                item.insert("message", *e.message);
            errors.append(item);
        }
        object.insert("errors", errors);
    }
    return object;
}

Problem parseErrorBody(const QByteArray &body)
{
    if (body.isEmpty())
        return Problem{};
    const std::optional<QString> text = utf8Text(body);

    std::optional<QString> message;
    try {
        const JSONValue value = parseJSON(body);
        if (value.kind() == JSONValue::Kind::Object) {
            const JSONObject &object = value.asObject();
            bool looksLikeProblem = false;
            for (const auto &entry : object) {
                if (isProblemKey(entry.key)) {
                    looksLikeProblem = true;
                    break;
                }
            }
            if (looksLikeProblem) {
                try {
                    return problemFromJSON(value);
                } catch (const DecodingError &) {
                    // Not a usable problem document: look for a message below.
                }
            }
            const JSONValue *error = object.find("error");
            const JSONValue *plain = object.find("message");
            if (error && error->kind() == JSONValue::Kind::String) {
                message = error->asString();
            } else if (const JSONValue *nested = error && error->kind() == JSONValue::Kind::Object
                                                     ? error->asObject().find("message")
                                                     : nullptr;
                       nested && nested->kind() == JSONValue::Kind::String) {
                message = nested->asString();
            } else if (plain && plain->kind() == JSONValue::Kind::String) {
                message = plain->asString();
            }
        }
    } catch (const DecodingError &) {
        // Not JSON: the text itself is the detail.
    }

    Problem problem;
    problem.detail = message ? message : text;
    return problem;
}

FilePart filePartFromJSON(const JSONValue &value)
{
    const JSONObject &object = requireObject(value, {});
    auto required = [&](const QString &key) -> QString {
        const JSONValue *v = object.find(key);
        if (!v)
            throw DecodingError(Kind::KeyNotFound, {key},
                                QStringLiteral("No value associated with key \"%1\"").arg(key));
        if (v->isNull())
            throw DecodingError(Kind::ValueNotFound, {key}, "Expected String but found null");
        if (v->kind() != JSONValue::Kind::String)
            mismatch({key}, "String");
        return v->asString();
    };
    FilePart part;
    part.filename = required("filename");
    part.contentType = optionalString(object, "contentType", {});
    const QByteArray base64 = required("data").toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DecodingError(Kind::DataCorrupted, {"data"}, "Encountered Data is not valid Base64.");
    part.data = std::move(*decoded);
    return part;
}

JSONValue filePartToJSON(const FilePart &part)
{
    JSONObject object;
    object.insert("filename", part.filename);
    if (part.contentType)
        object.insert("contentType", *part.contentType);
    object.insert("data", QString::fromLatin1(part.data.toBase64()));
    return object;
}

} // namespace vrax
