#pragma once

// Small helpers shared by AuthController's sources (inside them only).

#include "app/auth/AuthController.h"
#include "app/auth/SignInRules.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Task.h"
#include "sdk/schema/types/ListMyTenantsResponse.h"

namespace velko {

inline bool sameSignInClient(const std::optional<vrax::VRAXClient> &held, const vrax::VRAXClient &client)
{
    // Clients compare by identity: copies of one handle share their state.
    return held && &held->configuration() == &client.configuration();
}

// A 403 that means the person is no longer a member of the company. Only
// these lose the company (and its stored key): any other 403, two-factor
// demand or not, fails and keeps the key, which may be the only copy.
inline bool meansLostAccess(const AppError &error)
{
    return error.status == 403 && accessLostReasons().contains(error.reason.value_or(QString()));
}

inline bool isOpenPhase(const AuthPhase &phase)
{
    return phase.is(AuthPhase::Kind::provisioningWorkspace) || phase.is(AuthPhase::Kind::awaitingAIConsent)
           || phase.is(AuthPhase::Kind::ready);
}

inline QList<WorkspaceSummary> workspaceSummaries(const QList<vrax::ListMyTenantsResponseMembership> &memberships,
                                                  const std::optional<QString> &hidden = std::nullopt)
{
    QList<WorkspaceSummary> out;
    for (const auto &m : memberships)
        if (!hidden || m.tenantId != *hidden)
            out.append(WorkspaceSummary::fromMembership(m));
    return out;
}

inline AppError plainError(AppError::Kind kind, ErrorRecovery recovery, std::optional<QString> detail = std::nullopt)
{
    return AppError(kind, recovery, std::move(detail));
}

// How one awaited step of a sign-in ended: done, dropped because a newer
// sign-in superseded it, or failed. A cancellation passes through.
struct SignInStepOutcome
{
    bool superseded = false;
    std::optional<AppError> failure;
};

inline vrax::Task<SignInStepOutcome> signInStepOutcome(vrax::Task<void> step)
{
    SignInStepOutcome outcome;
    try {
        co_await std::move(step);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
        outcome.superseded = true;
    } catch (...) {
        outcome.failure = AppError::fromCurrentException();
    }
    co_return outcome;
}

} // namespace velko
