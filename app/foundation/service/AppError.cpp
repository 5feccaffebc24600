#include "app/foundation/service/AppError.h"

#include "sdk/core/APIError.h"
#include "sdk/core/IntRounding.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>

namespace velko {

namespace {

constexpr qint64 defaultWaitSeconds = 30;

struct CodeRow
{
    AppError::Kind kind;
    ErrorRecovery recovery;
};

// The platform's codes that decide an error by themselves, matched exactly.
// "mfa_required" is handled apart: its reason chooses between two kinds.
std::optional<CodeRow> rowForCode(const QString &code, qint64 wait)
{
    using K = AppError::Kind;
    static const QHash<QString, K> kinds = [] {
        QHash<QString, K> map;
        for (const char *c :
             {"COUNT_LIMIT_REACHED", "limit_reached", "resource_limit_reached", "CONCURRENCY_LIMIT",
              "MISSION_CONCURRENCY_LIMIT", "WORKSPACE_STORAGE_LIMIT", "kb_chunk_limit", "kb_storage_limit"})
            map.insert(QString::fromLatin1(c), K::planLimit);
        for (const char *c : {"QUOTA_EXCEEDED", "quota_exceeded", "run_quota_exceeded", "BUDGET_EXCEEDED",
                              "DAILY_LIMIT", "plan_upgrade_required"})
            map.insert(QString::fromLatin1(c), K::quotaExceeded);
        for (const char *c : {"BILLING_CANCELLED", "BILLING_DISPUTED", "BILLING_PAST_DUE", "billing_not_configured"})
            map.insert(QString::fromLatin1(c), K::billingProblem);
        for (const char *c : {"RATE_LIMIT_EXCEEDED", "rate_limited", "provider_rate_limited"})
            map.insert(QString::fromLatin1(c), K::rateLimited);
        for (const char *c : {"FORBIDDEN", "SCOPE_MISMATCH", "RESERVED_SCOPE"})
            map.insert(QString::fromLatin1(c), K::noPermission);
        map.insert(QStringLiteral("SIZE_LIMIT"), K::payloadTooLarge);
        map.insert(QStringLiteral("IDEMPOTENCY_KEY_REUSED"), K::conflict);
        return map;
    }();
    const auto it = kinds.constFind(code);
    if (it == kinds.constEnd())
        return std::nullopt;
    switch (*it) {
    case K::planLimit:
    case K::quotaExceeded:
        return CodeRow{*it, ErrorRecovery::openSettings(SettingsPane::workspace)};
    case K::billingProblem:
    case K::noPermission:
        return CodeRow{*it, ErrorRecovery::contactOwner()};
    case K::rateLimited:
        return CodeRow{*it, ErrorRecovery::retryAfter(wait)};
    case K::conflict:
        return CodeRow{*it, ErrorRecovery::retry()};
    default:
        return CodeRow{*it, ErrorRecovery::none()};
    }
}

CodeRow rowForStatus(qint64 status, qint64 wait)
{
    using K = AppError::Kind;
    switch (status) {
    case 400:
    case 411:
    case 415:
    case 422:
        return {K::invalidInput, ErrorRecovery::none()};
    case 401:
        return {K::sessionEnded, ErrorRecovery::signInAgain()};
    case 402:
        return {K::quotaExceeded, ErrorRecovery::openSettings(SettingsPane::workspace)};
    case 403:
        return {K::noPermission, ErrorRecovery::contactOwner()};
    case 404:
    case 410:
        return {K::notFound, ErrorRecovery::none()};
    case 409:
    case 412:
    case 428:
        return {K::conflict, ErrorRecovery::retry()};
    case 413:
        return {K::payloadTooLarge, ErrorRecovery::none()};
    case 423:
        return {K::locked, ErrorRecovery::contactOwner()};
    case 429:
        return {K::rateLimited, ErrorRecovery::retryAfter(wait)};
    case 501:
        return {K::featureUnavailable, ErrorRecovery::none()};
    default:
        break;
    }
    if (status == 500 || (status >= 502 && status <= 599))
        return {K::serverUnavailable, ErrorRecovery::retry()};
    return {K::unknown, ErrorRecovery::retry()};
}

// A decimal number that is the whole text (no blanks, no hexadecimal, no
// "inf"), as a whole number of seconds rounded up; nothing when it does not
// read or does not fit.
std::optional<qint64> readSecondsUp(const QString &text, double offset = 0)
{
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok) - offset;
    if (!ok)
        return std::nullopt;
    return vrax::roundedInt64(value, vrax::IntRounding::up);
}

std::optional<QString> header(const LowercasedHeaders &headers, const char *name)
{
    const auto it = headers.constFind(QString::fromLatin1(name));
    if (it == headers.constEnd())
        return std::nullopt;
    return *it;
}

AppError cancelledError()
{
    return AppError(AppError::Kind::cancelled, ErrorRecovery::none());
}

// The client passes a cancellation of the calling task through unwrapped and
// wraps every transport failure (its time-outs as VRAXError::timeout, a
// transfer cut by an event stream's watchdog never escapes as such); only a
// connection error built around a cancellation by someone else remains.
bool isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const vrax::CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

AppError fromVRAX(const vrax::VRAXError &error)
{
    using K = AppError::Kind;
    using VK = vrax::VRAXError::Kind;
    switch (error.kind()) {
    case VK::api: {
        const vrax::APIError &api = *error.apiError();
        const vrax::Problem &problem = api.problem();
        std::optional<QString> correlation = api.correlationId();
        if (!correlation)
            correlation = header(api.headers(), "x-request-id");
        return AppError::classify(api.status(), wwwAuthenticateCode(api.headers()),
                                  problem.detail ? problem.detail : problem.title, correlation,
                                  retryAfterSeconds(api.headers()), wwwAuthenticateReason(api.headers()));
    }
    case VK::connection:
        if (isCancellation(error.underlying()))
            return cancelledError();
        return AppError(K::offline, ErrorRecovery::retry(), error.underlyingDescription());
    case VK::decoding:
        return AppError(K::unexpectedResponse, ErrorRecovery::retry(), error.underlyingDescription());
    case VK::encoding:
        return AppError(K::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
    case VK::configuration:
        return AppError(K::unknown, ErrorRecovery::none(), error.message());
    case VK::stream:
        return AppError(K::streamFailed, ErrorRecovery::retry(), error.message());
    case VK::timeout:
        return AppError(K::timeout, ErrorRecovery::retry());
    }
    return AppError(K::unknown, ErrorRecovery::retry(), error.description());
}

bool sameOptional(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

} // namespace

AppError::AppError(Kind kind, ErrorRecovery recovery, std::optional<QString> detail,
                   std::optional<QString> correlationId, std::optional<qint64> status, std::optional<QString> code,
                   std::optional<QString> reason)
    : id(QUuid::createUuid()), kind(kind), recovery(recovery), detail(std::move(detail)),
      correlationId(std::move(correlationId)), status(status), code(std::move(code)), reason(std::move(reason))
{
}

AppError::AppError(const vrax::VRAXError &error) : AppError(fromVRAX(error)) {}

bool operator==(const AppError &a, const AppError &b)
{
    return a.kind == b.kind && a.recovery == b.recovery && a.status == b.status
           && sameOptional(a.correlationId, b.correlationId) && sameOptional(a.code, b.code);
}

AppError AppError::classify(qint64 status, const std::optional<QString> &code, const std::optional<QString> &detail,
                            const std::optional<QString> &correlationId, std::optional<qint64> retryAfterSeconds,
                            const std::optional<QString> &reason)
{
    const qint64 wait = retryAfterSeconds.value_or(defaultWaitSeconds);
    std::optional<CodeRow> row;
    if (code) {
        if (*code == QLatin1String("mfa_required")) {
            if (reason && *reason == QLatin1String("not_enrolled"))
                row = CodeRow{Kind::mfaNotEnrolled, ErrorRecovery::openSettings(SettingsPane::account)};
            else
                row = CodeRow{Kind::mfaRequired, ErrorRecovery::none()};
        } else {
            row = rowForCode(*code, wait);
        }
    }
    if (!row)
        row = rowForStatus(status, wait);
    return AppError(row->kind, row->recovery, detail, correlationId, status, code, reason);
}

AppError AppError::fromException(std::exception_ptr error)
{
    if (!error)
        return AppError(Kind::unknown, ErrorRecovery::retry());
    try {
        std::rethrow_exception(error);
    } catch (const AppError &appError) {
        return appError;
    } catch (const vrax::CancellationError &) {
        return cancelledError();
    } catch (const vrax::VRAXError &vraxError) {
        return fromVRAX(vraxError);
    } catch (const std::exception &other) {
        return AppError(Kind::unknown, ErrorRecovery::retry(), QString::fromUtf8(other.what()));
    } catch (...) {
        return AppError(Kind::unknown, ErrorRecovery::retry());
    }
}

bool AppError::needsFreshIdempotencyKey() const
{
    if (!status)
        return false;
    if (*status == 409 && kind == Kind::conflict)
        return code.value_or(QString()) != QLatin1String("IDEMPOTENCY_KEY_REUSED");
    return *status == 401 && kind == Kind::mfaRequired;
}

AppError AppError::forAgentOperation() const
{
    if (status == 403 && detail && detail->contains(QLatin1String("suspend"), Qt::CaseInsensitive))
        return AppError(Kind::agentSuspended, ErrorRecovery::contactOwner(), detail, correlationId, status, code,
                        reason);
    if (status == 410)
        return AppError(Kind::agentTerminated, ErrorRecovery::none(), detail, correlationId, status, code, reason);
    return *this;
}

bool AppError::isAccessLost() const
{
    return status == 403 && accessLostReasons().contains(reason.value_or(QString()));
}

const char *AppError::what() const noexcept
{
    if (m_what.isEmpty()) {
        QByteArray text = "AppError(" + kindName(kind).toUtf8();
        if (status)
            text += ", status " + QByteArray::number(*status);
        if (code)
            text += ", code " + code->toUtf8();
        text += ')';
        m_what = text;
    }
    return m_what.constData();
}

const QSet<QString> &accessLostReasons()
{
    static const QSet<QString> reasons{QStringLiteral("not_a_member"), QStringLiteral("membership_suspended")};
    return reasons;
}

std::optional<QString> wwwAuthenticateCode(const LowercasedHeaders &headers)
{
    const auto value = header(headers, "www-authenticate");
    if (value && value->contains(QLatin1String("mfa_required")))
        return QStringLiteral("mfa_required");
    return std::nullopt;
}

std::optional<QString> wwwAuthenticateReason(const LowercasedHeaders &headers)
{
    const auto value = header(headers, "www-authenticate");
    if (!value)
        return std::nullopt;
    static const QLatin1String marker("reason=\"");
    const qsizetype start = value->indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + marker.size();
    const qsizetype end = value->indexOf(QLatin1Char('"'), from);
    if (end < 0)
        return std::nullopt;
    return value->mid(from, end - from);
}

std::optional<qint64> retryAfterSeconds(const LowercasedHeaders &headers)
{
    return retryAfterSeconds(headers, vrax::Clock::current().wallNow());
}

std::optional<qint64> retryAfterSeconds(const LowercasedHeaders &headers, const QDateTime &now)
{
    std::optional<qint64> wait;
    if (const auto retryAfter = header(headers, "retry-after"))
        wait = readSecondsUp(*retryAfter);
    if (!wait) {
        if (const auto reset = header(headers, "x-ratelimit-reset")) {
            const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
            if (const auto ahead = readSecondsUp(*reset, nowSeconds); ahead && *ahead > 0)
                wait = ahead;
        }
    }
    if (!wait)
        return std::nullopt;
    return std::max<qint64>(*wait, 1);
}

} // namespace velko
