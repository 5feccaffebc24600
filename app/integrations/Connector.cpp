#include "app/integrations/Connector.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

std::optional<QString> connectorText(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    return value->asString();
}

std::optional<QString> nonEmptyConnectorText(const vrax::JSONObject &object, const QString &key)
{
    auto text = connectorText(object, key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

Connector::Field::Kind fieldKindFromWire(const std::optional<QString> &type)
{
    if (type == QLatin1String("boolean"))
        return Connector::Field::Kind::boolean;
    if (type == QLatin1String("integer"))
        return Connector::Field::Kind::integer;
    if (type == QLatin1String("number"))
        return Connector::Field::Kind::number;
    return Connector::Field::Kind::text;
}

// Plain string order by Unicode scalar values (UTF-16 code units would put
// characters beyond the basic plane before U+E000…U+FFFF).
bool scalarOrderLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

bool isConfigurationSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Spaces and tabs removed at both ends; line breaks stay.
QString trimmedConfigurationText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isConfigurationSpace(text[begin]))
        ++begin;
    while (end > begin && isConfigurationSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool Connector::Field::isSecretName(const QString &id)
{
    static const char *const fragments[] = {"token", "secret", "key", "password", "url", "dsn", "webhook"};
    const QString lower = id.toLower();
    return std::any_of(std::begin(fragments), std::end(fragments),
                       [&lower](const char *fragment) { return lower.contains(QLatin1String(fragment)); });
}

Connector::Field Connector::Field::fromSchema(const QString &id, const vrax::JSONObject &schema)
{
    Field field;
    field.id = id;
    field.isSecret = isSecretName(id);
    const vrax::JSONValue *member = schema.find(id);
    if (!member || member->kind() != vrax::JSONValue::Kind::Object)
        return field;
    const vrax::JSONObject &description = member->asObject();
    field.kind = fieldKindFromWire(connectorText(description, QStringLiteral("type")));
    field.title = nonEmptyConnectorText(description, QStringLiteral("title"));
    field.summary = nonEmptyConnectorText(description, QStringLiteral("description"));
    if (const vrax::JSONValue *required = description.find(QStringLiteral("required")))
        field.isRequired = required->boolValue().value_or(false);
    return field;
}

QList<Connector::Field> Connector::fieldsFromSchema(const vrax::JSONObject &schema, const QStringList &orderedKeys)
{
    QList<Field> fields;
    QSet<QString> listed;
    for (const QString &key : orderedKeys) {
        if (!schema.contains(key))
            continue;
        fields.append(Field::fromSchema(key, schema));
        listed.insert(key);
    }
    QStringList others;
    for (const QString &key : schema.keys())
        if (!listed.contains(key))
            others.append(key);
    std::sort(others.begin(), others.end(), scalarOrderLess);
    for (const QString &key : others)
        fields.append(Field::fromSchema(key, schema));
    return fields;
}

std::optional<Connector> Connector::fromJSON(const vrax::JSONValue &json,
                                             const QHash<QString, QStringList> &orderedSchemaKeys)
{
    if (json.kind() != vrax::JSONValue::Kind::Object || json.asObject().isEmpty())
        return std::nullopt;
    const vrax::JSONObject &entry = json.asObject();
    const auto id = connectorText(entry, QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    Connector connector;
    connector.id = *id;
    connector.name = connectorText(entry, QStringLiteral("name")).value_or(*id);
    connector.summary = connectorText(entry, QStringLiteral("description"));
    connector.icon = connectorText(entry, QStringLiteral("icon"));
    const auto authType = connectorText(entry, QStringLiteral("auth_type"));
    if (authType == QLatin1String("oauth2"))
        connector.auth = AuthKind::oauth(connectorText(entry, QStringLiteral("oauth_provider")).value_or(*id));
    else if (authType == QLatin1String("none"))
        connector.auth = AuthKind::none();
    else
        connector.auth = AuthKind::fields();
    if (const vrax::JSONValue *scopes = entry.find(QStringLiteral("required_oauth_scopes"));
        scopes && scopes->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &scope : scopes->asArray())
            if (scope.kind() == vrax::JSONValue::Kind::String)
                connector.requestedScopes.append(scope.asString());
    }
    if (const vrax::JSONValue *schema = entry.find(QStringLiteral("config_schema"));
        schema && schema->kind() == vrax::JSONValue::Kind::Object)
        connector.fields = fieldsFromSchema(schema->asObject(), orderedSchemaKeys.value(*id));
    return connector;
}

vrax::JSONObject Connector::configuration(const QHash<QString, FieldValue> &values) const
{
    vrax::JSONObject config;
    for (const Field &field : fields) {
        const auto found = values.constFind(field.id);
        if (found == values.cend())
            continue;
        const FieldValue &value = *found;
        bool accepted = false;
        switch (field.kind) {
        case Field::Kind::text:
            if (value.kind() == FieldValue::Kind::text) {
                accepted = true;
                const QString text = trimmedConfigurationText(value.text());
                if (!text.isEmpty())
                    config.insert(field.id, vrax::JSONValue(text));
            }
            break;
        case Field::Kind::number:
            if (value.kind() == FieldValue::Kind::number) {
                accepted = true;
                config.insert(field.id, vrax::JSONValue::fromDouble(value.number()));
            }
            break;
        case Field::Kind::integer:
            if (value.kind() == FieldValue::Kind::number && std::round(value.number()) == value.number()) {
                accepted = true;
                config.insert(field.id, vrax::JSONValue::fromDouble(value.number()));
            }
            break;
        case Field::Kind::boolean:
            if (value.kind() == FieldValue::Kind::flag) {
                accepted = true;
                config.insert(field.id, vrax::JSONValue(value.flag()));
            }
            break;
        }
        if (!accepted)
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), field.id);
    }
    return config;
}

size_t qHash(const Connector::Field &field, size_t seed)
{
    return qHashMulti(seed, field.id, int(field.kind), field.title.value_or(QString()), field.title.has_value(),
                      field.summary.value_or(QString()), field.summary.has_value(), field.isRequired, field.isSecret);
}

size_t qHash(const Connector &connector, size_t seed)
{
    seed = qHashMulti(seed, connector.id, connector.name, connector.summary.value_or(QString()),
                      connector.summary.has_value(), connector.icon.value_or(QString()), connector.icon.has_value(),
                      int(connector.auth.kind()), connector.auth.provider(), connector.requestedScopes);
    for (const Connector::Field &field : connector.fields)
        seed = qHash(field, seed);
    return seed;
}

} // namespace velko
