#include "app/views/components/ErrorCodePresentation.h"

#include "sdk/core/async/Cancellation.h"

namespace velko {

namespace {

AppError cancelledError()
{
    return AppError(AppError::Kind::cancelled, ErrorRecovery::none());
}

vrax::Task<std::optional<AppError>> verifyWhileCurrent(ErrorCodeSheet sheet, QString code)
{
    auto awaitedToken = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaitedToken);
    if (!sheet.isCurrent() || token.isCancelled() || !sheet.environment.verifyCode)
        co_return cancelledError();
    auto awaited = sheet.environment.verifyCode(code, sheet.client);
    std::optional<AppError> result = co_await std::move(awaited);
    if (!sheet.isCurrent() || token.isCancelled())
        co_return cancelledError();
    co_return result;
}

vrax::Task<RecoveryCheck> verifyRecoveryWhileCurrent(ErrorCodeSheet sheet, QString code)
{
    auto awaitedToken = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaitedToken);
    if (!sheet.isCurrent() || token.isCancelled() || !sheet.environment.verifyRecoveryCode)
        co_return RecoveryCheck(cancelledError());
    auto awaited = sheet.environment.verifyRecoveryCode(code, sheet.client);
    RecoveryCheck result = co_await std::move(awaited);
    if (!sheet.isCurrent() || token.isCancelled())
        co_return RecoveryCheck(cancelledError());
    co_return result;
}

} // namespace

bool isSameClient(const vrax::VRAXClient &a, const vrax::VRAXClient &b)
{
    return &a.configuration() == &b.configuration();
}

bool ErrorCodeSheet::presentationIsCurrent() const
{
    const auto state = lifetime.lock();
    return state && state->isVisible && state->errorID == errorID && token && state->presentationID == token;
}

bool ErrorCodeSheet::isCurrent() const
{
    if (!environment.signedInClient)
        return false;
    const std::optional<vrax::VRAXClient> current = environment.signedInClient();
    return current && isSameClient(*current, client) && presentationIsCurrent();
}

TwoFactorVerification::Operations ErrorCodeSheet::operations() const
{
    const ErrorCodeSheet sheet = *this;
    TwoFactorVerification::Operations ops;
    ops.contextIsCurrent = [sheet] { return sheet.isCurrent(); };
    ops.verifyCode = [sheet](QString code) { return verifyWhileCurrent(sheet, std::move(code)); };
    ops.verifyRecoveryCode = [sheet](QString code) { return verifyRecoveryWhileCurrent(sheet, std::move(code)); };
    ops.onRecoveryUsed = [sheet](int remaining) {
        if (sheet.isCurrent() && sheet.environment.recoveryCodesUsed)
            sheet.environment.recoveryCodesUsed(remaining);
    };
    ops.onConfirmed = [sheet] {
        if (sheet.isCurrent() && sheet.retry)
            sheet.retry();
    };
    return ops;
}

void ErrorCodeSheet::contentGone() const
{
    if (const auto state = lifetime.lock(); state && token && state->presentationID == token)
        state->presentationID.reset();
}

} // namespace velko
