#include "sdk/core/SSEParser.h"

#include "sdk/core/Utf8Text_p.h"

#include <QtCore/QChar>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vrax {

namespace {

// The first `c` in [p, end), or null. Lines, field names and the gaps
// between a JSON event's quotes are short: the first blocks are searched
// inline, which costs less than setting up a library search; what is left
// of a long line goes to memchr.
inline const char *sseFindByte(const char *p, const char *end, char c)
{
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (int block = 0; block < 4 && end - p >= 16; ++block, p += 16) {
        const int hits =
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), needle));
        if (hits)
            return p + __builtin_ctz(unsigned(hits));
    }
    if (end - p < 16) {
        if (end - p >= 8) {
            // Two words that may overlap: the first hit in each is exact.
            const auto inWord = [c](const char *at) {
                quint64 word;
                std::memcpy(&word, at, 8);
                const quint64 x = word ^ (0x0101010101010101ULL * uchar(c));
                return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
            };
            if (const quint64 hits = inWord(p))
                return p + __builtin_ctzll(hits) / 8;
            if (const quint64 hits = inWord(end - 8))
                return end - 8 + __builtin_ctzll(hits) / 8;
            return nullptr;
        }
        for (; p < end; ++p) {
            if (*p == c)
                return p;
        }
        return nullptr;
    }
#endif
    return p == end ? nullptr : static_cast<const char *>(std::memchr(p, c, size_t(end - p)));
}

// Whether n bytes at a and b are the same. Names and keys are short: up to
// sixteen bytes are compared as two words that may overlap, without a call.
inline bool sseSameBytes(const char *a, const char *b, qsizetype n)
{
    if (n >= 8 && n <= 16) {
        quint64 a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
        quint32 a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return n <= 0 || std::memcmp(a, b, size_t(n)) == 0;
}

const QString kDone = QStringLiteral("[DONE]");
const QString kMessage = QStringLiteral("message");

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Whether the bytes are the literal's (a field name, "[DONE]"): compared
// inline, as every line asks.
template <qsizetype N>
bool isLiteral(QByteArrayView bytes, const char (&literal)[N])
{
    return bytes.size() == N - 1 && std::memcmp(bytes.data(), literal, N - 1) == 0;
}

ServerEvent jsonEvent(QString text)
{
    ServerEvent event;
    event.id = peekJSONString(text, u"event_id");
    event.event = peekJSONString(text, u"type").value_or(kMessage);
    event.data = std::move(text);
    return event;
}

} // namespace

QString decodeSSELine(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a leading byte-order mark; the line must keep it.
    if (bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF')
        return QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3));
    return textFromUtf8(bytes);
}

namespace {

char16_t unit(QChar c)
{
    return c.unicode();
}
char16_t unit(char c)
{
    return char16_t(uchar(c));
}

template <class Text>
std::optional<qint64> strictInt64(Text text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (unit(text[i]) == u'+' || unit(text[i]) == u'-')) {
        negative = unit(text[i]) == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = unit(text[i]);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

std::optional<qint64> parseStrictInt64(QStringView text)
{
    return strictInt64(text);
}

std::optional<qint64> parseStrictInt64(QByteArrayView text)
{
    return strictInt64(text);
}

std::optional<QString> peekJSONString(QStringView text, QStringView key)
{
    // Only ASCII characters delimit here, so working on UTF-16 code units
    // gives the same result as working on the UTF-8 bytes.
    // The first "key" in quotes, found without building the quoted text.
    qsizetype i = 0;
    for (;;) {
        i = text.indexOf(key, i);
        if (i < 0)
            return std::nullopt;
        const qsizetype after = i + key.size();
        if (i > 0 && text[i - 1] == u'"' && after < text.size() && text[after] == u'"') {
            i = after + 1;
            break;
        }
        ++i;
    }
    while (i < text.size() && (text[i] == u':' || text[i] == u' '))
        ++i;
    if (i >= text.size() || text[i] != u'"')
        return std::nullopt;
    const qsizetype begin = ++i;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if (c == u'"')
            break;
        ++i;
    }
    const qsizetype end = qMin(i, text.size());
    if (end == begin)
        return std::nullopt;
    return text.sliced(begin, end - begin).toString();
}

std::optional<QByteArrayView> peekJSONString(QByteArrayView text, QByteArrayView key)
{
    // The same steps as on text: every delimiter is ASCII, and an ASCII byte
    // is always a character of its own in UTF-8. The first key in quotes is
    // the first quote followed by the key and a quote; in an event's JSON the
    // key asked for is nearly always the first member, so this is found
    // without setting up a general search.
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const qsizetype keySize = key.size();
    // A large text whose first few names are others goes on with a general
    // search, which skips ahead rather than stopping at every quote.
    constexpr int kQuotesTried = 8;
    const char *p = begin;
    qsizetype i = -1;
    for (int tried = 0; tried < kQuotesTried; ++tried) {
        const char *found = sseFindByte(p, end, '"');
        if (!found)
            return std::nullopt;
        const char *quote = found;
        if (end - quote >= keySize + 2 && quote[keySize + 1] == '"' && sseSameBytes(quote + 1, key.data(), keySize)) {
            i = quote + keySize + 2 - begin;
            break;
        }
        p = quote + 1;
    }
    for (qsizetype from = p - begin; i < 0;) {
        const qsizetype at = text.indexOf(key, from);
        if (at < 0)
            return std::nullopt;
        const qsizetype after = at + keySize;
        if (at > 0 && text[at - 1] == '"' && after < text.size() && text[after] == '"')
            i = after + 1;
        from = at + 1;
    }
    while (i < text.size() && (text[i] == ':' || text[i] == ' '))
        ++i;
    if (i >= text.size() || text[i] != '"')
        return std::nullopt;
    const qsizetype valueBegin = ++i;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '"')
            break;
        ++i;
    }
    const qsizetype valueEnd = qMin(i, text.size());
    if (valueEnd == valueBegin)
        return std::nullopt;
    return text.sliced(valueBegin, valueEnd - valueBegin);
}

