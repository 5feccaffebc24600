#include "sdk/core/VRAXError.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/EncodingError.h"

namespace vrax {

VRAXError::VRAXError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

VRAXError VRAXError::api(APIError error)
{
    VRAXError e(Kind::api, {});
    e.m_api = std::make_shared<const APIError>(std::move(error));
    e.m_what = e.description().toUtf8();
    return e;
}

VRAXError VRAXError::connection(QString underlyingDescription, std::exception_ptr underlying)
{
    VRAXError e(Kind::connection, std::move(underlyingDescription));
    e.m_underlying = std::move(underlying);
    e.m_what = e.description().toUtf8();
    return e;
}

VRAXError VRAXError::decoding(QString underlyingDescription, QByteArray body, std::exception_ptr underlying)
{
    VRAXError e(Kind::decoding, std::move(underlyingDescription));
    e.m_body = std::move(body);
    e.m_underlying = std::move(underlying);
    e.m_what = e.description().toUtf8();
    return e;
}

VRAXError VRAXError::decoding(const DecodingError &error, QByteArray body)
{
    return decoding(error.description(), std::move(body), std::make_exception_ptr(error));
}

VRAXError VRAXError::encoding(const EncodingError &error)
{
    return encoding(error.description(), std::make_exception_ptr(error));
}

std::optional<DecodingError> VRAXError::decodingError() const
{
    if (m_kind != Kind::decoding || !m_underlying)
        return std::nullopt;
    try {
        std::rethrow_exception(m_underlying);
    } catch (const DecodingError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

VRAXError VRAXError::encoding(QString underlyingDescription, std::exception_ptr underlying)
{
    VRAXError e(Kind::encoding, std::move(underlyingDescription));
    e.m_underlying = std::move(underlying);
    e.m_what = e.description().toUtf8();
    return e;
}

VRAXError VRAXError::configuration(QString message)
{
    VRAXError e(Kind::configuration, std::move(message));
    e.m_what = e.description().toUtf8();
    return e;
}

VRAXError VRAXError::stream(QString message)
{
    VRAXError e(Kind::stream, std::move(message));
    e.m_what = e.description().toUtf8();
    return e;
}

VRAXError VRAXError::timeout()
{
    VRAXError e(Kind::timeout, {});
    e.m_what = e.description().toUtf8();
    return e;
}

std::optional<qint64> VRAXError::status() const
{
    if (m_api)
        return m_api->status();
    return std::nullopt;
}

bool VRAXError::isRetryable() const
{
    switch (m_kind) {
    case Kind::timeout:
    case Kind::connection:
        return true;
    case Kind::api:
        return m_api->isRetryable();
    default:
        return false;
    }
}

QString VRAXError::description() const
{
    switch (m_kind) {
    case Kind::api:
        return m_api->description();
    case Kind::connection:
        return QStringLiteral("connection error: ") + m_text;
    case Kind::decoding:
        return QStringLiteral("failed to decode response body: ") + m_text;
    case Kind::encoding:
        return QStringLiteral("failed to encode request body: ") + m_text;
    case Kind::configuration:
        return QStringLiteral("invalid client configuration: ") + m_text;
    case Kind::stream:
        return QStringLiteral("event stream error: ") + m_text;
    case Kind::timeout:
        return QStringLiteral("request timed out");
    }
    return {};
}

} // namespace vrax
