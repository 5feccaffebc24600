// Deleting the account and leaving the company.

#include "app/settings/AccountSettings.h"

#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/Formats.h"
#include "sdk/schema/types/DeleteMeResponse.h"
#include "sdk/schema/types/LeaveTenantResponse.h"

#include <QtCore/QLocale>

namespace velko {

namespace {

bool isSuccessStatus(const std::optional<qint64> &status)
{
    return status && *status >= 200 && *status <= 299;
}

// Whether a failed deletion attempt may still have deleted the account: no
// reply heard, an in-flight wait that ran out, or a failure on the server.
bool deletionOutcomeIsUnknown(const AppError &error)
{
    if (error.kind == AppError::Kind::cancelled)
        return true;
    if (!error.status)
        return true;
    return *error.status == 202 || *error.status >= 500;
}

} // namespace

LeaveRefusal::LeaveRefusal(const AppError &error)
{
    if (!error.detail)
        return;
    const QString trimmed = error.detail->trimmed();
    if (trimmed.contains(QStringLiteral("ambassador"), Qt::CaseInsensitive)) {
        m_kind = Kind::soleAmbassador;
        return;
    }
    if (trimmed.contains(QStringLiteral("owner"), Qt::CaseInsensitive)) {
        m_kind = Kind::soleOwner;
        return;
    }
    if (!trimmed.isEmpty())
        m_detail = trimmed;
}

vrax::Task<std::optional<AppError>> AccountSettings::deleteAccount()
{
    return runDeletion(std::static_pointer_cast<AccountSettings>(shared_from_this()));
}

vrax::Task<std::optional<AppError>> AccountSettings::runDeletion(std::shared_ptr<AccountSettings> self)
{
    if (!self->m_isPersonal || self->m_deletion.isWorking())
        co_return std::nullopt;
    self->setIfChanged(self->m_deletion, ActionState::working());
    if (self->onDeletionStarted)
        self->onDeletionStarted();
    ++self->m_deletionAttempts;

    vrax::RequestSpec spec;
    spec.method = QStringLiteral("DELETE");
    spec.path = QStringLiteral("/api/v1/me");
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    std::optional<AppError> failure;
    qint64 workspaces = 0;
    try {
        auto awaited = sendDecoding<vrax::DeleteMeResponse>(self->m_client, spec);
        const vrax::DeleteMeResponse reply = co_await std::move(awaited);
        workspaces = reply.tenants.size();
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure) {
        qCInfo(Log::settings()).noquote() << QStringLiteral("Account deleted from %1 workspaces").arg(workspaces);
        self->setIfChanged(self->m_deletion, ActionState::done());
        co_return std::nullopt;
    }
    auto awaited = self->deletionFailure(*failure);
    co_return co_await std::move(awaited);
}

vrax::Task<std::optional<AppError>> AccountSettings::deletionFailure(AppError error)
{
    auto self = std::static_pointer_cast<AccountSettings>(shared_from_this());
    bool deleted = false;
    if (error.kind == AppError::Kind::notFound) {
        // Is the key still good? A key that no longer works after "not
        // found" belonged to an account that is gone.
        vrax::RequestSpec me;
        me.path = QStringLiteral("/api/v1/me");
        try {
            auto awaited = sendRetryingInFlight(self->m_client, me);
            co_await std::move(awaited);
        } catch (...) {
            deleted = AppError::fromCurrentException().kind == AppError::Kind::sessionEnded;
        }
    } else if (error.kind == AppError::Kind::unexpectedResponse && isSuccessStatus(error.status)) {
        deleted = true; // deleted; only the reply did not read
    } else if (error.kind == AppError::Kind::sessionEnded && self->m_deletionOutcomeUnknown) {
        // An earlier attempt whose outcome we never learnt deleted the
        // account, and its key with it. After attempts that were refused
        // outright, an ended session is only an expired key.
        deleted = true;
    }
    if (deletionOutcomeIsUnknown(error))
        self->m_deletionOutcomeUnknown = true;
    if (deleted) {
        self->setIfChanged(self->m_deletion, ActionState::done());
        co_return std::nullopt;
    }
    self->setIfChanged(self->m_deletion, ActionState::failed(error));
    if (self->onDeletionFailed)
        self->onDeletionFailed();
    co_return error;
}

vrax::Task<void> AccountSettings::leave(QString workspaceId)
{
    return runLeave(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(workspaceId));
}

vrax::Task<void> AccountSettings::runLeave(std::shared_ptr<AccountSettings> self, QString workspaceId)
{
    if (self->m_leaving.isWorking())
        co_return;
    self->setIfChanged(self->m_leaving, ActionState::working());
    if (self->onLeavingStarted)
        self->onLeavingStarted();
    const vrax::RequestSpec spec = leaveMembershipRequest(workspaceId, self->m_leaveKey);
    std::optional<AppError> failure;
    try {
        auto awaited = sendDecoding<vrax::LeaveTenantResponse>(self->m_client, spec);
        co_await std::move(awaited);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const bool left = !failure || failure->kind == AppError::Kind::notFound
                      || (failure->kind == AppError::Kind::unexpectedResponse && isSuccessStatus(failure->status));
    if (left) {
        self->setIfChanged(self->m_leaving, ActionState::done());
        self->m_leaveKey = vrax::newUUIDString();
        if (self->onLeft)
            self->onLeft();
        co_return;
    }
    if (self->onLeavingFailed)
        self->onLeavingFailed();
    if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    self->setIfChanged(self->m_leaving, ActionState::failed(*failure));
    // A refusal stands until the person changes something: the next
    // attempt is a new request. Any other failure repeats this one.
    if (failure->status == 409)
        self->m_leaveKey = vrax::newUUIDString();
}

} // namespace velko