namespace {

// Event names are few and come with nearly every event. Each distinct name
// is made once per process and kept for good, and events carry it without a
// reference count, as they carry a string literal: handing a name to an event
// and dropping it again costs no atomic operation. The table is bounded; once
// it is full (a stream of ever new names), names are ordinary strings.
constexpr int kSSEKeptNameCount = 64;
constexpr qsizetype kSSEKeptNameBytes = 48;

struct SSEKeptName
{
    char bytes[kSSEKeptNameBytes];
    qsizetype byteCount;
    // UTF-8 never takes fewer bytes than UTF-16 units: the text fits.
    char16_t text[kSSEKeptNameBytes + 1];
    qsizetype textSize;
};

std::mutex sseKeptNamesLock;
SSEKeptName sseKeptNames[kSSEKeptNameCount];
int sseKeptNameCount = 0;

QString sseKeptName(QByteArrayView bytes)
{
    if (bytes.size() > kSSEKeptNameBytes)
        return decodeSSELine(bytes);
    std::lock_guard lock(sseKeptNamesLock);
    for (int i = 0; i < sseKeptNameCount; ++i) {
        const SSEKeptName &kept = sseKeptNames[i];
        if (kept.byteCount == bytes.size() && std::memcmp(kept.bytes, bytes.data(), size_t(bytes.size())) == 0)
            return QString::fromRawData(reinterpret_cast<const QChar *>(kept.text), kept.textSize);
    }
    const QString text = decodeSSELine(bytes);
    if (sseKeptNameCount == kSSEKeptNameCount || text.size() > kSSEKeptNameBytes)
        return text;
    SSEKeptName &kept = sseKeptNames[sseKeptNameCount++];
    std::memcpy(kept.bytes, bytes.data(), size_t(bytes.size()));
    kept.byteCount = bytes.size();
    std::memcpy(kept.text, text.constData(), size_t(text.size()) * sizeof(char16_t));
    kept.text[text.size()] = u'\0';
    kept.textSize = text.size();
    return QString::fromRawData(reinterpret_cast<const QChar *>(kept.text), kept.textSize);
}

bool isSSEASCII(QByteArrayView bytes)
{
    uchar any = 0;
    for (const char c : bytes)
        any |= uchar(c);
    return any < 0x80;
}

void widenSSEASCII(QByteArrayView bytes, char16_t *out)
{
    const char *in = bytes.data();
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        out[i] = char16_t(uchar(in[i]));
}

// An event's data and id as text. A short ASCII pair shares one allocation
// (the id, its terminator, the data, its terminator): one block made and
// freed per event instead of two. Either string may outlive the other; a
// change to either copies it first, as for any shared string. Longer data
// gets a block of its own, so that a kept id never holds a large body.
void sseEventText(QByteArrayView data, const QByteArrayView *id, QString &dataText, std::optional<QString> &idText)
{
    constexpr qsizetype kSharedTextBytes = 2048;
    if (id && !id->isEmpty() && data.size() + id->size() <= kSharedTextBytes && isSSEASCII(data) && isSSEASCII(*id)) {
        const qsizetype idSize = id->size();
        const qsizetype total = idSize + 1 + data.size();
        auto [header, chars] = QTypedArrayData<char16_t>::allocate(total);
        if (!header)
            qBadAlloc();
        widenSSEASCII(*id, chars);
        chars[idSize] = u'\0';
        widenSSEASCII(data, chars + idSize + 1);
        chars[total] = u'\0';
        header->ref_.storeRelaxed(2);
        idText.emplace(QString::DataPointer(header, chars, idSize));
        dataText = QString(QString::DataPointer(header, chars + idSize + 1, data.size()));
        return;
    }
    dataText = decodeSSELine(data);
    if (id)
        idText = decodeSSELine(*id);
}

} // namespace

