#pragma once

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

// One argument of a tool call, prepared for display.
struct ArgumentField
{
    QString key;               // the argument's name as sent
    QString label;             // its localised label
    QString value;             // the value as text
    bool isStructured = false; // `value` is JSON text, shown as code

    static ArgumentField make(const QString &key, const vrax::JSONValue &value);
    // The localised label of an argument key; a key without a label of its
    // own reads as its humanised identifier.
    static QString labelForKey(const QString &key);

    friend bool operator==(const ArgumentField &, const ArgumentField &) = default;
};

size_t qHash(const ArgumentField &field, size_t seed = 0) noexcept;

// A tool call that waits for the person's approval.
struct PendingToolCall
{
    QString id;
    QString name;
    QString arguments;                     // compact JSON of the arguments, keys sorted; empty without arguments
    QList<ArgumentField> fields;           // by ascending key
    std::optional<QList<QString>> options; // decision options offered, as wire values
    std::optional<QString> kind;

    // None unless the value is an object with a string "id" and "name".
    static std::optional<PendingToolCall> fromJSON(const vrax::JSONValue &json);
    // Compact JSON text of an argument object (keys sorted, "/" as it is);
    // empty for an object without keys or one that cannot be written.
    static QString argumentsText(const vrax::JSONObject &arguments);

    friend bool operator==(const PendingToolCall &, const PendingToolCall &) = default;
};

size_t qHash(const PendingToolCall &call, size_t seed = 0) noexcept;

} // namespace velko
