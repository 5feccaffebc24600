#include "sdk/core/HTTPTransport.h"

namespace vrax {

std::optional<QByteArray> headerField(const HTTPHeaderFields &fields, const QByteArray &name)
{
    for (const auto &field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return std::nullopt;
}

Task<QByteArray> HTTPStreamReply::readAll()
{
    QByteArray body;
    while (auto chunk = co_await nextChunk())
        body += *chunk;
    co_return body;
}

} // namespace vrax
