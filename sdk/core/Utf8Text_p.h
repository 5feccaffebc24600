#pragma once

// Internal to the JSON reader and the event-stream parser: their text comes
// as UTF-8 bytes and nearly all of it is ASCII.

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <string_view>

namespace vrax {

// The text of UTF-8 bytes, as QString::fromUtf8 makes it: short ASCII is
// widened straight into a string of the right size; anything else goes
// through Qt's decoder (invalid sequences become U+FFFD, a leading byte-order mark is
// dropped).
QString textFromUtf8(QByteArrayView bytes);

// The text of bytes already checked to be valid UTF-8 (a parsed JSON
// document's strings), decoded without checking them again. Every character
// is kept, a U+FEFF at the start too. Bytes that are not valid UTF-8 after
// all give unspecified characters, never a read or write out of bounds.
QString textFromValidUtf8(QByteArrayView bytes);

// Whether the bytes are all ASCII (a member name that needs no decoding).
inline bool isASCIIName(std::string_view name) noexcept
{
    for (const char c : name)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

} // namespace vrax
