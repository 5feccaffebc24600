#include "app/settings/SettingsSession.h"

#include "app/agents/AgentDirectory.h"
#include "app/auth/AuthController.h"
#include "app/integrations/IntegrationSettings.h"
#include "app/settings/AccountSettings.h"
#include "app/settings/AdvancedSettings.h"
#include "app/settings/ApprovalSettings.h"
#include "app/settings/DevicesSettings.h"
#include "app/settings/NotificationSettings.h"
#include "app/settings/WorkspaceSettings.h"

namespace velko {

namespace {

bool sameSettingsClient(const std::optional<vrax::VRAXClient> &held, const vrax::VRAXClient &client)
{
    // Copies of one client share their state: compare by identity.
    return held && &held->configuration() == &client.configuration();
}

vrax::Task<StoredKeyPrefixes> loadSettingsKeyPrefixes(std::weak_ptr<Model> weakSession,
                                                      std::weak_ptr<AuthController> weakAuth)
{
    auto session = std::static_pointer_cast<SettingsSession>(weakSession.lock());
    auto auth = weakAuth.lock();
    if (!session || !auth || !session->isCurrent())
        co_return StoredKeyPrefixes{};
    session.reset();
    auto awaited = auth->loadLocalKeyPrefixes();
    co_return co_await std::move(awaited);
}

Identity withoutWorkspaceName(Identity identity)
{
    identity.workspace.name.clear();
    return identity;
}

} // namespace

SettingsSession::SettingsSession(Identity identity, vrax::VRAXClient client, std::weak_ptr<AuthController> auth)
    : m_identity(std::move(identity)), m_client(std::move(client)), m_auth(std::move(auth))
{
    m_onSessionEnded = [auth = m_auth, client = m_client]() {
        if (auto controller = auth.lock())
            controller->runInBackground(controller->handleSessionEnd(client));
    };
}

bool SettingsSession::isCurrent() const
{
    if (m_isRetired)
        return false;
    const auto controller = m_auth.lock();
    if (!controller || !sameSettingsClient(controller->client(), m_client))
        return false;
    const Identity *ready = controller->phase().identity();
    if (!controller->phase().is(AuthPhase::Kind::ready) || !ready)
        return false;
    return withoutWorkspaceName(*ready) == withoutWorkspaceName(m_identity);
}

void SettingsSession::retire()
{
    if (m_isRetired)
        return;
    m_isRetired = true;
    if (m_notificationsModel)
        m_notificationsModel->retirePrefs();
    if (m_accountModel)
        m_accountModel->retireInstructions();
    if (m_devicesModel)
        m_devicesModel->retire();
}

void SettingsSession::applyWorkspaceName(const QString &name)
{
    if (name.isEmpty() || m_identity.workspace.name == name)
        return;
    m_identity.workspace.name = name;
    notifyChanged();
}

std::shared_ptr<AccountSettings> SettingsSession::account()
{
    if (m_accountModel)
        return m_accountModel;
    auto model = makeModel<AccountSettings>(m_client, m_identity.user.has_value());
    const std::weak_ptr<AuthController> auth = m_auth;
    const QString workspaceId = m_identity.workspace.id;
    model->onSessionEnded = m_onSessionEnded;
    model->onDeletionStarted = [auth]() {
        if (auto controller = auth.lock())
            controller->setDeletingAccount(true);
    };
    model->onDeletionFailed = [auth]() {
        if (auto controller = auth.lock())
            controller->setDeletingAccount(false);
    };
    model->onLeavingStarted = [auth]() {
        if (auto controller = auth.lock())
            controller->setLeavingWorkspace(true);
    };
    model->onLeavingFailed = [auth]() {
        if (auto controller = auth.lock())
            controller->setLeavingWorkspace(false);
    };
    model->onLeft = [auth, workspaceId]() {
        if (auto controller = auth.lock())
            controller->runInBackground(controller->didLeaveWorkspace(workspaceId));
    };
    m_accountModel = model;
    return model;
}

std::shared_ptr<DevicesSettings> SettingsSession::devices()
{
    if (m_devicesModel)
        return m_devicesModel;
    const std::weak_ptr<Model> weakSession = weak_from_this();
    const std::weak_ptr<AuthController> auth = m_auth;
    auto loadPrefixes = [weakSession, auth]() { return loadSettingsKeyPrefixes(weakSession, auth); };
    auto contextIsCurrent = [weakSession]() {
        const auto session = std::static_pointer_cast<SettingsSession>(weakSession.lock());
        return session && session->isCurrent();
    };
    auto model = makeModel<DevicesSettings>(m_client, m_identity.user.has_value(), loadPrefixes, contextIsCurrent);
    model->onSessionEnded = m_onSessionEnded;
    model->onLocalKeyRevoked = [auth](const QString &prefix) {
        if (auto controller = auth.lock())
            controller->runInBackground(controller->forgetLocalKey(prefix));
    };
    m_devicesModel = model;
    return model;
}

std::shared_ptr<AdvancedSettings> SettingsSession::advanced()
{
    if (m_advancedModel)
        return m_advancedModel;
    auto model = makeModel<AdvancedSettings>(m_client, m_identity);
    model->onSessionEnded = m_onSessionEnded;
    m_advancedModel = model;
    return model;
}

std::shared_ptr<WorkspaceSettings> SettingsSession::workspace()
{
    if (m_workspaceModel)
        return m_workspaceModel;
    auto model = makeModel<WorkspaceSettings>(m_client, m_identity);
    const std::weak_ptr<AuthController> auth = m_auth;
    model->onSessionEnded = m_onSessionEnded;
    model->onRenamed = [auth](const QString &name) {
        if (auto controller = auth.lock())
            controller->renameOpenWorkspace(name);
    };
    model->onAccessChanged = [auth]() {
        if (auto controller = auth.lock())
            controller->runInBackground(controller->refreshAccess());
    };
    m_workspaceModel = model;
    return model;
}

std::shared_ptr<ApprovalSettings> SettingsSession::approvals()
{
    if (m_approvalsModel)
        return m_approvalsModel;
    auto model = makeModel<ApprovalSettings>(m_client, m_identity);
    model->setOnSessionEnded(m_onSessionEnded);
    model->directory()->setOnSessionEnded(m_onSessionEnded);
    m_approvalsModel = model;
    return model;
}

std::shared_ptr<NotificationSettings> SettingsSession::notifications()
{
    if (m_notificationsModel)
        return m_notificationsModel;
    const std::weak_ptr<Model> weakSession = weak_from_this();
    const std::weak_ptr<AuthController> auth = m_auth;
    const vrax::VRAXClient client = m_client;
    const Identity identity = m_identity;
    auto contextIsCurrent = [weakSession, auth, client, identity]() {
        const auto session = std::static_pointer_cast<SettingsSession>(weakSession.lock());
        const auto controller = auth.lock();
        if (!session || session->isRetired() || !controller || !sameSettingsClient(controller->client(), client))
            return false;
        const Identity *ready = controller->phase().identity();
        if (!controller->phase().is(AuthPhase::Kind::ready) || !ready
            || withoutWorkspaceName(*ready) != withoutWorkspaceName(identity))
            return false;
        const bool isManager = ready->role == WorkspaceRole::admin() || ready->role == WorkspaceRole::owner();
        return isManager && ready->allows(QStringLiteral("notifications:read"))
               && ready->allows(QStringLiteral("notifications:write"));
    };
    auto model = makeModel<NotificationSettings>(m_client, m_identity, contextIsCurrent);
    model->setOnSessionEnded(m_onSessionEnded);
    m_notificationsModel = model;
    return model;
}

std::shared_ptr<IntegrationSettings> SettingsSession::integrations()
{
    if (m_integrationsModel)
        return m_integrationsModel;
    const std::weak_ptr<AuthController> auth = m_auth;
    const vrax::VRAXClient client = m_client;
    const QString workspaceId = m_identity.workspace.id;
    const std::optional<QString> userId = m_identity.userId();
    // The sign-in the model was made for, still allowed to change integrations.
    auto contextIsCurrent = [auth, client, workspaceId, userId]() {
        const auto controller = auth.lock();
        if (!controller || !sameSettingsClient(controller->client(), client))
            return false;
        const Identity *ready = controller->phase().identity();
        if (!controller->phase().is(AuthPhase::Kind::ready) || !ready || ready->workspace.id != workspaceId
            || ready->userId() != userId)
            return false;
        return ready->role.isDeveloperOrHigher() && ready->allows(QStringLiteral("agents:write"));
    };
    auto model = makeModel<IntegrationSettings>(m_client, m_identity, contextIsCurrent);
    model->onSessionEnded = m_onSessionEnded;
    m_integrationsModel = model;
    return model;
}

} // namespace velko
