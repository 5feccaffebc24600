// One scripted answer of the loopback server: a status, header fields and a
// body, or a server-sent event stream written chunk by chunk, with the ways a
// real server misbehaves (a slow answer, a connection cut mid-body, a stream
// that ends, breaks or goes silent).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace velko::test {

using namespace std::chrono_literals;

// One piece of an event stream, written and flushed as its own HTTP chunk
// after `pauseBefore`.
struct SseChunk
{
    QByteArray bytes;
    std::chrono::milliseconds pauseBefore{0};

    // "event:", "id:" and one "data:" line per line of `data`, then the blank
    // line that dispatches the event. Empty name or id: the field is left out.
    static SseChunk event(const QByteArray &data, const QByteArray &name = {}, const QByteArray &id = {});
    // A comment line (": text"), which keeps a connection alive without an event.
    static SseChunk comment(const QByteArray &text = "keep-alive");
    // A "retry:" field in its own event block.
    static SseChunk retry(int millis);
    // Bytes exactly as given: half an event before a cut, odd line endings.
    static SseChunk raw(const QByteArray &bytes);

    SseChunk &after(std::chrono::milliseconds pause)
    {
        pauseBefore = pause;
        return *this;
    }
};

// What happens once the scripted chunks of a stream have been written.
enum class StreamEnd {
    Finish, // the response ends properly (last chunk), the connection stays usable
    Drop,   // the socket is closed without the last chunk: a broken transfer
    Silent, // nothing more is sent and the connection is held open until the
            // client goes away or the server stops
};

struct ScriptedReply
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, names as written
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before anything is sent
    // Plain replies only: announce the whole body's length, send this many
    // bytes of it, then close the socket.
    std::optional<qsizetype> dropAfterBytes;
    // Set for an event stream (chunked, "text/event-stream" unless a
    // Content-Type header is given); `body` is then not used.
    std::optional<QList<SseChunk>> events;
    StreamEnd streamEnd = StreamEnd::Finish;
    // Makes the chunks of an event stream while it runs (a stream that waits
    // for something the client does elsewhere). Called again and again on the
    // server thread: it returns the chunks to send now (an empty list: nothing
    // yet, ask again shortly) or no list at all once the stream is over, which
    // then ends as `streamEnd` says.
    using ChunkSource = std::function<std::optional<QList<SseChunk>>()>;
    ChunkSource liveEvents;

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply text(int status, const QByteArray &body,
                              const QByteArray &contentType = "text/plain; charset=utf-8");
    // A status with no body and no Content-Type (a bare 503, a 204).
    static ScriptedReply empty(int status);
    static ScriptedReply stream(QList<SseChunk> chunks, StreamEnd end = StreamEnd::Finish);
    static ScriptedReply live(ChunkSource source, StreamEnd end = StreamEnd::Finish);

    ScriptedReply &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    ScriptedReply &after(std::chrono::milliseconds d)
    {
        delay = d;
        return *this;
    }
    ScriptedReply &dropAfter(qsizetype bytes)
    {
        dropAfterBytes = bytes;
        return *this;
    }

    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> headerValue(const QByteArray &name) const;
};

} // namespace velko::test
