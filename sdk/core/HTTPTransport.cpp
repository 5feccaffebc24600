#include "sdk/core/HTTPTransport.h"

#include "sdk/core/HTTPTransportError.h"

namespace vrax {

std::optional<QByteArray> headerField(const HTTPHeaderFields &fields, const QByteArray &name)
{
    for (const auto &field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return std::nullopt;
}

Task<QByteArray> HTTPStreamReply::readAll(qint64 limit)
{
    QByteArray body;
    while (auto chunk = co_await nextChunk()) {
        if (chunk->size() > limit - body.size())
            throw HTTPTransportError::replyTooLarge(limit);
        body += *chunk;
    }
    co_return body;
}

} // namespace vrax
