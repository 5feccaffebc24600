#include "tests/support/ScriptedReply.h"

namespace velko::test {

SseChunk SseChunk::event(const QByteArray &data, const QByteArray &name, const QByteArray &id)
{
    QByteArray out;
    if (!name.isEmpty())
        out += "event: " + name + '\n';
    if (!id.isEmpty())
        out += "id: " + id + '\n';
    for (const QByteArray &line : data.split('\n'))
        out += "data: " + line + '\n';
    out += '\n';
    return {out};
}

SseChunk SseChunk::comment(const QByteArray &text)
{
    return {": " + text + '\n'};
}

SseChunk SseChunk::retry(int millis)
{
    return {"retry: " + QByteArray::number(millis) + "\n\n"};
}

SseChunk SseChunk::raw(const QByteArray &bytes)
{
    return {bytes};
}

ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json");
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

ScriptedReply ScriptedReply::empty(int status)
{
    ScriptedReply r;
    r.status = status;
    return r;
}

ScriptedReply ScriptedReply::stream(QList<SseChunk> chunks, StreamEnd end)
{
    ScriptedReply r;
    r.events = std::move(chunks);
    r.streamEnd = end;
    return r;
}

ScriptedReply ScriptedReply::live(ChunkSource source, StreamEnd end)
{
    ScriptedReply r;
    r.events = QList<SseChunk>();
    r.liveEvents = std::move(source);
    r.streamEnd = end;
    return r;
}

std::optional<QByteArray> ScriptedReply::headerValue(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace velko::test