SSEParser::Bytes::~Bytes()
{
    std::free(data);
}

void SSEParser::Bytes::grow(qsizetype count)
{
    const qsizetype grown = qMax(qMax(capacity * 2, size + count), qsizetype(256));
    // realloc keeps what is there without copying it when it can (a large
    // block is remapped), so growing a long line stays linear.
    char *moved = static_cast<char *>(std::realloc(data, size_t(grown)));
    if (!moved)
        qBadAlloc();
    data = moved;
    capacity = grown;
}

void SSEParser::Bytes::release()
{
    std::free(data);
    data = nullptr;
    size = 0;
    capacity = 0;
}

void SSEParser::Bytes::swap(Bytes &other) noexcept
{
    std::swap(data, other.data);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
}

SSEParser::SSEParser() = default;

SSEParser::~SSEParser() = default;

std::optional<ServerEvent> SSEParser::parse(QStringView line)
{
    return parseLine(line.toUtf8(), false);
}

std::optional<ServerEvent> SSEParser::parse(QByteArrayView line)
{
    return parseLine(line, false);
}

std::optional<ServerEvent> SSEParser::parseLine(QByteArrayView line, bool borrowable, bool carried)
{
    if (line.isEmpty())
        return dispatch();

    const char *bytes = line.data();
    const qsizetype size = line.size();
    if (bytes[0] == ':') {
        // Only a comment holding a JSON object is an event.
        if (!sseFindByte(bytes + 1, bytes + size, '{'))
            return std::nullopt;
        const QString text = decodeSSELine(line.sliced(1));
        const QStringView comment = trimBlanks(text);
        if (comment.startsWith(u'{'))
            return jsonEvent(comment.size() == text.size() ? text : comment.toString());
        return std::nullopt;
    }

    if (bytes[0] == '{')
        return jsonLineEvent(line);

    QByteArrayView name = line;
    QByteArrayView value;
    if (const char *found = sseFindByte(bytes, bytes + size, ':')) {
        const qsizetype colon = found - bytes;
        name = line.first(colon);
        value = line.sliced(colon + 1);
        if (!value.isEmpty() && value.front() == ' ')
            value = value.sliced(1);
    }
    m_hasFields = true;

    if (isLiteral(name, "data")) {
        if (isLiteral(value, "[DONE]")) {
            m_done = true;
            if (m_dataLines > 0 || m_event.size > 0 || m_hasId)
                return dispatch();
            return std::nullopt;
        }
        appendData(value, borrowable, carried);
    } else if (isLiteral(name, "event")) {
        m_event.assign(value);
    } else if (isLiteral(name, "id")) {
        if (!value.contains('\0')) {
            m_id.assign(value);
            m_hasId = true;
        }
    } else if (isLiteral(name, "retry")) {
        m_retry = parseStrictInt64(value);
    }
    return std::nullopt;
}

void SSEParser::appendData(QByteArrayView value, bool borrowable, bool carried)
{
    if (m_dataLines == 0) {
        if (borrowable) {
            m_borrowedData = value;
            m_dataBorrowed = true;
        } else if (carried && !value.isEmpty()) {
            // The line was carried over pieces: take its buffer as it is
            // rather than copying it, and give ours to the carry.
            m_dataBegin = value.data() - m_carry.data;
            m_data.swap(m_carry);
            m_data.size = m_dataBegin + value.size();
            m_carry.size = 0;
        } else {
            m_dataBegin = 0;
            m_data.assign(value);
        }
    } else {
        keepBorrowedData();
        const char lf = '\n';
        m_data.append(&lf, 1);
        m_data.append(value.data(), value.size());
    }
    ++m_dataLines;
}

void SSEParser::keepBorrowedData()
{
    if (!m_dataBorrowed)
        return;
    m_dataBegin = 0;
    m_data.assign(m_borrowedData);
    m_borrowedData = {};
    m_dataBorrowed = false;
}

QByteArrayView SSEParser::pendingDataBytes() const
{
    if (m_dataBorrowed)
        return m_borrowedData;
    if (m_dataLines == 0)
        return {};
    return m_data.view().sliced(m_dataBegin);
}

QString SSEParser::nameOf(QByteArrayView name)
{
    for (KnownName &known : m_knownNames) {
        if (known.bytes.size == name.size() && !known.text.isNull()
            && sseSameBytes(name.data(), known.bytes.data, name.size()))
            return known.text;
    }
    KnownName &known = m_knownNames[m_nextKnownName];
    m_nextKnownName = (m_nextKnownName + 1) % kKnownNames;
    known.bytes.assign(name);
    known.text = sseKeptName(name);
    return known.text;
}

