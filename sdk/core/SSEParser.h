#pragma once

#include "sdk/core/ServerEvent.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    SSEParser();
    ~SSEParser();
    SSEParser(const SSEParser &) = delete;
    SSEParser &operator=(const SSEParser &) = delete;

    // Consumes one line, given without its terminator (as UTF-8 bytes, or as
    // text); returns the event the line completes or carries. Read done()
    // after every call. The bytes are decoded once per event, when it is
    // dispatched: invalid UTF-8 becomes U+FFFD, a byte-order mark is kept.
    std::optional<ServerEvent> parse(QByteArrayView line);
    std::optional<ServerEvent> parse(QStringView line);

    // Completes the pending event, if it has data.
    std::optional<ServerEvent> dispatch();

    // A "data: [DONE]" line has arrived; never cleared.
    bool done() const { return m_done; }

    // Convenience for whole bodies or pieces of one: frames the bytes into
    // lines (as SSELineReader does) and parses them. Lines after "[DONE]"
    // are ignored.
    QList<ServerEvent> feed(QByteArrayView bytes)
    {
        QList<ServerEvent> events;
        feed(bytes, [&events](ServerEvent &&event) { events.append(std::move(event)); });
        return events;
    }
    // The same, handing each event to `onEvent` (called as
    // onEvent(ServerEvent &&)) as soon as its line is read, so a caller that
    // handles events one by one never holds a body's worth of them.
    template <class OnEvent>
    void feed(QByteArrayView bytes, OnEvent &&onEvent)
    {
        if (!carryPiece(bytes))
            feedLines(bytes, EventSink::to(onEvent));
    }
    // The body ended normally: parses an unterminated last line and
    // dispatches fields that no blank line closed.
    QList<ServerEvent> finish();

    // Assembly state, readable for diagnostics and tests.
    QList<QString> pendingData() const;
    QString pendingEvent() const;
    std::optional<QString> pendingId() const;
    const std::optional<qint64> &pendingRetry() const { return m_retry; }
    bool hasFields() const { return m_hasFields; }
    // The bytes of data the pending event has gathered so far.
    qsizetype pendingDataSize() const
    {
        if (m_dataBorrowed)
            return m_borrowedData.size();
        return m_dataLines == 0 ? 0 : m_data.size - m_dataBegin;
    }

private:
    static constexpr qsizetype kInlinePiece = 64;

    // Where feedLines puts each event it completes: a function and what it
    // is called with, so that one out-of-line walk serves every caller.
    struct EventSink
    {
        void *context;
        void (*call)(void *context, ServerEvent &&event);
        void operator()(ServerEvent &&event) const { call(context, std::move(event)); }
        template <class F>
        static EventSink to(F &f)
        {
            return EventSink{const_cast<void *>(static_cast<const void *>(&f)),
                             [](void *c, ServerEvent &&event) { (*static_cast<F *>(c))(std::move(event)); }};
        }
    };

    // Bytes kept between calls, grown in place (realloc) so that a long line
    // arriving in many pieces is never copied as a whole again.
    struct Bytes
    {
        char *data = nullptr;
        qsizetype size = 0;
        qsizetype capacity = 0;
        Bytes() = default;
        Bytes(const Bytes &) = delete;
        Bytes &operator=(const Bytes &) = delete;
        ~Bytes();
        // Short field values fit the kept capacity: copied inline, without
        // a call per line.
        void append(const char *bytes, qsizetype count)
        {
            if (count > capacity - size)
                grow(count);
            char *out = data + size;
            // Most pieces of a line are a few bytes: copied as two words
            // that may overlap rather than through a call.
            if (count >= 8 && count <= 16) {
                quint64 head, tail;
                std::memcpy(&head, bytes, 8);
                std::memcpy(&tail, bytes + count - 8, 8);
                std::memcpy(out, &head, 8);
                std::memcpy(out + count - 8, &tail, 8);
            } else if (count >= 4 && count < 8) {
                quint32 head, tail;
                std::memcpy(&head, bytes, 4);
                std::memcpy(&tail, bytes + count - 4, 4);
                std::memcpy(out, &head, 4);
                std::memcpy(out + count - 4, &tail, 4);
            } else if (count > 0 && count < 4) {
                const char first = bytes[0], middle = bytes[count / 2], last = bytes[count - 1];
                out[0] = first;
                out[count / 2] = middle;
                out[count - 1] = last;
            } else if (count > 16) {
                std::memcpy(out, bytes, size_t(count));
            }
            size += count;
        }
        void grow(qsizetype count);
        void assign(QByteArrayView bytes)
        {
            size = 0;
            append(bytes.data(), bytes.size());
        }
        QByteArrayView view() const { return QByteArrayView(data, size); }
        void release();
        void swap(Bytes &other) noexcept;
    };

    // A small piece inside a line only extends the carried line. Kept
    // inline, so that a body arriving a few bytes at a time costs little
    // more per byte than one arriving whole. False when the piece must go
    // through feedLines.
    bool carryPiece(QByteArrayView bytes)
    {
        const qsizetype n = bytes.size();
        if (n > kInlinePiece || m_done || n > m_carry.capacity - m_carry.size)
            return false;
        const char *in = bytes.data();
        char *out = m_carry.data + m_carry.size;
        if (n < 8) {
            for (qsizetype i = 0; i < n; ++i) {
                if (in[i] == '\n')
                    return false;
                out[i] = in[i];
            }
        } else {
            qsizetype i = 0;
#if defined(__SSE2__)
            for (; i + 16 <= n; i += 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))))
                    return false;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), block);
            }
