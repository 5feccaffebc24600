#include "sdk/core/HTTPTransportError.h"

namespace vrax {

HTTPTransportError::HTTPTransportError(Kind kind, QString message, int networkError)
    : m_kind(kind), m_message(std::move(message)), m_networkError(networkError), m_what(m_message.toUtf8())
{
}

} // namespace vrax
