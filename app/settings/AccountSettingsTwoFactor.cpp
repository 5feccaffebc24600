// Two-factor authentication: set-up, its confirmation, removal, and undoing a
// set-up the person left. Secrets and recovery codes go to the caller only.

#include "app/settings/AccountSettings.h"

#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXError.h"
#include "sdk/schema/types/DisableMfaResponse.h"
#include "sdk/schema/types/MfaEnrolment.h"

namespace velko {

void AccountSettings::setTwoFactor(LoadState<TwoFactorStatus> state)
{
    m_twoFactor = std::move(state);
    notifyChanged();
}

vrax::Task<TwoFactorEnrolmentResult> AccountSettings::enrolTwoFactor(QString key)
{
    return runEnrol(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(key));
}

vrax::Task<TwoFactorEnrolmentResult> AccountSettings::runEnrol(std::shared_ptr<AccountSettings> self, QString key)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/auth/mfa/enrol");
    spec.idempotent = true;
    spec.options.idempotencyKey = key;
    auto sending = settingsRequest<vrax::MfaEnrolment>(self->m_client, spec);
    const SettingsOutcome<vrax::MfaEnrolment> outcome = co_await std::move(sending);
    const std::optional<vrax::MfaEnrolment> &reply = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
    if (reply) {
        self->setIfChanged(self->m_twoFactorUnavailable, false);
        co_return TwoFactorEnrolmentResult(TwoFactorEnrolment{reply->otpauthURL, reply->secret, reply->recoveryCodes});
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    if (failure->kind == AppError::Kind::conflict) {
        auto awaited = self->loadTwoFactor();
        co_await std::move(awaited);
    } else if (failure->kind == AppError::Kind::featureUnavailable) {
        self->setIfChanged(self->m_twoFactorUnavailable, true);
    }
    co_return TwoFactorEnrolmentResult(*failure);
}

vrax::Task<std::optional<AppError>> AccountSettings::confirmTwoFactor(QString code)
{
    return runConfirm(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(code));
}

vrax::Task<std::optional<AppError>> AccountSettings::runConfirm(std::shared_ptr<AccountSettings> self, QString code)
{
    auto awaitedCheck = verifyTwoFactorCode(std::move(code), self->m_client);
    const std::optional<AppError> error = co_await std::move(awaitedCheck);
    if (error)
        co_return error;
    auto awaited = self->loadTwoFactor();
    co_await std::move(awaited);
    co_return std::nullopt;
}

vrax::Task<std::optional<AppError>> AccountSettings::disableTwoFactor(QString code, bool usesRecoveryCode)
{
    return runDisable(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(code), usesRecoveryCode);
}

vrax::Task<std::optional<AppError>> AccountSettings::runDisable(std::shared_ptr<AccountSettings> self, QString code,
                                                                bool usesRecoveryCode)
{
    vrax::JSONObject body;
    body.insert(usesRecoveryCode ? QStringLiteral("recovery_code") : QStringLiteral("code"), vrax::JSONValue(code));
    std::optional<AppError> failure;
    vrax::RequestSpec spec;
    try {
        spec.body = self->m_client.encode(vrax::JSONValue(body));
    } catch (const vrax::VRAXError &error) {
        failure = AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
    }
    if (!failure) {
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/auth/mfa/disable");
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::newUUIDString();
        try {
            auto awaited = sendDecoding<vrax::DisableMfaResponse>(self->m_client, spec);
            co_await std::move(awaited);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }
    if (!failure || failure->kind == AppError::Kind::notFound) {
        auto awaited = self->loadTwoFactor();
        co_await std::move(awaited);
        co_return std::nullopt;
    }
    // The platform answers a wrong code as an ended sign-in: it is the code
    // that failed, not the sign-in.
    if (failure->kind == AppError::Kind::sessionEnded)
        co_return AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), failure->detail, failure->correlationId,
                           failure->status);
    co_return failure;
}

vrax::Task<std::optional<AppError>> AccountSettings::undoAbandonedTwoFactorSetup(QStringList recoveryCodes)
{
    return runUndoSetup(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(recoveryCodes));
}

vrax::Task<std::optional<AppError>> AccountSettings::runUndoSetup(std::shared_ptr<AccountSettings> self,
                                                                  QStringList recoveryCodes)
{
    if (recoveryCodes.isEmpty())
        co_return std::nullopt;
    auto awaited = runDisable(self, recoveryCodes.first(), true);
    const std::optional<AppError> result = co_await std::move(awaited);
    if (result)
        qCCritical(Log::settings()).noquote()
            << QStringLiteral("Undoing abandoned two-factor setup failed: %1").arg(AppError::kindName(result->kind));
    co_return result;
}

} // namespace velko
