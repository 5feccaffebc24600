#include "sdk/core/JSONReader.h"

#include "sdk/core/JSONObjectData_p.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace vrax {

namespace {

constexpr size_t kMaxDepth = 1024;
// Larger documents get a parser of their own, so a thread does not keep
// buffers of that size alive after reading one.
constexpr qsizetype kSharedParserLimit = 16 * 1024 * 1024;
constexpr qsizetype kCacheThreshold = 16 * 1024;

[[noreturn]] void corrupted(const QString &message)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted, {},
                        QStringLiteral("The given data was not valid JSON: ") + message);
}

inline QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// ---------------------------------------------------------------------------
// From simdjson's document

// Replies repeat the same member names (and short values such as kinds and
// roles) many times: converting each text once per document and sharing the
// result saves most of the allocations of a read.
class TextCache {
public:
    explicit TextCache(bool enabled)
    {
        if (enabled)
            m_slots = std::make_unique<Slot[]>(kSlots);
    }

    QString get(std::string_view s)
    {
        if (!m_slots || s.size() > kMaxLength)
            return text(s);
        uint32_t h = 2166136261u;
        for (char c : s)
            h = (h ^ uint8_t(c)) * 16777619u;
        Slot &slot = m_slots[h & (kSlots - 1)];
        if (slot.used && slot.bytes == s)
            return slot.text;
        slot.used = true;
        slot.bytes = s;
        slot.text = text(s);
        return slot.text;
    }

private:
    static constexpr size_t kMaxLength = 24;
    static constexpr size_t kSlots = 1024;
    struct Slot {
        bool used = false;
        std::string_view bytes; // points into the parser's string buffer
        QString text;
    };
    std::unique_ptr<Slot[]> m_slots;
};

JSONValue build(simdjson::dom::element e, TextCache &cache)
{
    using simdjson::dom::element_type;
    switch (e.type()) {
    case element_type::ARRAY: {
        const simdjson::dom::array a = e.get_array().value_unsafe();
        JSONValue::Array out;
        out.reserve(qsizetype(a.size()));
        for (simdjson::dom::element child : a)
            out.append(build(child, cache));
        return JSONValue(std::move(out));
    }
    case element_type::OBJECT: {
        const simdjson::dom::object o = e.get_object().value_unsafe();
        JSONObject out;
        JSONBuilder::ObjectData &d = JSONBuilder::objectData(out);
        d.entries.reserve(qsizetype(o.size()));
        for (simdjson::dom::key_value_pair member : o)
            d.set(cache.get(member.key), build(member.value, cache));
        return JSONValue(std::move(out));
    }
    case element_type::INT64: {
        const int64_t i = e.get_int64().value_unsafe();
        return JSONBuilder::number(double(i), true, i);
    }
    case element_type::UINT64:
        // Only values above the signed range are tagged unsigned.
        return JSONBuilder::unsignedNumber(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return JSONValue::fromDouble(e.get_double().value_unsafe());
    case element_type::STRING:
        return JSONValue(cache.get(e.get_string().value_unsafe()));
    case element_type::BOOL:
        return JSONValue(e.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
        return JSONValue();
    }
    corrupted(QStringLiteral("Unsupported JSON value"));
}

// ---------------------------------------------------------------------------
// A strict reader of our own, used only for documents simdjson refuses for a
// number it cannot hold (an integer beyond 64 bits, a number beyond a double's
// range). Such a number still reads, rounded to a double, so one odd member
// does not make a whole reply unreadable.

class FallbackReader {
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
            case '"': m_buffer.push_back('"'); break;
            case '\\': m_buffer.push_back('\\'); break;
            case '/': m_buffer.push_back('/'); break;
            case 'b': m_buffer.push_back('\b'); break;
            case 'f': m_buffer.push_back('\f'); break;
            case 'n': m_buffer.push_back('\n'); break;
            case 'r': m_buffer.push_back('\r'); break;
            case 't': m_buffer.push_back('\t'); break;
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
            if (r.ec == std::errc() && r.ptr == end)
                return JSONBuilder::number(double(i), true, i);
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

JSONValue readWith(simdjson::dom::parser &parser, const QByteArray &utf8)
{
    simdjson::dom::element root;
    const auto error = parser.parse(utf8.constData(), size_t(utf8.size())).get(root);
    if (error == simdjson::NUMBER_ERROR)
        return readWithFallback(utf8);
    if (error)
        corrupted(QString::fromUtf8(simdjson::error_message(error)));
    // The cache pays for itself only on larger documents.
    TextCache cache(utf8.size() >= kCacheThreshold);
    return build(root, cache);
}

} // namespace

JSONValue parseJSON(const QByteArray &utf8)
{
    if (utf8.size() > kSharedParserLimit) {
        simdjson::dom::parser parser;
        return readWith(parser, utf8);
    }
    thread_local simdjson::dom::parser parser;
    return readWith(parser, utf8);
}

} // namespace vrax
