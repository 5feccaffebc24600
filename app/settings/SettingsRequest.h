#pragma once

// The one shape of a settings model's request: await the work (usually a
// send and decode), keep its outcome, the reply or the failure as an
// AppError, and let the model apply it after its own checks (is it still
// there, is the load still current); a failure that says the sign-in ended is
// reported to the session.
//
//   auto sending = settingsRequest<vrax::JSONValue>(self->m_client, spec);
//   const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
//   if (outcome.failure) {
//       reportIfSessionEnded(*outcome.failure, self->onSessionEnded);
//       ...
//   }
//
// A cancellation is a failure like any other (kind `cancelled`) unless the
// caller lets it pass through, when it ends the caller's task as well.

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/Formats.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Task.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace velko {

template <class T>
struct SettingsOutcome
{
    std::optional<T> value;          // set when the work succeeded
    std::optional<AppError> failure; // set when it failed
};

template <>
struct SettingsOutcome<void>
{
    std::optional<AppError> failure;
};

enum class SettingsCancellation {
    isFailure,     // kept as a failure of kind `cancelled`
    passesThrough, // thrown on to the caller
};

// Awaits `work` and keeps what it gave, or what it failed with.
template <class T>
vrax::Task<SettingsOutcome<T>> settingsOutcome(vrax::Task<T> work,
                                               SettingsCancellation cancellation = SettingsCancellation::isFailure)
{
    SettingsOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(work);
        else
            outcome.value.emplace(co_await std::move(work));
    } catch (const vrax::CancellationError &) {
        if (cancellation == SettingsCancellation::passesThrough)
            throw;
        outcome.failure = AppError::fromCurrentException();
    } catch (...) {
        outcome.failure = AppError::fromCurrentException();
    }
    co_return outcome;
}

// Sends `spec` and decodes the reply into T (sendDecoding).
template <class T>
vrax::Task<SettingsOutcome<T>> settingsRequest(vrax::VRAXClient client, vrax::RequestSpec spec,
                                               SettingsCancellation cancellation = SettingsCancellation::isFailure)
{
    return settingsOutcome(sendDecoding<T>(std::move(client), std::move(spec)), cancellation);
}

// Sends `spec` with `body` encoded as its JSON body; a body that cannot be
// encoded fails as `invalidInput` and is never sent.
template <class T, class Body>
vrax::Task<SettingsOutcome<T>> settingsWrite(vrax::VRAXClient client, vrax::RequestSpec spec, Body body)
{
    std::optional<AppError> refusal;
    try {
        spec.body = client.encode(body);
    } catch (const std::exception &error) {
        refusal = AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    } catch (...) {
        refusal = AppError::fromCurrentException();
    }
    if (refusal) {
        SettingsOutcome<T> refused;
        refused.failure = std::move(refusal);
        co_return refused;
    }
    auto sending = settingsRequest<T>(std::move(client), std::move(spec));
    SettingsOutcome<T> outcome = co_await std::move(sending);
    co_return outcome;
}

// A DELETE of `path`, retried safely under a new idempotency key of its own.
inline vrax::RequestSpec settingsDelete(QString path)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("DELETE");
    spec.path = std::move(path);
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    return spec;
}

// Calls `onSessionEnded` (when set) if `failure` says the sign-in has ended.
inline void reportIfSessionEnded(const AppError &failure, const std::function<void()> &onSessionEnded)
{
    if (failure.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
}

} // namespace velko
