#include "sdk/core/SSEParser.h"

#include <QtCore/QChar>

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

// Replaces the bytes, keeping the buffer.
void setBytes(QByteArray &to, QByteArrayView from)
{
    to.truncate(0);
    to.append(from);
}

ServerEvent jsonEvent(QStringView text)
{
    ServerEvent event;
    event.id = peekJSONString(text, u"event_id");
    event.event = peekJSONString(text, u"type").value_or(kMessage);
    event.data = text.toString();
    return event;
}

} // namespace

QString decodeSSELine(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a leading byte-order mark; the line must keep it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3));
    return QString::fromUtf8(bytes);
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

SSEParser::SSEParser() = default;

SSEParser::~SSEParser()
{
    delete[] m_carry;
}

std::optional<ServerEvent> SSEParser::parse(QStringView line)
{
    return parseLine(line.toUtf8(), false);
}

std::optional<ServerEvent> SSEParser::parse(QByteArrayView line)
{
    return parseLine(line, false);
}

std::optional<ServerEvent> SSEParser::parseLine(QByteArrayView line, bool borrowable)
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
            return jsonEvent(comment);
        return std::nullopt;
    }

    if (bytes[0] == '{')
        return jsonEvent(decodeSSELine(line));

    QByteArrayView name = line;
    QByteArrayView value;
    if (const void *found = std::memchr(bytes, ':', size_t(size))) {
        const qsizetype colon = static_cast<const char *>(found) - bytes;
        name = line.first(colon);
        value = line.sliced(colon + 1);
        if (value.startsWith(' '))
            value = value.sliced(1);
    }
    m_hasFields = true;

    if (name == "data") {
        if (value == "[DONE]") {
            m_done = true;
            if (m_dataLines > 0 || !m_event.isEmpty() || m_hasId)
                return dispatch();
            return std::nullopt;
        }
        appendData(value, borrowable);
    } else if (name == "event") {
        setBytes(m_event, value);
    } else if (name == "id") {
        if (!value.contains('\0')) {
            setBytes(m_id, value);
            m_hasId = true;
        }
    } else if (name == "retry") {
        m_retry = parseStrictInt64(value);
    }
    return std::nullopt;
}

void SSEParser::appendData(QByteArrayView value, bool borrowable)
{
    if (m_dataLines == 0) {
        if (borrowable) {
            m_borrowedData = value;
            m_dataBorrowed = true;
        } else {
            setBytes(m_data, value);
        }
    } else {
        keepBorrowedData();
        m_data.append('\n');
        m_data.append(value);
    }
    ++m_dataLines;
}

void SSEParser::keepBorrowedData()
{
    if (!m_dataBorrowed)
        return;
    setBytes(m_data, m_borrowedData);
    m_borrowedData = {};
    m_dataBorrowed = false;
}

QByteArrayView SSEParser::pendingDataBytes() const
{
    return m_dataBorrowed ? m_borrowedData : QByteArrayView(m_data);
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
        event.id = decodeSSELine(m_id);
    if (m_event.isEmpty()) {
        event.event = peekJSONString(event.data, u"type").value_or(kMessage);
    } else {
        if (m_event != m_lastEventBytes) {
            m_lastEventBytes = m_event;
            m_lastEventText = decodeSSELine(m_event);
        }
        event.event = m_lastEventText;
    }
    event.retry = m_retry;
    clearPending();
    return event;
}

void SSEParser::clearPending()
{
    // Keeps the buffer for the next event unless it grew unusually large.
    constexpr qsizetype kKeptCapacity = 1 << 20;
    if (m_data.capacity() > kKeptCapacity)
        m_data = QByteArray();
    else
        m_data.truncate(0);
    m_borrowedData = {};
    m_dataBorrowed = false;
    m_dataLines = 0;
    m_event.truncate(0);
    m_id.truncate(0);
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
    return decodeSSELine(m_event);
}

std::optional<QString> SSEParser::pendingId() const
{
    if (!m_hasId)
        return std::nullopt;
    return decodeSSELine(m_id);
}

void SSEParser::carry(const char *bytes, qsizetype size)
{
    if (size > m_carryCapacity - m_carrySize) {
        const qsizetype capacity = qMax(qMax(m_carryCapacity * 2, m_carrySize + size), qsizetype(256));
        char *grown = new char[size_t(capacity)];
        if (m_carrySize)
            std::memcpy(grown, m_carry, size_t(m_carrySize));
        delete[] m_carry;
        m_carry = grown;
        m_carryCapacity = capacity;
    }
    std::memcpy(m_carry + m_carrySize, bytes, size_t(size));
    m_carrySize += size;
}

QList<ServerEvent> SSEParser::feedLines(QByteArrayView bytes)
{
    QList<ServerEvent> events;
    if (m_done || bytes.isEmpty())
        return events;
    const char *p = bytes.data();
    const char *const end = p + bytes.size();

    if (m_carrySize > 0) {
        // The first line began in an earlier piece.
        const void *lf = std::memchr(p, '\n', size_t(end - p));
        if (!lf) {
            carry(p, end - p);
            return events;
        }
        carry(p, static_cast<const char *>(lf) - p);
        qsizetype length = m_carrySize;
        if (m_carry[length - 1] == '\r')
            --length;
        m_carrySize = 0; // the line is copied where it is kept
        if (auto event = parseLine(QByteArrayView(m_carry, length), false))
            events.append(std::move(*event));
        p = static_cast<const char *>(lf) + 1;
    }

    while (p != end && !m_done) {
        const void *found = std::memchr(p, '\n', size_t(end - p));
        if (!found) {
            carry(p, end - p);
            break;
        }
        const char *lf = static_cast<const char *>(found);
        const char *lineEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        if (auto event = parseLine(QByteArrayView(p, lineEnd - p), true))
            events.append(std::move(*event));
        p = lf + 1;
    }

    if (m_done) {
        m_carrySize = 0;
        m_borrowedData = {};
        m_dataBorrowed = false;
    } else {
        keepBorrowedData(); // the bytes are the caller's
    }
    return events;
}

QList<ServerEvent> SSEParser::finish()
{
    QList<ServerEvent> events;
    if (m_done)
        return events;
    if (m_carrySize > 0) {
        qsizetype length = m_carrySize;
        if (m_carry[length - 1] == '\r')
            --length;
        m_carrySize = 0;
        if (auto event = parseLine(QByteArrayView(m_carry, length), false))
            events.append(std::move(*event));
        if (m_done)
            return events;
    }
    if (auto event = dispatch())
        events.append(std::move(*event));
    return events;
}

} // namespace vrax
