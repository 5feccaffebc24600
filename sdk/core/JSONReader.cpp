#include "sdk/core/JSONReader.h"

#include "sdk/core/JSONObjectData_p.h"
#include "sdk/core/JSONTape_p.h"
#include "sdk/core/RecordTable.h"
#include "sdk/core/Utf8Text_p.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace vrax {

namespace {

constexpr size_t kMaxDepth = 1024;
// A thread's parser keeps buffers for documents up to this size between
// reads. It also reads larger ones up to kSharedParserLimit, so that a run of
// large replies does not pay for fresh buffers (and their first touch) every
// time, and gives those larger buffers back at its next read of a document
// within the kept size. Beyond that a document gets a parser of its own.
constexpr qsizetype kKeptParserLimit = 16 * 1024 * 1024;
constexpr qsizetype kSharedParserLimit = 64 * 1024 * 1024;

[[noreturn]] void corrupted(const QString &message)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted, {},
                        QStringLiteral("The given data was not valid JSON: ") + message);
}

// The parser has checked the document's UTF-8 (the fallback reader too,
// before reading), so its strings are decoded without checking them again.
inline QString text(std::string_view s)
{
    return textFromValidUtf8(QByteArrayView(s.data(), qsizetype(s.size())));
}

// ---------------------------------------------------------------------------
// From simdjson's document

JSONValue scalar(const JSONTape &tape, size_t i, JSONTextCache &cache)
{
    switch (tape.kind(i)) {
    case '[':
        return JSONValue(JSONValue::Array());
    case '{':
        return JSONValue(JSONObject());
    case 'l': {
        const int64_t n = tape.int64(i);
        if (n == 0 && tape.isNegativeZero(i))
            return JSONValue::fromDouble(-0.0);
        return JSONBuilder::number(double(n), true, n);
    }
    case 'u':
        // Only values above the signed range are tagged unsigned.
        return JSONBuilder::unsignedNumber(tape.uint64(i));
    case 'd':
        return JSONValue::fromDouble(tape.dbl(i));
    case '"':
        return JSONValue(cache.value(tape.string(i)));
    case 't':
        return JSONValue(true);
    case 'f':
        return JSONValue(false);
    case 'n':
        return JSONValue();
    }
    corrupted(QStringLiteral("Unsupported JSON value"));
}

// Builds the value at i into `out`, which is null: every value is made where
// it stays, never moved into its array or object.
void buildInto(const JSONTape &tape, size_t i, JSONTextCache &cache, JSONValue &out)
{
    switch (tape.kind(i)) {
    case '[': {
        JSONValue::Array &array = JSONBuilder::makeArray(out);
        array.reserve(qsizetype(tape.count(i)));
        const size_t end = tape.closing(i);
        for (size_t at = i + 1; at < end; at = tape.after(at))
            buildInto(tape, at, cache, array.emplaceBack());
        return;
    }
    case '{': {
        JSONBuilder::ObjectData &d = JSONBuilder::makeObject(out, qsizetype(tape.count(i)));
        const size_t end = tape.closing(i);
        // While the object is small and its names are ASCII, a repeated name
        // can only be the same bytes: found among the names so far without
        // making or comparing text. Past that, members go through the
        // object's own insertion.
        size_t names[JSONBuilder::ObjectData::kIndexThreshold];
        qsizetype count = 0;
        bool small = true;
        for (size_t at = i + 1; at < end;) {
            const std::string_view name = tape.string(at);
            const size_t value = at + 1;
            at = tape.after(value);
            if (small && (count == JSONBuilder::ObjectData::kIndexThreshold - 1 || !isASCIIName(name)))
                small = false;
            if (!small) {
                JSONValue v;
                buildInto(tape, value, cache, v);
                d.set(cache.name(name), std::move(v));
                continue;
            }
            qsizetype same = 0;
            while (same < count && tape.string(names[same]) != name)
                ++same;
            if (same < count) {
                // A later member of the same name replaces the earlier's value.
                JSONValue v;
                buildInto(tape, value, cache, v);
                d.entries[same].value = std::move(v);
                continue;
            }
            names[count++] = value - 1;
            JSONObject::Entry &entry = d.emplaceBack();
            entry.key = cache.name(name);
            buildInto(tape, value, cache, entry.value);
        }
        return;
    }
    default:
        out = scalar(tape, i, cache);
        return;
    }
}

