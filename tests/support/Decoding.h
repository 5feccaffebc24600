#pragma once

// Reading JSON and records from literal text in tests.

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/RecordCodec.h"

#include <optional>

namespace velkotest {

inline vrax::JSONValue json(const QByteArray &text)
{
    return vrax::parseJSON(text);
}

// The record the text decodes to, or nothing when decoding refuses it.
template <class T>
std::optional<T> decodeOrNone(const QByteArray &text)
{
    try {
        return vrax::decodeValue<T>(text);
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
}

template <class T>
bool decodes(const QByteArray &text)
{
    return decodeOrNone<T>(text).has_value();
}

} // namespace velkotest
