#include "app/settings/AccountSettings.h"

#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/schema/types/GetMfaStatusResponse.h"

#include <QtCore/QStandardPaths>

namespace velko {

AccountSettings::AccountSettings(vrax::VRAXClient client, bool isPersonal)
    : m_client(std::move(client)), m_isPersonal(isPersonal),
      m_instructionsEditor(makeModel<PersonalInstructionsEditor>()), m_leaveKey(vrax::newUUIDString())
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        m_exportFolder = cache + QStringLiteral("/ai.velko.mac/Exports");
}

void AccountSettings::reportSessionEnded()
{
    if (onSessionEnded)
        onSessionEnded();
}

vrax::Task<void> AccountSettings::loadTwoFactor()
{
    auto self = std::static_pointer_cast<AccountSettings>(shared_from_this());
    {
        ChangeBatch batch(self.get());
        self->m_twoFactor = self->m_twoFactor.reloading();
        self->notifyChanged();
    }
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/auth/mfa/status");
    auto sending = settingsRequest<vrax::GetMfaStatusResponse>(self->m_client, spec);
    const SettingsOutcome<vrax::GetMfaStatusResponse> outcome = co_await std::move(sending);
    const std::optional<vrax::GetMfaStatusResponse> &reply = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
    ChangeBatch batch(self.get());
    if (reply) {
        self->setIfChanged(self->m_twoFactorUnavailable, false);
        self->m_twoFactor =
            LoadState<TwoFactorStatus>::loaded(TwoFactorStatus{reply->enrolled, reply->recoveryRemaining});
        self->notifyChanged();
        co_return;
    }
    if (failure->kind == AppError::Kind::featureUnavailable)
        self->setIfChanged(self->m_twoFactorUnavailable, true);
    else if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    self->m_twoFactor = self->m_twoFactor.failing(*failure);
    self->notifyChanged();
}

} // namespace velko
