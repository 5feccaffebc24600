#include "app/views/components/ErrorViewEnvironment.h"

#include "app/auth/AuthController.h"
#include "app/foundation/runtime/TaskRegistry.h"

namespace velko {

namespace {

vrax::Task<void> signOutIfAlive(std::weak_ptr<AuthController> weak)
{
    auto auth = weak.lock();
    if (!auth)
        co_return;
    auto awaited = auth->signOut(SignOutReason::userRequested);
    co_await std::move(awaited);
}

vrax::Task<void> handleRefusedIfAlive(std::weak_ptr<AuthController> weak, AppError error, vrax::VRAXClient client)
{
    auto auth = weak.lock();
    if (!auth)
        co_return;
    auto awaited = auth->handleAccessRefused(std::move(error), std::move(client));
    co_await std::move(awaited);
}

} // namespace

ErrorViewEnvironment ErrorViewEnvironment::forAuth(const std::shared_ptr<AuthController> &auth, TaskRegistry &tasks)
{
    const std::weak_ptr<AuthController> weak = auth;
    ErrorViewEnvironment environment;
    environment.signedInClient = [weak]() -> std::optional<vrax::VRAXClient> {
        auto strong = weak.lock();
        return strong ? strong->client() : std::nullopt;
    };
    environment.signInChanges = auth.get();
    environment.signOut = [weak, &tasks] { tasks.spawn(signOutIfAlive(weak)); };
    environment.handleAccessRefused = [weak](AppError error, vrax::VRAXClient client) {
        return handleRefusedIfAlive(weak, std::move(error), std::move(client));
    };
    environment.recoveryCodesUsed = [weak](int remaining) {
        if (auto strong = weak.lock()) {
            RecoveryCodeReport report;
            report.remaining = remaining;
            strong->setRecoveryCodeReport(report);
        }
    };
    environment.verifyCode = [](QString code, vrax::VRAXClient client) {
        return verifyTwoFactorCode(std::move(code), std::move(client));
    };
    environment.verifyRecoveryCode = [](QString code, vrax::VRAXClient client) {
        return verifyTwoFactorRecoveryCode(std::move(code), std::move(client));
    };
    return environment;
}

} // namespace velko
