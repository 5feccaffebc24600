#include "sdk/core/SSEParser.h"

#include "sdk/core/Utf8Text_p.h"

#include <QtCore/QChar>

#include <cstdlib>
#include <utility>

#include <limits>

namespace vrax {

namespace {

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
        const void *found = p == end ? nullptr : std::memchr(p, '"', size_t(end - p));
        if (!found)
            return std::nullopt;
        const char *quote = static_cast<const char *>(found);
        if (end - quote >= keySize + 2 && quote[keySize + 1] == '"'
            && std::memcmp(quote + 1, key.data(), size_t(keySize)) == 0) {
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
        if (!std::memchr(bytes + 1, '{', size_t(size - 1)))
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
    if (const void *found = std::memchr(bytes, ':', size_t(size))) {
        const qsizetype colon = static_cast<const char *>(found) - bytes;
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

QString SSEParser::eventName(QByteArrayView name, Bytes &lastBytes, QString &lastText)
{
    const bool same = name.size() == lastBytes.size
                      && (name.isEmpty() || std::memcmp(name.data(), lastBytes.data, size_t(name.size())) == 0);
    if (!same || lastText.isNull()) {
        lastBytes.assign(name);
        lastText = decodeSSELine(name);
    }
    return lastText;
}

ServerEvent SSEParser::jsonLineEvent(QByteArrayView line)
{
    ServerEvent event;
    if (const auto id = peekJSONString(line, "event_id"))
        event.id = decodeSSELine(*id);
    if (const auto type = peekJSONString(line, "type"))
        event.event = eventName(*type, m_lastTypeBytes, m_lastTypeText);
    else
        event.event = kMessage;
    event.data = decodeSSELine(line);
    return event;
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

    ServerEvent event;
    event.data = decodeSSELine(data);
    if (m_hasId)
        event.id = decodeSSELine(m_id.view());
    if (m_event.size == 0) {
        if (const auto type = peekJSONString(data, "type"))
            event.event = eventName(*type, m_lastTypeBytes, m_lastTypeText);
        else
            event.event = kMessage;
    } else {
        event.event = eventName(m_event.view(), m_lastEventBytes, m_lastEventText);
    }
    event.retry = m_retry;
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
        const void *lf = std::memchr(p, '\n', size_t(end - p));
        if (!lf) {
            m_carry.append(p, end - p);
            return;
        }
        m_carry.append(p, static_cast<const char *>(lf) - p);
        qsizetype length = m_carry.size;
        if (m_carry.data[length - 1] == '\r')
            --length;
        m_carry.size = 0; // the line is copied (or taken) where it is kept
        if (auto event = parseLine(QByteArrayView(m_carry.data, length), false, true))
            onEvent(std::move(*event));
        p = static_cast<const char *>(lf) + 1;
    }

    while (p != end && !m_done) {
        const void *found = std::memchr(p, '\n', size_t(end - p));
        if (!found) {
            m_carry.append(p, end - p);
            break;
        }
        const char *lf = static_cast<const char *>(found);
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
