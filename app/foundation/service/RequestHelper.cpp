#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/APIError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <algorithm>
#include <chrono>

namespace velko {

namespace {

// Longest wait we hand to the clock: far beyond any real answer, well inside
// what nanoseconds in 64 bits can hold, so a huge number never wraps round
// into a resend at once.
constexpr qint64 longestWaitSeconds = qint64(100) * 365 * 24 * 3600;

AppError classifyReply(const vrax::HTTPResponse &reply, const LowercasedHeaders &headers)
{
    const PlatformProblem problem = decodePlatformProblem(reply.body).value_or(PlatformProblem{});
    std::optional<QString> correlation = problem.correlationId;
    if (!correlation) {
        const auto it = headers.constFind(QStringLiteral("x-request-id"));
        if (it != headers.constEnd())
            correlation = *it;
    }
    return AppError::classify(reply.status, problem.code ? problem.code : wwwAuthenticateCode(headers),
                              problem.detail ? problem.detail : problem.title, correlation, retryAfterSeconds(headers),
                              problem.reason ? problem.reason : wwwAuthenticateReason(headers));
}

} // namespace

namespace detail {

void throwUndecodableReply(const QString &description, qint64 status)
{
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), description, std::nullopt, status);
}

} // namespace detail

vrax::Task<vrax::HTTPResponse> sendRetryingInFlight(vrax::VRAXClient client, vrax::RequestSpec spec,
                                                    QSet<qint64> acceptedStatuses)
{
    // The client would mint a key per send; a resend under a new key would be
    // a second write, so the key is fixed before the first send.
    if (spec.idempotent && !spec.options.idempotencyKey)
        spec.options.idempotencyKey = vrax::newUUIDString();

    for (int resends = 0;; ++resends) {
        std::optional<vrax::HTTPResponse> received;
        try {
            received.emplace(co_await client.sendRaw(spec));
        } catch (...) {
            throw AppError::fromCurrentException();
        }
        vrax::HTTPResponse reply = std::move(*received);
        const LowercasedHeaders headers = vrax::headerMap(reply.headers);

        if (reply.status == 202) {
            const std::optional<InFlightReply> inFlight = decodeInFlightReply(reply.body);
            if (!inFlight || inFlight->error != QStringLiteral("Accepted"))
                co_return reply;
            if (resends == maxInFlightResends)
                throw AppError(AppError::Kind::timeout, ErrorRecovery::retry(),
                               QStringLiteral("Idempotent request still in flight"), std::nullopt, 202);
            qint64 wait = defaultInFlightWaitSeconds;
            if (inFlight->retryAfterSeconds)
                wait = *inFlight->retryAfterSeconds;
            else if (const auto fromHeaders = retryAfterSeconds(headers))
                wait = *fromHeaders;
            wait = std::min(wait, longestWaitSeconds);
            try {
                co_await vrax::sleep(std::chrono::seconds(wait));
            } catch (const vrax::CancellationError &) {
                throw AppError(AppError::Kind::cancelled, ErrorRecovery::none());
            }
            continue;
        }
        if (vrax::isSuccessStatus(reply.status) || acceptedStatuses.contains(reply.status))
            co_return reply;
        throw classifyReply(reply, headers);
    }
}

} // namespace velko
