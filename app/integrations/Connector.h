#pragma once

// What the company can connect: one connector of the platform's catalog, the
// form of credentials and settings that connects it, and the values typed
// into that form.

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace vrax {
class JSONObject;
class JSONValue;
} // namespace vrax

namespace velko {

struct Connector
{
    // How a connection of this connector is authorised.
    class AuthKind
    {
    public:
        enum class Kind { oauth, fields, none };
        AuthKind() = default;
        // In the browser, with the named authorisation provider.
        static AuthKind oauth(QString provider) { return AuthKind(Kind::oauth, std::move(provider)); }
        // By filling in the connector's fields.
        static AuthKind fields() { return AuthKind(Kind::fields, {}); }
        static AuthKind none() { return AuthKind(Kind::none, {}); }
        Kind kind() const { return m_kind; }
        // The provider of `oauth`; empty otherwise.
        const QString &provider() const { return m_provider; }
        friend bool operator==(const AuthKind &, const AuthKind &) = default;

    private:
        AuthKind(Kind kind, QString provider) : m_kind(kind), m_provider(std::move(provider)) {}
        Kind m_kind = Kind::fields;
        QString m_provider;
    };

    // One entry of the form, made from one member of the "config_schema".
    struct Field
    {
        enum class Kind { text, number, integer, boolean };

        QString id; // the key of its value in the connection's configuration
        Kind kind = Kind::text;
        std::optional<QString> title;
        std::optional<QString> summary;
        bool isRequired = false;
        bool isSecret = false; // the form masks what is typed

        // The field `id` of the decoded "config_schema" object: its "type",
        // "title", "description" and "required" when the member is an object
        // (wrong or empty members take their defaults). Whether it is secret
        // follows from its name alone. Never fails.
        static Field fromSchema(const QString &id, const vrax::JSONObject &schema);
        // Whether a field of this name holds a secret: its lower-cased name
        // contains "token", "secret", "key", "password", "url", "dsn" or "webhook".
        static bool isSecretName(const QString &id);

        friend bool operator==(const Field &, const Field &) = default;
    };

    // A value typed into the form.
    class FieldValue
    {
    public:
        enum class Kind { text, number, flag };
        static FieldValue ofText(QString text) { return FieldValue(Kind::text, std::move(text), 0, false); }
        static FieldValue ofNumber(double number) { return FieldValue(Kind::number, {}, number, false); }
        static FieldValue ofFlag(bool flag) { return FieldValue(Kind::flag, {}, 0, flag); }
        Kind kind() const { return m_kind; }
        const QString &text() const { return m_text; }
        double number() const { return m_number; }
        bool flag() const { return m_flag; }
        friend bool operator==(const FieldValue &, const FieldValue &) = default;

    private:
        FieldValue(Kind kind, QString text, double number, bool flag)
            : m_kind(kind), m_text(std::move(text)), m_number(number), m_flag(flag)
        {
        }
        Kind m_kind;
        QString m_text;
        double m_number;
        bool m_flag;
    };

    QString id; // the `connectorId` of its connections
    QString name;
    std::optional<QString> summary;
    std::optional<QString> icon;
    AuthKind auth;
    QStringList requestedScopes;
    QList<Field> fields; // in display order

    // One entry of the catalog's "connectors", or nothing when it is no
    // object with a text "id". `orderedSchemaKeys` is the key order of each
    // connector's "config_schema" as it stands in the reply text
    // (schemaPropertyOrder).
    static std::optional<Connector> fromJSON(const vrax::JSONValue &json,
                                             const QHash<QString, QStringList> &orderedSchemaKeys);

    // The fields of a decoded "config_schema": first the names of
    // `orderedKeys` that the schema has (a name listed twice stays twice),
    // then its other names in plain string order.
    static QList<Field> fieldsFromSchema(const vrax::JSONObject &schema, const QStringList &orderedKeys);

    // The "config" object of a create or update made from the values typed
    // into the form, in field order: text trimmed of spaces and tabs (left
    // out when blank), numbers, whole numbers and flags. A value of the wrong
    // kind for its field fails with AppError (invalidInput, the field's id as
    // detail); values of no field are ignored.
    vrax::JSONObject configuration(const QHash<QString, FieldValue> &values) const;

    friend bool operator==(const Connector &, const Connector &) = default;
};

size_t qHash(const Connector::Field &field, size_t seed = 0);
size_t qHash(const Connector &connector, size_t seed = 0);

} // namespace velko
