#include "sdk/core/VRAXClientRetry.h"

#include "sdk/core/Multipart.h"
#include "sdk/core/VRAXClientBackoff.h"

namespace vrax {

RetryState::RetryState(const Configuration &configuration, const RequestSpec &spec)
    : m_budget(spec.options.maxRetries.value_or(configuration.maxRetries))
{
    if (spec.idempotent)
        m_key = spec.options.idempotencyKey.value_or(randomUUIDString());
    // Exact comparison: a write is repeated only when the caller marked it
    // idempotent, so a lower-case "get" gets no implicit permission.
    m_permitted = spec.method == u"GET" || spec.method == u"HEAD" || m_key.has_value();
}

std::optional<double> RetryState::afterStatus(qint64 status, const HeaderMap &headers)
{
    if (!isRetryableStatus(status))
        return std::nullopt;
    if (headers.value(QStringLiteral("x-should-retry")) == u"false"
        && headers.contains(QStringLiteral("x-should-retry")))
        return std::nullopt;
    if (!mayRepeat())
        return std::nullopt;
    double wait = 0;
    const auto retryAfter = headers.constFind(QStringLiteral("retry-after"));
    const auto seconds = retryAfter != headers.constEnd() ? parseRetryAfterSeconds(*retryAfter) : std::nullopt;
    if (seconds)
        wait = *seconds;
    else
        wait = statusBackoffSeconds(m_n, retryJitter());
    ++m_n;
    return cappedRetryWaitSeconds(wait);
}

std::optional<double> RetryState::afterFailure()
{
    if (!mayRepeat())
        return std::nullopt;
    const double wait = failureBackoffSeconds(m_n, retryJitter());
    ++m_n;
    return wait;
}

} // namespace vrax