JSONValue build(const JSONTape &tape, size_t i, JSONTextCache &cache)
{
    JSONValue out;
    buildInto(tape, i, cache, out);
    return out;
}

// ---------------------------------------------------------------------------
// A strict reader of our own, used only for documents simdjson refuses for a
// number it cannot hold (an integer beyond 64 bits, a number beyond a double's
// range). Such a number still reads, rounded to a double, so one odd member
// does not make a whole reply unreadable.

class FallbackReader
{
public:
    FallbackReader(const char *data, size_t size) : m_p(data), m_end(data + size), m_begin(data) {}

    JSONValue readDocument()
    {
        skipSpace();
        JSONValue v = readValue(0);
        skipSpace();
        if (m_p != m_end)
            fail("Unexpected text after the JSON value");
        return v;
    }

private:
    [[noreturn]] void fail(const char *what)
    {
        corrupted(QStringLiteral("%1 at offset %2").arg(QLatin1StringView(what)).arg(m_p - m_begin));
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    JSONValue readValue(size_t depth)
    {
        if (m_p == m_end)
            fail("Unexpected end of input");
        switch (*m_p) {
        case 'n':
            if (literal("null"))
                return JSONValue();
            break;
        case 't':
            if (literal("true"))
                return JSONValue(true);
            break;
        case 'f':
            if (literal("false"))
                return JSONValue(false);
            break;
        case '"':
            return JSONValue(readString());
        case '[':
            return readArray(depth + 1);
        case '{':
            return readObject(depth + 1);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return readNumber();
        }
        fail("Unexpected character");
    }

    JSONValue readArray(size_t depth)
    {
        if (depth > kMaxDepth)
            fail("Too deeply nested");
        ++m_p; // [
        JSONValue::Array out;
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return JSONValue(std::move(out));
        }
        for (;;) {
            skipSpace();
            out.append(readValue(depth));
            skipSpace();
            if (m_p == m_end)
                fail("Unexpected end of input in an array");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return JSONValue(std::move(out));
            }
            fail("Expected ',' or ']'");
        }
    }

    JSONValue readObject(size_t depth)
    {
        if (depth > kMaxDepth)
            fail("Too deeply nested");
        ++m_p; // {
        JSONObject out;
        JSONBuilder::ObjectData &d = JSONBuilder::objectData(out);
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return JSONValue(std::move(out));
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                fail("Expected a member name");
            QString key = readString();
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                fail("Expected ':'");
            ++m_p;
            skipSpace();
            JSONValue value = readValue(depth);
            d.set(std::move(key), std::move(value));
            skipSpace();
            if (m_p == m_end)
                fail("Unexpected end of input in an object");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                return JSONValue(std::move(out));
            }
            fail("Expected ',' or '}'");
        }
    }

    unsigned hex4()
    {
        if (m_end - m_p < 4)
            fail("Incomplete \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                fail("Invalid \\u escape");
        }
        return v;
    }

    static void appendUtf8(std::string &out, char32_t c)
    {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }

    // The input was checked to be valid UTF-8 as a whole beforehand.
    QString readString()
    {
        ++m_p; // "
        m_buffer.clear();
        for (;;) {
            if (m_p == m_end)
                fail("Unterminated string");
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return text(m_buffer);
            }
            if (c < 0x20)
                fail("Control character in a string");
            if (c != '\\') {
                m_buffer.push_back(char(c));
                ++m_p;
                continue;
            }
            ++m_p;
            if (m_p == m_end)
                fail("Unterminated string");
            switch (*m_p++) {
            case '"':
                m_buffer.push_back('"');
                break;
            case '\\':
                m_buffer.push_back('\\');
                break;
            case '/':
                m_buffer.push_back('/');
                break;
            case 'b':
                m_buffer.push_back('\b');
                break;
            case 'f':
                m_buffer.push_back('\f');
                break;
            case 'n':
                m_buffer.push_back('\n');
                break;
            case 'r':
                m_buffer.push_back('\r');
                break;
            case 't':
                m_buffer.push_back('\t');
                break;
            case 'u': {
                char32_t u = hex4();
                if (u >= 0xDC00 && u <= 0xDFFF)
                    fail("Lone low surrogate");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        fail("Lone high surrogate");
                    m_p += 2;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("Lone high surrogate");
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(m_buffer, u);
                break;
            }
            default:
                fail("Invalid escape");
            }
        }
    }

    JSONValue readNumber()
    {
        const char *start = m_p;
        auto digits = [this] {
            const char *from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        if (*m_p == '-')
            ++m_p;
        const char *intStart = m_p;
        const auto intDigits = digits();
        if (intDigits == 0)
            fail("Invalid number");
        if (intDigits > 1 && *intStart == '0')
            fail("Invalid number: leading zero");
        bool whole = true;
        if (m_p != m_end && *m_p == '.') {
            whole = false;
            ++m_p;
            if (digits() == 0)
                fail("Invalid number");
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            whole = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                fail("Invalid number");
        }
        const char *end = m_p;
        if (whole) {
            int64_t i = 0;
            const auto r = std::from_chars(start, end, i);
            if (r.ec == std::errc() && r.ptr == end) {
                if (i == 0 && *start == '-')
                    return JSONValue::fromDouble(-0.0);
                return JSONBuilder::number(double(i), true, i);
            }
            uint64_t u = 0;
            const auto ru = std::from_chars(start, end, u);
            if (ru.ec == std::errc() && ru.ptr == end)
                return JSONBuilder::unsignedNumber(u);
        }
        double d = 0;
        const auto r = std::from_chars(start, end, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Rounded as a double rounds: past the largest double to an
            // infinity, below the smallest to zero, the sign kept.
            const bool negative = *start == '-';
            if (overflows(start, end))
                d = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            else
                d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != end) {
            fail("Invalid number");
        }
        return whole ? JSONBuilder::number(d, false, 0) : JSONValue::fromDouble(d);
    }

    // Whether a valid number text that does not fit a double is too large
    // (rather than too small): its first significant digit's decimal position.
    static bool overflows(const char *p, const char *end)
    {
        // Value = 0.d1d2... x 10^(position + exponent), d1 the first nonzero digit.
        if (*p == '-')
            ++p;
        long long position = 0;
        bool significant = false;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            if (significant || *p != '0') {
                significant = true;
                ++position;
            }
        }
        if (!significant && p != end && *p == '.') {
            for (++p; p != end && *p == '0'; ++p)
                --position;
            significant = p != end && *p >= '1' && *p <= '9';
        }
        if (!significant)
            return false;
        while (p != end && *p != 'e' && *p != 'E')
            ++p;
        long long exponent = 0;
        if (p != end) {
            ++p;
            bool negative = false;
            if (*p == '+' || *p == '-')
                negative = *p++ == '-';
            for (; p != end; ++p)
                exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1LL << 40);
            if (negative)
                exponent = -exponent;
        }
        return position + exponent > 0;
    }

    const char *m_p;
    const char *m_end;
    const char *m_begin;
    std::string m_buffer;
};

