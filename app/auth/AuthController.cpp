// AuthController: construction, the observed state and its setters, the
// helpers every operation uses (clients, reading and removing stored keys),
// and the retry a failed phase offers.

#include "app/auth/AuthController.h"

#include "app/auth/SignInRules.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/platform/Log.h"

#include "sdk/core/async/CancellationError.h"

#include <QtCore/QCoreApplication>

namespace velko {

// --- Construction and observed state ----------------------------------------------

AuthController::AuthController(Dependencies d)
    : m_credentials(std::move(d.credentials)), m_preferences(*d.preferences), m_aiConsent(*d.preferences),
      m_appleCredentials(std::move(d.appleCredentials)), m_makeClient(std::move(d.makeClient)),
      m_logoutWaitLimit(d.logoutWaitLimit)
{
    if (!m_makeClient)
        m_makeClient = [](const QString &key, const std::optional<QString> &ws) {
            return APIClientFactory::makeClient(key, ws);
        };
}

AuthController::~AuthController() = default;

QString AuthController::sessionOnlyNotice()
{
    return QCoreApplication::translate(
        "velko::AuthController",
        "This computer has no keyring (Secret Service), so you stay signed in only until Velko quits.",
        "Notice when keys cannot be stored");
}

void AuthController::setPhase(AuthPhase phase)
{
    m_phase = std::move(phase);
    notifyChanged();
    if (onPhaseChange)
        onPhaseChange(m_phase);
}

void AuthController::setClient(std::optional<vrax::VRAXClient> client)
{
    m_client = std::move(client);
    notifyChanged();
}

void AuthController::setSignInError(std::optional<SignInFailure> failure)
{
    setIfChanged(m_signInError, std::move(failure));
}

void AuthController::setWorkspaceSwitch(WorkspaceSwitchState state)
{
    setIfChanged(m_workspaceSwitch, std::move(state));
}

void AuthController::setAccessRefresh(AccessRefreshState state)
{
    setIfChanged(m_accessRefresh, std::move(state));
}

void AuthController::setPendingInvites(QList<WorkspaceInvite> invites)
{
    setIfChanged(m_pendingInvites, std::move(invites));
}

void AuthController::setRecoveryCodeReport(std::optional<RecoveryCodeReport> report)
{
    setIfChanged(m_recoveryCodeReport, std::move(report));
}

void AuthController::setAIConsentRecord(std::optional<AIConsentRecord> record)
{
    setIfChanged(m_aiConsentRecord, std::move(record));
}

void AuthController::setDeletingAccount(bool value)
{
    setIfChanged(m_isDeletingAccount, value);
}

void AuthController::setLeavingWorkspace(bool value)
{
    setIfChanged(m_isLeavingWorkspace, value);
}

void AuthController::requireCurrent(Ticket ticket) const
{
    if (!isCurrent(ticket))
        throw SignInSuperseded();
}

vrax::VRAXClient AuthController::makeClient(const QString &key, const std::optional<QString> &workspaceId) const
{
    return m_makeClient(key, workspaceId);
}

vrax::Task<std::optional<QString>> AuthController::readKeyOrNone(CredentialSlot slot)
{
    try {
        {
            auto awaited1 = m_credentials->read(slot);
            co_return co_await std::move(awaited1);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

vrax::Task<void> AuthController::removeKeyIgnoringErrors(CredentialSlot slot)
{
    try {
        {
            auto awaited2 = m_credentials->remove(slot);
            co_await std::move(awaited2);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        qCWarning(Log::auth()) << "could not remove a stored key";
    }
}

vrax::Task<void> AuthController::retryAfterFailure()
{
    if (m_failureRetry) {
        auto retry = m_failureRetry;
        {
            auto awaited3 = retry();
            co_await std::move(awaited3);
        }
    } else {
        {
            auto awaited4 = restore();
            co_await std::move(awaited4);
        }
    }
}

void AuthController::failWithRetry(const AppError &error, std::function<vrax::Task<void>()> retry)
{
    m_failureRetry = std::move(retry);
    setPhase(AuthPhase::failed(error));
}

std::function<vrax::Task<void>()> AuthController::showWorkspacesRetry()
{
    return [weak = std::weak_ptr<Model>(weak_from_this())]() -> vrax::Task<void> {
        return AuthController::showWorkspacesIfAlive(weak);
    };
}

std::function<vrax::Task<void>()> AuthController::selectWorkspaceRetry(const QString &workspaceId,
                                                                       bool opensAutomatically)
{
    return [weak = std::weak_ptr<Model>(weak_from_this()), workspaceId, opensAutomatically]() -> vrax::Task<void> {
        return AuthController::selectWorkspaceIfAlive(weak, workspaceId, opensAutomatically);
    };
}

vrax::Task<void> AuthController::showWorkspacesIfAlive(std::weak_ptr<Model> weak)
{
    auto model = std::static_pointer_cast<AuthController>(weak.lock());
    if (model) {
        auto awaited67 = model->showWorkspaces();
        co_await std::move(awaited67);
    }
}

vrax::Task<void> AuthController::selectWorkspaceIfAlive(std::weak_ptr<Model> weak, QString workspaceId,
                                                        bool opensAutomatically)
{
    auto model = std::static_pointer_cast<AuthController>(weak.lock());
    if (model) {
        auto awaited68 = model->selectWorkspace(workspaceId, opensAutomatically);
        co_await std::move(awaited68);
    }
}

} // namespace velko