#endif
            for (; i + 8 <= n; i += 8) {
                if (!carryWord(in + i, out + i))
                    return false;
            }
            // The last few bytes as the word that ends the piece.
            if (i < n && !carryWord(in + n - 8, out + n - 8))
                return false;
        }
        m_carry.size += n;
        return true;
    }
    // Copies eight bytes unless one of them is a LF.
    static bool carryWord(const char *in, char *out)
    {
        quint64 word;
        std::memcpy(&word, in, 8);
        const quint64 x = word ^ 0x0A0A0A0A0A0A0A0AULL; // a zero byte where a LF was
        if ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL)
            return false;
        std::memcpy(out, &word, 8);
        return true;
    }

    // `borrowable`: the line's bytes stay valid until feedLines returns;
    // `carried`: the line is the one in m_carry.
    std::optional<ServerEvent> parseLine(QByteArrayView line, bool borrowable, bool carried = false);
    void appendData(QByteArrayView value, bool borrowable, bool carried);
    void keepBorrowedData();
    QByteArrayView pendingDataBytes() const;
    void feedLines(QByteArrayView bytes, EventSink onEvent);
    void finishLines(EventSink onEvent);
    void clearPending();
    QString nameOf(QByteArrayView name);
    QString typeNameOf(QByteArrayView json);
    ServerEvent jsonLineEvent(QByteArrayView line);

    // Data lines joined with LF, raw: m_data from m_dataBegin on. While an
    // event has one data line that lies in the bytes being fed, it is only
    // pointed at.
    Bytes m_data;
    qsizetype m_dataBegin = 0;
    QByteArrayView m_borrowedData;
    bool m_dataBorrowed = false;
    qsizetype m_dataLines = 0;
    Bytes m_event;
    Bytes m_id;
    bool m_hasId = false;
    std::optional<qint64> m_retry;
    bool m_hasFields = false;
    bool m_done = false;
    // The names this stream used last (event fields and JSON "type"s) as
    // text: most streams repeat a few names.
    struct KnownName
    {
        Bytes bytes;
        QString text;
    };
    static constexpr int kKnownNames = 8;
    KnownName m_knownNames[kKnownNames];
    int m_nextKnownName = 0;
    // The unterminated line carried from one piece to the next.
    Bytes m_carry;
};

// The raw text of the string value of the first occurrence of "key" in a
// JSON text, found without parsing: escapes are left as they stand. Absent
// when the key is missing, its value is no string, or the string is empty.
std::optional<QString> peekJSONString(QStringView text, QStringView key);
// The same on UTF-8 bytes: the value's raw bytes (only ASCII delimits, so
// the text of the bytes found is the text the form above finds).
std::optional<QByteArrayView> peekJSONString(QByteArrayView text, QByteArrayView key);

// A line's bytes as text: invalid UTF-8 becomes U+FFFD and a byte-order
// mark is kept as a character.
QString decodeSSELine(QByteArrayView bytes);

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> parseStrictInt64(QStringView text);
std::optional<qint64> parseStrictInt64(QByteArrayView text);

} // namespace vrax
