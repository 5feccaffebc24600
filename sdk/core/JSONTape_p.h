#pragma once

// A parsed JSON document as simdjson's DOM parser leaves it: one array of
// 64-bit words (the "tape") plus a buffer of unescaped strings. Reading the
// tape directly lets the value builder and the record decoder share one walk
// without including simdjson.h. Internal to the JSON reader and the record
// codec; not for other use.
//
// Word layout: the top byte is the kind, the low 56 bits the payload.
//   '{' '['  low 32 bits: index one past the matching close
//   '"'      offset into the string buffer: 4-byte length, the bytes, NUL
//   'l' 'u' 'd'  the value is the next word (int64, uint64, double bits)
//   't' 'f' 'n'  no payload
// Index 0 holds the root marker; the document's value starts at index 1.

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vrax {

class JSONValue;

class JSONTape
{
public:
    JSONTape(const uint64_t *words, const uint8_t *strings, QByteArrayView source, const uint32_t *structurals,
             uint32_t structuralCount) noexcept
        : m_words(words), m_strings(strings), m_source(source), m_structurals(structurals),
          m_structuralCount(structuralCount)
    {
    }

    char kind(size_t i) const noexcept { return char(m_words[i] >> 56); }
    // One past the element at i.
    size_t after(size_t i) const noexcept
    {
        switch (kind(i)) {
        case '{':
        case '[':
            return size_t(uint32_t(m_words[i]));
        case 'l':
        case 'u':
        case 'd':
            return i + 2;
        default:
            return i + 1;
        }
    }
    // Members of an object or elements of an array (a lower bound when huge).
    uint32_t count(size_t i) const noexcept { return uint32_t((m_words[i] >> 32) & 0xFFFFFF); }
    // The end of a container: the index of its closing word.
    size_t closing(size_t i) const noexcept { return size_t(uint32_t(m_words[i])) - 1; }

    std::string_view string(size_t i) const noexcept
    {
        const uint8_t *p = m_strings + (m_words[i] & 0x00FFFFFFFFFFFFFFull);
        uint32_t length;
        std::memcpy(&length, p, sizeof length);
        return std::string_view(reinterpret_cast<const char *>(p + sizeof length), length);
    }
    int64_t int64(size_t i) const noexcept
    {
        int64_t v;
        std::memcpy(&v, &m_words[i + 1], sizeof v);
        return v;
    }
    uint64_t uint64(size_t i) const noexcept { return m_words[i + 1]; }
    double dbl(size_t i) const noexcept
    {
        double v;
        std::memcpy(&v, &m_words[i + 1], sizeof v);
        return v;
    }

    // simdjson reads the text "-0" as the integer 0; the sign is recovered
    // from the source for the integers that are zero.
    bool isNegativeZero(size_t i) const
    {
        if (!m_zerosKnown)
            findNegativeZeros();
        return !m_negativeZeros.empty() && std::binary_search(m_negativeZeros.begin(), m_negativeZeros.end(), i);
    }

private:
    void findNegativeZeros() const
    {
        m_zerosKnown = true;
        const char *src = m_source.data();
        const size_t size = size_t(m_source.size());
        // The number -0 is the text "-0" followed by none of the characters
        // that would continue a number ("2026-01-05" and "-0.5" are not it).
        // Most documents hold no such text at all, in strings or out of
        // them: those need no walk over their values.
        bool any = false;
        for (const char *p = src, *end = src + size; !any && p + 1 < end; ++p) {
            p = static_cast<const char *>(std::memchr(p, '-', size_t(end - p - 1)));
            if (!p)
                break;
            const char next = p + 2 < end ? p[2] : ' ';
            any = p[1] == '0' && !(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E';
        }
        if (!any)
            return;
        size_t word = 1;
        for (uint32_t s = 0; s < m_structuralCount; ++s) {
            const uint32_t at = m_structurals[s];
            if (at >= size)
                break;
            const char c = src[at];
            if (c == ',' || c == ':')
                continue;
            if (c == '-' && kind(word) == 'l' && int64(word) == 0)
                m_negativeZeros.push_back(word);
            const char k = kind(word);
            word += (k == 'l' || k == 'u' || k == 'd') ? 2 : 1;
        }
    }

    const uint64_t *m_words;
    const uint8_t *m_strings;
    QByteArrayView m_source;
    const uint32_t *m_structurals;
    uint32_t m_structuralCount;
    mutable bool m_zerosKnown = false;
    mutable std::vector<size_t> m_negativeZeros;
};

// Replies repeat the same member names (and short values such as kinds,
// roles and statuses) many times, from one reply to the next: converting each
// such text once and sharing the result saves most of the allocations of a
// read. One cache per thread, kept between documents.
class JSONTextCache
{
public:
    static JSONTextCache &local();

    // A member name: nearly every one repeats.
    QString name(std::string_view s)
    {
        if (s.size() > kMaxLength)
            return convert(s);
        return cached(s);
    }
    // A string value: only short ones are likely to repeat. Ids, times and
    // prose are made afresh, so that each does not evict a text that does
    // repeat (and free it) on its way through.
    QString value(std::string_view s)
    {
        if (s.size() > kMaxValueLength)
            return convert(s);
        return cached(s);
    }

    // UTF-8 bytes (checked valid by the parser) as text.
    static QString convert(std::string_view s);

private:
    JSONTextCache();
    ~JSONTextCache();
    JSONTextCache(const JSONTextCache &) = delete;
    JSONTextCache &operator=(const JSONTextCache &) = delete;

    QString cached(std::string_view s);
    static constexpr size_t kMaxLength = 23;
    static constexpr size_t kMaxValueLength = 12;
    static constexpr size_t kSlots = 2048;
    struct Slot;
    Slot *m_slots;
};

// A value inside a parsed document: where record decoding reads from when
// it does not go through JSONValue.
class JSONElement
{
public:
    JSONElement(const JSONTape &tape, size_t index, JSONTextCache &strings) noexcept
        : m_tape(&tape), m_index(index), m_strings(&strings)
    {
    }
    const JSONTape &tape() const noexcept { return *m_tape; }
    size_t index() const noexcept { return m_index; }
    char kind() const noexcept { return m_tape->kind(m_index); }
    bool isNull() const noexcept { return kind() == 'n'; }
    JSONElement at(size_t index) const noexcept { return JSONElement(*m_tape, index, *m_strings); }
    // A string value's text, and a member name's.
    QString text() const { return m_strings->value(m_tape->string(m_index)); }
    QString name() const { return m_strings->name(m_tape->string(m_index)); }
    JSONTextCache &strings() const noexcept { return *m_strings; }

private:
    const JSONTape *m_tape;
    size_t m_index;
    JSONTextCache *m_strings;
};

// The value as a tree (JSONReader.cpp).
JSONValue jsonValueOf(const JSONElement &element);
// A scalar's value; an array or an object gives an empty one of its kind.
JSONValue scalarOf(const JSONElement &element);

} // namespace vrax
