#pragma once

// The application's one error value. Every failure a feature keeps, shows or
// hands on is an AppError: made from a platform reply (classify), converted
// from any other error (fromException, or the constructor from VRAXError), or
// raised by a feature with a kind and a local code of its own.
//
//   try {
//       co_await sendRetryingInFlight(client, spec);
//   } catch (const velko::AppError &error) {
//       if (error.kind == velko::AppError::Kind::conflict) ...
//   }
//
// A plain copyable value; it can be thrown. Equality (operator==) compares
// kind, recovery, status, correlation identifier and code, never the
// identifier, the detail or the reason, so the same failure seen twice is equal.

#include "app/foundation/service/ErrorRecovery.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <exception>
#include <optional>

namespace vrax {
class VRAXError;
}

namespace velko {

class AppError : public std::exception
{
public:
    // The order is that of the wording tables; kindName gives the names.
    enum class Kind {
        offline,
        timeout,
        sessionEnded,
        noPermission,
        notFound,
        conflict,
        locked,
        invalidInput,
        rateLimited,
        quotaExceeded,
        planLimit,
        billingProblem,
        payloadTooLarge,
        featureUnavailable,
        serverUnavailable,
        unexpectedResponse,
        streamFailed,
        appleSignInFailed,
        appleSignInUnavailable,
        appleEmailNotVerified,
        appleAccountNotAllowed,
        signInWaitlisted,
        signInClosed,
        invalidKeyFormat,
        keyNotAccepted,
        codeNotAccepted,
        conversationEnded,
        mfaRequired,
        mfaNotEnrolled,
        workspaceSwitchRefused,
        companyAccessLost,
        agentTerminated,
        agentSuspended,
        cancelled,
        unknown,
    };
    static constexpr int kindCount = int(Kind::unknown) + 1;

    // A new error with a fresh identifier; every optional field absent unless given.
    AppError(Kind kind, ErrorRecovery recovery, std::optional<QString> detail = std::nullopt,
             std::optional<QString> correlationId = std::nullopt, std::optional<qint64> status = std::nullopt,
             std::optional<QString> code = std::nullopt, std::optional<QString> reason = std::nullopt);

    // The client library's error, classified (see fromException).
    explicit AppError(const vrax::VRAXError &error);

    QUuid id; // fresh for every error made; never compared
    Kind kind;
    ErrorRecovery recovery;
    std::optional<QString> detail;        // the platform's or the system's words; technical details only
    std::optional<QString> correlationId; // the platform's identifier of the failed request
    std::optional<qint64> status;         // HTTP status of the reply it came from
    std::optional<QString> code;          // the platform's machine code, or a feature's local code
    std::optional<QString> reason;        // the platform's second machine word ("not_enrolled")

    friend bool operator==(const AppError &a, const AppError &b);

    // --- Making errors --------------------------------------------------------

    // An error from a failed reply: the platform's code is looked up first
    // (exact match), then the status decides. Status, detail, correlation
    // identifier, code and reason are kept as given. A missing wait for a
    // rate limit counts as 30 seconds.
    static AppError classify(qint64 status, const std::optional<QString> &code = std::nullopt,
                             const std::optional<QString> &detail = std::nullopt,
                             const std::optional<QString> &correlationId = std::nullopt,
                             std::optional<qint64> retryAfterSeconds = std::nullopt,
                             const std::optional<QString> &reason = std::nullopt);

    // Any error as an AppError: an AppError unchanged (same identifier); a
    // cancellation as `cancelled`; a VRAXError by its case; a transport error
    // of the network layer as offline or timeout; anything else as `unknown`
    // with its description. Never throws. A null pointer reads as `unknown`.
    static AppError fromException(std::exception_ptr error);
    // The exception being handled (inside a catch block).
    static AppError fromCurrentException() { return fromException(std::current_exception()); }

    // --- Rules features apply ------------------------------------------------

    // Whether a write that failed with this error must be resent under a new
    // idempotency key: a 409 conflict other than a reused key, or a 401
    // two-factor challenge.
    bool needsFreshIdempotencyKey() const;
    // How a failed decision sent to a run reads: a 403 that mentions a
    // suspension is `agentSuspended`, a 410 is `agentTerminated`; anything
    // else is returned unchanged.
    AppError forAgentOperation() const;
    // A 403 whose reason says the person is no longer a member of the open company.
    bool isAccessLost() const;

    // --- Wording -------------------------------------------------------------

    QString title() const;
    QString message() const;
    // A symbol name of the platform's standard set ("wifi.slash"); the views
    // map it onto an icon.
    QString symbolName() const;
    // Plain text for "Copy Details": kind, status, code, request identifier,
    // detail and the time (now, in UTC), one per line.
    QString technicalDetails() const;
    QString technicalDetails(const QDateTime &now) const;

    // The kind's name as in the enumeration ("rateLimited").
    static QString kindName(Kind kind);

    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The reasons that mean the person lost access to the open company.
const QSet<QString> &accessLostReasons();

// Header readings of a reply; the map's names are lower case.
using LowercasedHeaders = QMap<QString, QString>;

// "mfa_required" when the "www-authenticate" value contains it.
std::optional<QString> wwwAuthenticateCode(const LowercasedHeaders &headers);
// The quoted value of the first reason="..." of "www-authenticate".
std::optional<QString> wwwAuthenticateReason(const LowercasedHeaders &headers);
// The wait of "retry-after" (seconds), else the time until "x-ratelimit-reset"
// (seconds since 1970, read against the wall clock `now`), rounded up and at
// least 1; nothing when neither reads.
std::optional<qint64> retryAfterSeconds(const LowercasedHeaders &headers);
std::optional<qint64> retryAfterSeconds(const LowercasedHeaders &headers, const QDateTime &now);

} // namespace velko
