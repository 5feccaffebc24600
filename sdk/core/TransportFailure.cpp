#include "sdk/core/TransportFailure.h"

#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/async/CancellationError.h"

namespace vrax {

TransportFailure::TransportFailure(Kind kind, QString description, std::exception_ptr error)
    : m_kind(kind), m_description(std::move(description)), m_error(std::move(error))
{
}

TransportFailure TransportFailure::read(std::exception_ptr error)
{
    if (!error)
        return TransportFailure(Kind::failed, QStringLiteral("unknown error"), nullptr);
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        throw;
    } catch (const VRAXError &) {
        throw;
    } catch (const HTTPTransportError &transport) {
        switch (transport.kind()) {
        case HTTPTransportError::Kind::badResponse:
            return TransportFailure(Kind::notHTTP, transport.message(), error);
        case HTTPTransportError::Kind::timeout:
            return TransportFailure(Kind::timedOut, transport.message(), error);
        case HTTPTransportError::Kind::tooLarge:
            return TransportFailure(Kind::tooLarge, transport.message(), error);
        case HTTPTransportError::Kind::cancelled:
        case HTTPTransportError::Kind::connection:
            break;
        }
        return TransportFailure(Kind::failed, transport.message(), error);
    } catch (const std::exception &other) {
        return TransportFailure(Kind::failed, QString::fromUtf8(other.what()), error);
    } catch (...) {
    }
    return TransportFailure(Kind::failed, QStringLiteral("unknown error"), error);
}

VRAXError TransportFailure::connectionError() const
{
    return VRAXError::connection(m_description, m_error);
}

VRAXError TransportFailure::finalError() const
{
    if (m_kind == Kind::timedOut)
        return VRAXError::timeout();
    if (m_kind == Kind::tooLarge)
        return VRAXError::decoding(m_description, QByteArray(), m_error);
    return connectionError();
}

} // namespace vrax