JSONValue readWithFallback(const QByteArray &utf8)
{
    if (!simdjson::validate_utf8(utf8.constData(), size_t(utf8.size())))
        corrupted(QString::fromUtf8(simdjson::error_message(simdjson::UTF8_ERROR)));
    return FallbackReader(utf8.constData(), size_t(utf8.size())).readDocument();
}

// A parser per thread, reused: its buffers grow to the largest document read
// (see kKeptParserLimit for how long larger ones stay). Reading can reenter
// (a hand-written decoder that parses a string it was given), so a parser in
// use is never shared; nor is one kept for huge documents.
class ParserLease
{
public:
    explicit ParserLease(qsizetype size)
    {
        if (size <= kSharedParserLimit && !t_busy) {
            thread_local simdjson::dom::parser shared;
            if (size <= kKeptParserLimit && shared.capacity() > size_t(kKeptParserLimit))
                shared = simdjson::dom::parser(); // buffers grow again as needed
            m_parser = &shared;
            t_busy = true;
        } else {
            m_own = std::make_unique<simdjson::dom::parser>();
            m_parser = m_own.get();
        }
    }
    ~ParserLease()
    {
        if (!m_own)
            t_busy = false;
    }
    ParserLease(const ParserLease &) = delete;
    ParserLease &operator=(const ParserLease &) = delete;
    simdjson::dom::parser &parser() { return *m_parser; }

private:
    static thread_local bool t_busy;
    simdjson::dom::parser *m_parser = nullptr;
    std::unique_ptr<simdjson::dom::parser> m_own;
};

thread_local bool ParserLease::t_busy = false;

