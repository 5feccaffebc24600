#include "sdk/core/HTTPTransportError.h"

namespace vrax {

HTTPTransportError::HTTPTransportError(Kind kind, QString message, int networkError)
    : m_kind(kind), m_message(std::move(message)), m_networkError(networkError), m_what(m_message.toUtf8())
{
}

HTTPTransportError HTTPTransportError::replyTooLarge(qint64 limit)
{
    constexpr qint64 mebibyte = qint64(1) << 20;
    const QString size = limit >= mebibyte && limit % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(limit / mebibyte)
                                                                    : QStringLiteral("%1 bytes").arg(limit);
    return HTTPTransportError(Kind::tooLarge, QStringLiteral("the reply is larger than ") + size);
}

} // namespace vrax
