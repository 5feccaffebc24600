#include "sdk/core/APIError.h"

#include "sdk/core/HashOptional.h"

#include "sdk/core/SSEParser.h"

#include <QtCore/QHashFunctions>

#include <clocale>
#include <cstdlib>

namespace vrax {

size_t qHash(const FieldError &error, size_t seed) noexcept
{
    seed = hashOptional(seed, error.field);
    return hashOptional(seed, error.message);
}

size_t qHash(const Problem &problem, size_t seed) noexcept
{
    seed = hashOptional(seed, problem.type);
    seed = hashOptional(seed, problem.title);
    seed = hashOptional(seed, problem.status);
    seed = hashOptional(seed, problem.detail);
    seed = hashOptional(seed, problem.correlationId);
    QtPrivate::QHashCombine combine;
    seed = combine(seed, problem.errors.has_value());
    if (problem.errors) {
        seed = combine(seed, problem.errors->size());
        for (const FieldError &e : *problem.errors)
            seed = combine(seed, qHash(e));
    }
    return seed;
}

HeaderMap headerMap(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    HeaderMap map;
    for (const auto &field : fields)
        map.insert(QString::fromUtf8(field.first).toLower(), QString::fromUtf8(field.second));
    return map;
}

bool isRetryableStatus(qint64 status)
{
    switch (status) {
    case 408:
    case 409:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

std::optional<double> parseRetryAfterSeconds(const QString &value)
{
    const QByteArray text = value.toUtf8();
    if (text.isEmpty())
        return std::nullopt;
    // strtod skips leading blanks; the whole value must be the number.
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (std::isspace(first))
        return std::nullopt;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double seconds = strtod_l(text.constData(), &end, cLocale);
    if (end == text.constData() || end != text.constData() + text.size())
        return std::nullopt;
    return seconds;
}

APIError::APIError(qint64 status, Problem problem, HeaderMap headers)
    : m_status(status), m_problem(std::move(problem)), m_headers(std::move(headers))
{
    m_what = description().toUtf8();
}

APIErrorKind APIError::kind() const
{
    switch (m_status) {
    case 400:
        return APIErrorKind::badRequest;
    case 401:
        return APIErrorKind::authentication;
    case 403:
        return APIErrorKind::permissionDenied;
    case 404:
        return APIErrorKind::notFound;
    case 409:
        return APIErrorKind::conflict;
    case 410:
        return APIErrorKind::gone;
    case 413:
        return APIErrorKind::payloadTooLarge;
    case 422:
        return APIErrorKind::unprocessableEntity;
    case 429:
        return APIErrorKind::rateLimit;
    case 503:
        return APIErrorKind::serviceUnavailable;
    default:
        return m_status >= 500 && m_status <= 599 ? APIErrorKind::server : APIErrorKind::other;
    }
}

std::optional<QString> APIError::correlationId() const
{
    if (m_problem.correlationId)
        return m_problem.correlationId;
    const auto it = m_headers.constFind(QStringLiteral("x-correlation-id"));
    if (it != m_headers.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<double> APIError::retryAfter() const
{
    const auto it = m_headers.constFind(QStringLiteral("retry-after"));
    if (it == m_headers.constEnd())
        return std::nullopt;
    return parseRetryAfterSeconds(*it);
}

std::optional<qint64> APIError::rateLimitRemaining() const
{
    const auto it = m_headers.constFind(QStringLiteral("x-ratelimit-remaining"));
    if (it == m_headers.constEnd())
        return std::nullopt;
    return parseStrictInt64(*it);
}

QList<FieldError> APIError::fieldErrors() const
{
    return m_problem.errors.value_or(QList<FieldError>{});
}

bool APIError::isRetryable() const
{
    return isRetryableStatus(m_status);
}

QString APIError::description() const
{
    QString text = QString::number(m_status) + u' ';
    text += m_problem.title ? *m_problem.title : QStringLiteral("HTTP error");
    if (m_problem.detail)
        text += QStringLiteral(" \u2014 ") + *m_problem.detail;
    if (const auto id = correlationId())
        text += QStringLiteral(" (correlationId: ") + *id + u')';
    return text;
}

} // namespace vrax
