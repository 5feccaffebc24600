#pragma once

#include "sdk/core/Problem.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <exception>
#include <optional>

namespace vrax {

// The class of an HTTP error status.
enum class APIErrorKind {
    badRequest,          // 400
    authentication,      // 401
    permissionDenied,    // 403
    notFound,            // 404
    conflict,            // 409
    gone,                // 410
    payloadTooLarge,     // 413
    unprocessableEntity, // 422
    rateLimit,           // 429
    serviceUnavailable,  // 503
    server,              // any other 5xx
    other,
};

// Reply header fields keyed by lower-cased name.
using HeaderMap = QMap<QString, QString>;

// A reply whose status was not a success: its status, its body read as a
// problem document and its header fields. Immutable once made.
class APIError : public std::exception
{
public:
    APIError(qint64 status, Problem problem, HeaderMap headers);

    qint64 status() const { return m_status; }
    const Problem &problem() const { return m_problem; }
    const HeaderMap &headers() const { return m_headers; }

    APIErrorKind kind() const;
    // The problem's own identifier, else the "x-correlation-id" header.
    std::optional<QString> correlationId() const;
    // "retry-after" in seconds when it is a plain number (no HTTP dates).
    std::optional<double> retryAfter() const;
    std::optional<qint64> rateLimitRemaining() const;
    QList<FieldError> fieldErrors() const;
    bool isRetryable() const;
    QString description() const;

    const char *what() const noexcept override { return m_what.constData(); }

private:
    qint64 m_status;
    Problem m_problem;
    HeaderMap m_headers;
    QByteArray m_what;
};

// A reply's header fields under lower-cased names (full Unicode lower-casing,
// independent of locale); of two names that differ only in case the later
// value wins.
HeaderMap headerMap(const QList<QPair<QByteArray, QByteArray>> &fields);

// The statuses after which a call may be sent again.
bool isRetryableStatus(qint64 status);

// A number of seconds written as the whole header value, read by the C
// library's rules in the C locale: no blanks around it, no HTTP dates.
std::optional<double> parseRetryAfterSeconds(const QString &value);

} // namespace vrax
