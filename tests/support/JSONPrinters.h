// Lets GoogleTest print a JSONValue in failure messages as its JSON text (a
// number that JSON cannot hold as nan or inf), not as a dump of bytes.
#pragma once

#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <ostream>

namespace vrax {

inline void PrintTo(const JSONValue &value, std::ostream *out)
{
    QByteArray text;
    switch (value.kind()) {
    case JSONValue::Kind::Null:
        text = "null";
        break;
    case JSONValue::Kind::Bool:
        text = *value.boolValue() ? "true" : "false";
        break;
    case JSONValue::Kind::Number:
        if (const auto exact = value.exactInteger())
            text = QByteArray::number(*exact);
        else if (!JSONWriter::appendDouble(text, value.asDouble()))
            text = QByteArray::number(value.asDouble());
        break;
    case JSONValue::Kind::String:
        JSONWriter::appendString(text, value.asString());
        break;
    case JSONValue::Kind::Array: {
        *out << '[';
        const char *separator = "";
        for (const JSONValue &element : value.asArray()) {
            *out << separator;
            PrintTo(element, out);
            separator = ",";
        }
        *out << ']';
        return;
    }
    case JSONValue::Kind::Object: {
        *out << '{';
        const char *separator = "";
        for (const auto &member : value.asObject()) {
            QByteArray key;
            JSONWriter::appendString(key, member.key);
            *out << separator << key.constData() << ':';
            PrintTo(member.value, out);
            separator = ",";
        }
        *out << '}';
        return;
    }
    }
    *out << text.constData();
}

} // namespace vrax
