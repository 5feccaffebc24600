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

std::optional<qint64> parseStrictInt64(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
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

std::optional<QString> peekJSONString(QStringView text, QStringView key)
{
    // Only ASCII characters delimit here, so working on UTF-16 code units
    // gives the same result as working on the UTF-8 bytes.
    QString quoted;
    quoted.reserve(key.size() + 2);
    quoted.append(u'"').append(key).append(u'"');
    qsizetype i = text.indexOf(quoted);
    if (i < 0)
        return std::nullopt;
    i += quoted.size();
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

std::optional<ServerEvent> SSEParser::parse(QStringView line)
{
    if (line.isEmpty())
        return dispatch();

    if (line.front() == u':') {
        const QStringView comment = trimBlanks(line.sliced(1));
        if (comment.startsWith(u'{'))
            return jsonEvent(comment);
        return std::nullopt;
    }

    if (line.front() == u'{')
        return jsonEvent(line);

    QStringView name = line;
    QStringView value;
    const qsizetype colon = line.indexOf(u':');
    if (colon >= 0) {
        name = line.first(colon);
        value = line.sliced(colon + 1);
        if (value.startsWith(u' '))
            value = value.sliced(1);
    }
    m_hasFields = true;

    if (name == u"event") {
        m_event = value.toString();
    } else if (name == u"data") {
        if (value == kDone) {
            m_done = true;
            if (!m_data.isEmpty() || !m_event.isEmpty() || m_id)
                return dispatch();
            return std::nullopt;
        }
        m_data.append(value.toString());
    } else if (name == u"id") {
        if (!value.contains(QChar(u'\0')))
            m_id = value.toString();
    } else if (name == u"retry") {
        m_retry = parseStrictInt64(value);
    }
    return std::nullopt;
}

std::optional<ServerEvent> SSEParser::dispatch()
{
    if (!m_hasFields)
        return std::nullopt;

    QString joined;
    if (m_data.size() == 1) {
        joined = std::move(m_data.front());
    } else if (!m_data.isEmpty()) {
        qsizetype total = m_data.size() - 1;
        for (const QString &part : std::as_const(m_data))
            total += part.size();
        joined.reserve(total);
        for (qsizetype i = 0; i < m_data.size(); ++i) {
            if (i > 0)
                joined.append(u'\n');
            joined.append(m_data[i]);
        }
    }
    if (joined.isEmpty()) {
        clearPending();
        return std::nullopt;
    }

    ServerEvent event;
    event.id = std::move(m_id);
    if (!m_event.isEmpty())
        event.event = std::move(m_event);
    else
        event.event = peekJSONString(joined, u"type").value_or(kMessage);
    event.data = std::move(joined);
    event.retry = m_retry;
    clearPending();
    return event;
}

void SSEParser::clearPending()
{
    m_data.clear();
    m_event.clear();
    m_id.reset();
    m_retry.reset();
    m_hasFields = false;
}

QList<ServerEvent> SSEParser::feed(QByteArrayView bytes)
{
    QList<ServerEvent> events;
    if (m_done)
        return events;
    m_reader.append(bytes);
    while (auto line = m_reader.nextLine()) {
        if (auto event = parse(decodeSSELine(*line)))
            events.append(std::move(*event));
        if (m_done) {
            m_reader.clear();
            break;
        }
    }
    return events;
}

QList<ServerEvent> SSEParser::finish()
{
    QList<ServerEvent> events;
    if (m_done)
        return events;
    if (auto rest = m_reader.takeRest()) {
        if (auto event = parse(decodeSSELine(*rest)))
            events.append(std::move(*event));
        if (m_done)
            return events;
    }
    if (auto event = dispatch())
        events.append(std::move(*event));
    return events;
}

} // namespace vrax
