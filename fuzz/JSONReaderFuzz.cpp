// Any bytes must read as JSON or fail with a decoding error; the fast reader
// and the strict fallback (taken when a document holds a number beyond 64
// bits) must agree; whatever reads writes back and reads again as the same
// value. Bytes that need no escape, read as a string and as a member name,
// give the text Qt's own decoder makes of them.
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

std::optional<vrax::JSONValue> read(const QByteArray &json)
{
    try {
        return vrax::parseJSON(json);
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
}

// Equal as values and, where a double could not tell them apart, as text.
bool same(const vrax::JSONValue &a, const vrax::JSONValue &b)
{
    try {
        return vrax::writeJSON(a) == vrax::writeJSON(b);
    } catch (const vrax::EncodingError &) {
        return a == b; // an infinity, which cannot be written: compare as values
    }
}

// The bytes as Qt decodes them, a leading U+FEFF kept.
QString qtText(const QByteArray &utf8)
{
    return QString::fromUtf8("x" + utf8).mid(1);
}

void checkText(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == '"' || c == '\\' || uchar(c) < 0x20)
            return;
    }
    const auto value = read("\"" + bytes + "\"");
    const auto object = read("{\"" + bytes + "\":0}");
    if (value.has_value() != object.has_value())
        std::abort();
    if (!value)
        return; // not UTF-8
    const QString expected = qtText(bytes);
    if (value->asString() != expected || object->asObject().begin()->key != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    checkText(text);
    if (text.trimmed().isEmpty())
        return 0; // "[ ]" is an empty list, "[ ,x]" malformed
    const auto direct = read("[" + text + "]");
    const auto fallback = read("[" + text + ",123456789012345678901234567890]");
    if (direct.has_value() != fallback.has_value())
        std::abort();
    if (!direct)
        return 0;
    const vrax::JSONValue a = direct->asArray().first();
    const vrax::JSONValue b = fallback->asArray().first();
    if (!same(a, b))
        std::abort();
    try {
        const auto again = read(vrax::writeJSON(a));
        if (!again || !same(*again, a))
            std::abort();
    } catch (const vrax::EncodingError &) {
        // a number beyond a double's range: read, never written
    }
    return 0;
}