QString SSEParser::typeNameOf(QByteArrayView json)
{
    if (const auto type = peekJSONString(json, "type"))
        return nameOf(*type);
    return kMessage;
}

ServerEvent SSEParser::jsonLineEvent(QByteArrayView line)
{
    const auto id = peekJSONString(line, "event_id");
    QString data;
    std::optional<QString> idText;
    sseEventText(line, id ? &*id : nullptr, data, idText);
    return ServerEvent{std::move(idText), typeNameOf(line), std::move(data), std::nullopt};
}

std::optional<ServerEvent> SSEParser::dispatch()
{
    if (!m_hasFields)
        return std::nullopt;

    const QByteArrayView data = pendingDataBytes();
    if (data.isEmpty()) {
        clearPending();
        return std::nullopt;
    }

    QString text;
    std::optional<QString> id;
    const QByteArrayView idBytes = m_id.view();
    sseEventText(data, m_hasId ? &idBytes : nullptr, text, id);
    QString name = m_event.size == 0 ? typeNameOf(data) : nameOf(m_event.view());
    std::optional<ServerEvent> event(ServerEvent{std::move(id), std::move(name), std::move(text), m_retry});
    clearPending();
    return event;
}

void SSEParser::clearPending()
{
    // Keeps the buffer for the next event unless it grew unusually large.
    constexpr qsizetype kKeptCapacity = 1 << 20;
    if (m_data.capacity > kKeptCapacity)
        m_data.release();
    m_data.size = 0;
    m_dataBegin = 0;
    m_borrowedData = {};
    m_dataBorrowed = false;
    m_dataLines = 0;
    m_event.size = 0;
    m_id.size = 0;
    m_hasId = false;
    m_retry.reset();
    m_hasFields = false;
}

QList<QString> SSEParser::pendingData() const
{
    QList<QString> lines;
    if (m_dataLines == 0)
        return lines;
    const QByteArrayView data = pendingDataBytes();
    qsizetype from = 0;
    for (;;) {
        const qsizetype lf = data.indexOf('\n', from);
        lines.append(decodeSSELine(data.sliced(from, (lf < 0 ? data.size() : lf) - from)));
        if (lf < 0)
            return lines;
        from = lf + 1;
    }
}

QString SSEParser::pendingEvent() const
{
    return decodeSSELine(m_event.view());
}

std::optional<QString> SSEParser::pendingId() const
{
    if (!m_hasId)
        return std::nullopt;
    return decodeSSELine(m_id.view());
}

void SSEParser::feedLines(QByteArrayView bytes, EventSink onEvent)
{
    if (m_done || bytes.isEmpty())
        return;
    const char *p = bytes.data();
    const char *const end = p + bytes.size();

    if (m_carry.size > 0) {
        // The first line began in an earlier piece.
        const char *lf = sseFindByte(p, end, '\n');
        if (!lf) {
            m_carry.append(p, end - p);
            return;
        }
        m_carry.append(p, lf - p);
        qsizetype length = m_carry.size;
        if (m_carry.data[length - 1] == '\r')
            --length;
        m_carry.size = 0; // the line is copied (or taken) where it is kept
        if (auto event = parseLine(QByteArrayView(m_carry.data, length), false, true))
            onEvent(std::move(*event));
        p = lf + 1;
    }

    while (p != end && !m_done) {
        const char *lf = sseFindByte(p, end, '\n');
        if (!lf) {
            m_carry.append(p, end - p);
            break;
        }
        const char *lineEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        if (auto event = parseLine(QByteArrayView(p, lineEnd - p), true))
            onEvent(std::move(*event));
        p = lf + 1;
    }

    if (m_done) {
        m_carry.size = 0;
        m_borrowedData = {};
        m_dataBorrowed = false;
    } else {
        keepBorrowedData(); // the bytes are the caller's
    }
}

void SSEParser::finishLines(EventSink onEvent)
{
    if (m_done)
        return;
    if (m_carry.size > 0) {
        qsizetype length = m_carry.size;
        if (m_carry.data[length - 1] == '\r')
            --length;
        m_carry.size = 0;
        if (auto event = parseLine(QByteArrayView(m_carry.data, length), false, true))
            onEvent(std::move(*event));
        if (m_done)
            return;
    }
    if (auto event = dispatch())
        onEvent(std::move(*event));
}

QList<ServerEvent> SSEParser::finish()
{
    QList<ServerEvent> events;
    const auto append = [&events](ServerEvent &&event) { events.append(std::move(event)); };
    finishLines(EventSink::to(append));
    return events;
}

} // namespace vrax
