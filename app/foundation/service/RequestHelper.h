#pragma once

// How the application sends the requests it builds itself. Both helpers fail
// only with AppError, and run in the caller's task (a model on the main thread
// gets its reply and its error there); they keep nothing between calls.
//
//   vrax::RequestSpec spec = ...;              // idempotent, with its key
//   vrax::HTTPResponse reply = co_await velko::sendRetryingInFlight(client, spec);
//   Mission mission = co_await velko::sendDecoding<Mission>(client, spec);
//
// A write the platform answers with 202 and "error": "Accepted" is still
// being processed from an earlier send under the same idempotency key: the
// helper waits ("retry_after_seconds", else the "retry-after" header, else 30
// seconds, on the injectable clock) and sends the very same request again, at
// most three times; a fourth such answer fails as `timeout` ("Idempotent
// request still in flight", status 202). Any other status outside 200-299
// (and not accepted by the caller) is read as a problem body and classified.

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/PlatformReplies.h"

#include "sdk/core/HTTPTransport.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QSet>

namespace velko {

// How many times a write answered as still in flight is sent again.
inline constexpr int maxInFlightResends = 3;
// The wait when neither the in-flight answer nor its headers name one.
inline constexpr qint64 defaultInFlightWaitSeconds = 30;

// Sends `spec` and returns the reply whatever its status when the status is
// 200-299 or one of `acceptedStatuses`. An idempotent request without a key of
// its own gets one here, once, so every resend repeats the same write.
// Throws AppError.
vrax::Task<vrax::HTTPResponse> sendRetryingInFlight(vrax::VRAXClient client, vrax::RequestSpec spec,
                                                    QSet<qint64> acceptedStatuses = {});

namespace detail {
// The AppError of a reply body that does not decode as the expected type.
[[noreturn]] void throwUndecodableReply(const QString &description, qint64 status);
} // namespace detail

// Sends `spec` like sendRetryingInFlight (no accepted statuses) and decodes the
// reply body into T: a platform record, JSONValue, or an application reply
// type with a decodeJSON of its own. An empty body gives T::empty() when T has
// one (NoContent); otherwise it fails like any body that does not decode:
// `unexpectedResponse`, recovery retry, with the reply's status.
template <class T>
vrax::Task<T> sendDecoding(vrax::VRAXClient client, vrax::RequestSpec spec)
{
    vrax::HTTPResponse reply = co_await sendRetryingInFlight(std::move(client), std::move(spec));
    if constexpr (EmptyReplyDecodable<T>) {
        if (reply.body.isEmpty())
            co_return T::empty();
    }
    std::optional<T> value;
    try {
        value.emplace(vrax::decodeValue<T>(reply.body));
    } catch (const vrax::DecodingError &error) {
        detail::throwUndecodableReply(error.description(), reply.status);
    } catch (const std::exception &error) {
        detail::throwUndecodableReply(QString::fromUtf8(error.what()), reply.status);
    }
    co_return std::move(*value);
}

} // namespace velko
