#pragma once

// One field of a company template's input form, read from the small part of
// the template's JSON Schema ("inputs_schema") that the form can show and
// check. What the form cannot fill becomes an `unsupported` input, left to
// the template's default: never checked, never sent.
//
//   const QList<TemplateInput> inputs = TemplateInput::parseGroup(schema);
//
// Inputs inside a group are addressed by path: the group's path, "." and the
// key ("delivery.channel"). Plain values and pure functions; any thread.

#include "sdk/core/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace velko {

struct TemplateInput
{
    struct Text
    {
        std::optional<qint64> minLength;
        std::optional<qint64> maxLength;
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Number
    {
        std::optional<double> minimum;
        std::optional<double> exclusiveMinimum;
        std::optional<double> maximum;
        friend bool operator==(const Number &, const Number &) = default;
    };
    struct Choice
    {
        QStringList options; // at least one; compared exactly
        friend bool operator==(const Choice &, const Choice &) = default;
    };
    // What the items of a list input are.
    struct UnsupportedItem
    {
        QString reason;
        friend bool operator==(const UnsupportedItem &, const UnsupportedItem &) = default;
    };
    struct TextItem
    {
        friend bool operator==(const TextItem &, const TextItem &) = default;
    };
    struct URIItem
    {
        friend bool operator==(const URIItem &, const URIItem &) = default;
    };
    using Item = std::variant<UnsupportedItem, TextItem, URIItem>;
    struct List
    {
        Item item;
        std::optional<qint64> minItems;
        std::optional<qint64> maxItems;
        friend bool operator==(const List &, const List &) = default;
    };
    struct Group
    {
        QList<TemplateInput> inputs; // at least one
        // Defined after TemplateInput: clang refuses to default it while TemplateInput is incomplete.
        friend bool operator==(const Group &, const Group &);
    };
    struct Unsupported
    {
        QString reason; // the schema's type, the items' format or type, "no type", "object" or "unknown"
        friend bool operator==(const Unsupported &, const Unsupported &) = default;
    };
    using Kind = std::variant<Text, Number, Choice, List, Group, Unsupported>;

    QString key;
    std::optional<QString> detail;
    bool isRequired = false;
    std::optional<vrax::JSONValue> defaultValue;
    Kind kind;

    // The inputs of an object schema's "properties": the required ones first,
    // in the order of "required", then the rest by key (code point order).
    static QList<TemplateInput> parseGroup(const vrax::JSONObject &schema);
    static TemplateInput parse(const QString &key, const vrax::JSONObject &property, bool isRequired);
    static std::optional<vrax::JSONValue> parseDefault(const vrax::JSONObject &property);

    struct FieldLabel
    {
        QString title;
        std::optional<QString> help;
        friend bool operator==(const FieldLabel &, const FieldLabel &) = default;
    };
    // The title (with " *" when required) and help of the input at `path`.
    FieldLabel fieldLabel(const QString &path) const;

    friend bool operator==(const TemplateInput &, const TemplateInput &) = default;
};

inline bool operator==(const TemplateInput::Group &, const TemplateInput::Group &) = default;

// The reply of creating a company from a template.
struct CompanyCreation
{
    QString tenantId; // never empty
    std::optional<QString> proposalId;
    QStringList proposalErrors; // why the template's changes could not be prepared; no empty texts

    // None for bytes that are not JSON, not an object, or without a "tenant_id".
    static std::optional<CompanyCreation> parse(const QByteArray &body);

    friend bool operator==(const CompanyCreation &, const CompanyCreation &) = default;
};

} // namespace velko
