#pragma once

#include "sdk/core/JSONValue.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace velko {

// The limits and usage behind a run's failure, as far as the platform sent
// them. Every field may be empty.
struct RunFailureDetails
{
    std::optional<double> limitUSD;
    std::optional<double> spentUSD;
    std::optional<double> limitMs;
    std::optional<double> elapsedMs;
    std::optional<qint64> limitTokens;
    std::optional<qint64> usedTokens;
    std::optional<QString> partialResponse;
    std::optional<bool> quotaExhausted;
    std::optional<double> retryAfterMs;
    std::optional<double> staleSeconds;

    // Reads the platform's failure details. A value of the wrong kind, or a
    // negative number, is passed over (the next key of a field is tried), so
    // odd details never hide the failure itself.
    static RunFailureDetails fromJSON(const std::optional<vrax::JSONObject> &json);

    friend bool operator==(const RunFailureDetails &, const RunFailureDetails &) = default;
};

size_t qHash(const RunFailureDetails &details, size_t seed = 0) noexcept;

// Why a run failed: its category (from the platform's code), the platform's
// own message and code as received, and the details behind it.
struct RunFailure
{
    enum class Reason {
        declinedByPerson,
        providerBusy,
        questionUnanswered,
        approvalExpired,
        stalled,
        agentMissing,
        quota,
        budget,
        tooLong,
        tooManyTokens,
        generic,
    };

    Reason reason = Reason::generic;
    std::optional<QString> message;
    std::optional<QString> code;
    RunFailureDetails details;

    static RunFailure make(const std::optional<QString> &code, const std::optional<QString> &message,
                           const std::optional<vrax::JSONObject> &details);
    // The category of a failure code: exact comparison, anything else generic.
    static Reason reasonForCode(const std::optional<QString> &code);

    friend bool operator==(const RunFailure &, const RunFailure &) = default;
};

size_t qHash(const RunFailure &failure, size_t seed = 0) noexcept;

// The text trimmed, when it is wording meant for a person; none when it is
// absent, blank, or only a machine code such as "run_stalled" or
// "MAX_TOKENS_EXCEEDED" (the caller then shows its own wording).
std::optional<QString> humanWording(const std::optional<QString> &text);

} // namespace velko