// Parses into the parser's tape; false when simdjson cannot hold one of the
// numbers, so the document must be read by the fallback reader.
bool parseToTape(simdjson::dom::parser &parser, const QByteArray &utf8)
{
    // The parser reads a little past the end of the bytes: a buffer with
    // that much room after them is read where it is (as simdjson does for a
    // std::string), any other is copied first.
    const bool padded = utf8.capacity() - utf8.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    const auto error = parser.parse(utf8.constData(), size_t(utf8.size()), !padded).get(root);
    if (error == simdjson::NUMBER_ERROR)
        return false;
    if (error)
        corrupted(QString::fromUtf8(simdjson::error_message(error)));
    return true;
}

JSONTape tapeOf(simdjson::dom::parser &parser, const QByteArray &utf8)
{
    return JSONTape(parser.doc.tape.get(), parser.doc.string_buf.get(), utf8,
                    parser.implementation->structural_indexes.get(), parser.implementation->n_structural_indexes);
}

} // namespace

// A text of at most kMaxLength bytes as three words that hold all of its
// bytes: the first eight, the eight after those, and the last eight (which
// overlap the others in shorter texts); a text under eight bytes fills the
// first word alone. With the length they name the text, so a slot is found
// and compared without a loop over its bytes.
struct JSONTextCacheKey
{
    uint64_t words[3] = {};
    uint64_t length = ~uint64_t(0); // none

    static JSONTextCacheKey of(std::string_view s) noexcept
    {
        JSONTextCacheKey key;
        const char *p = s.data();
        const size_t n = s.size();
        key.length = n;
        if (n >= 8) {
            std::memcpy(&key.words[0], p, 8);
            std::memcpy(&key.words[2], p + n - 8, 8);
            if (n > 16)
                std::memcpy(&key.words[1], p + 8, 8);
        } else if (n >= 4) {
            uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            key.words[0] = first | (uint64_t(last) << 32);
        } else {
            for (size_t i = 0; i < n; ++i)
                key.words[0] |= uint64_t(uint8_t(p[i])) << (8 * i);
        }
        return key;
    }
    size_t hash() const noexcept
    {
        uint64_t h = (words[0] * 0x9E3779B97F4A7C15ull) ^ (words[1] * 0xC2B2AE3D27D4EB4Full)
                     ^ (words[2] * 0x165667B19E3779F9ull) ^ length;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 32));
    }
    bool operator==(const JSONTextCacheKey &other) const noexcept
    {
        return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) | (words[2] ^ other.words[2])
                | (length ^ other.length))
               == 0;
    }
};

struct JSONTextCache::Slot
{
    JSONTextCacheKey key;
    QString text;
};

JSONTextCache::JSONTextCache() : m_slots(new Slot[kSlots]) {}

JSONTextCache::~JSONTextCache()
{
    delete[] m_slots;
}

JSONTextCache &JSONTextCache::local()
{
    thread_local JSONTextCache cache;
    return cache;
}

QString JSONTextCache::convert(std::string_view s)
{
    return text(s);
}

QString JSONTextCache::cached(std::string_view s)
{
    static_assert(kMaxLength <= 24, "three words hold a cached text");
    const JSONTextCacheKey key = JSONTextCacheKey::of(s);
    Slot &slot = m_slots[key.hash() & (kSlots - 1)];
    if (slot.key == key)
        return slot.text;
    slot.text = convert(s);
    slot.key = key;
    return slot.text;
}

JSONValue jsonValueOf(const JSONElement &element)
{
    return build(element.tape(), element.index(), element.strings());
}

JSONValue scalarOf(const JSONElement &element)
{
    return scalar(element.tape(), element.index(), element.strings());
}

JSONValue parseJSON(const QByteArray &utf8)
{
    ParserLease lease(utf8.size());
    if (!parseToTape(lease.parser(), utf8))
        return readWithFallback(utf8);
    const JSONTape tape = tapeOf(lease.parser(), utf8);
    return build(tape, 1, JSONTextCache::local());
}

namespace codec {

void decodeDocument(const QByteArray &utf8, void *out, void (*fromElement)(const JSONElement &json, void *out),
                    void (*fromTree)(const JSONValue &json, void *out), bool nullIsAbsent)
{
    ParserLease lease(utf8.size());
    if (!parseToTape(lease.parser(), utf8)) {
        const JSONValue tree = readWithFallback(utf8);
        if (!(nullIsAbsent && tree.isNull()))
            fromTree(tree, out);
        return;
    }
    const JSONTape tape = tapeOf(lease.parser(), utf8);
    const JSONElement root(tape, 1, JSONTextCache::local());
    if (!(nullIsAbsent && root.isNull()))
        fromElement(root, out);
}

} // namespace codec

} // namespace vrax
