#pragma once

#include "sdk/core/SSELineReader.h"
#include "sdk/core/ServerEvent.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace vrax {

// Assembles the events of one event-stream connection from its lines.
// Besides the standard fields it understands the platform's own forms: a JSON
// object on a line of its own (or in a comment) is an event by itself, a data
// value "[DONE]" ends the stream, and an unnamed event takes its name from
// the "type" member of its JSON payload. A new parser is made for every
// connection, so nothing carries over a reconnect.
class SSEParser
{
public:
    // Consumes one line, given without its terminator; returns the event the
    // line completes or carries. Read done() after every call.
    std::optional<ServerEvent> parse(QStringView line);

    // Completes the pending event, if it has data.
    std::optional<ServerEvent> dispatch();

    // A "data: [DONE]" line has arrived; never cleared.
    bool done() const { return m_done; }

    // Convenience for whole bodies or pieces of one: frames the bytes into
    // lines (see SSELineReader), decodes them as UTF-8 and parses them.
    // Lines after "[DONE]" are ignored.
    QList<ServerEvent> feed(QByteArrayView bytes);
    // The body ended normally: parses an unterminated last line and
    // dispatches fields that no blank line closed.
    QList<ServerEvent> finish();

    // Assembly state, readable for diagnostics and tests.
    const QList<QString> &pendingData() const { return m_data; }
    const QString &pendingEvent() const { return m_event; }
    const std::optional<QString> &pendingId() const { return m_id; }
    const std::optional<qint64> &pendingRetry() const { return m_retry; }
    bool hasFields() const { return m_hasFields; }

private:
    void clearPending();

    QList<QString> m_data;
    QString m_event;
    std::optional<QString> m_id;
    std::optional<qint64> m_retry;
    bool m_hasFields = false;
    bool m_done = false;
    SSELineReader m_reader;
};

// The raw text of the string value of the first occurrence of "key" in a
// JSON text, found without parsing: escapes are left as they stand. Absent
// when the key is missing, its value is no string, or the string is empty.
std::optional<QString> peekJSONString(QStringView text, QStringView key);

// A line's bytes as text: invalid UTF-8 becomes U+FFFD and a byte-order
// mark is kept as a character.
QString decodeSSELine(QByteArrayView bytes);

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> parseStrictInt64(QStringView text);

} // namespace vrax
