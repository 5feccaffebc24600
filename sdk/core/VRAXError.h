#pragma once

#include "sdk/core/APIError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>
#include <memory>
#include <optional>

namespace vrax {

struct DecodingError;
struct EncodingError;

// The one error type of the client library. A cancellation of the calling
// task is never wrapped in it: it passes through as the runtime's own error.
class VRAXError : public std::exception
{
public:
    enum class Kind {
        api,           // the platform answered with a status that is no success
        connection,    // sending the request or receiving the reply failed
        decoding,      // a reply body or event did not decode
        encoding,      // a request body did not encode
        configuration, // unusable configuration, base address or environment
        stream,        // an event-stream failure described by a message
        timeout,       // the request, or a single-attempt stream, timed out
    };

    static VRAXError api(APIError error);
    // `underlying` is the transport's error (may be null); its text follows
    // "connection error: ".
    static VRAXError connection(QString underlyingDescription, std::exception_ptr underlying = nullptr);
    static VRAXError decoding(const DecodingError &error, QByteArray body);
    static VRAXError decoding(QString underlyingDescription, QByteArray body, std::exception_ptr underlying = nullptr);
    static VRAXError encoding(const EncodingError &error);
    static VRAXError encoding(QString underlyingDescription, std::exception_ptr underlying = nullptr);
    static VRAXError configuration(QString message);
    static VRAXError stream(QString message);
    static VRAXError timeout();

    Kind kind() const { return m_kind; }
    // The payload of `api`; null for the other cases.
    const APIError *apiError() const { return m_api.get(); }
    // The message of `configuration` and `stream`.
    const QString &message() const { return m_text; }
    // The underlying error of `connection`, `decoding` and `encoding`, to be
    // rethrown by a caller that wants to inspect it; may be null.
    std::exception_ptr underlying() const { return m_underlying; }
    // The underlying error's own description.
    const QString &underlyingDescription() const { return m_text; }
    // The decoding error of `decoding` when it was one of ours.
    std::optional<DecodingError> decodingError() const;
    // The body that failed to decode.
    const QByteArray &body() const { return m_body; }

    std::optional<qint64> status() const;
    bool isRetryable() const;
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    VRAXError(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
    std::shared_ptr<const APIError> m_api;
    std::exception_ptr m_underlying;
    QByteArray m_body;
    QByteArray m_what;
};

} // namespace vrax
