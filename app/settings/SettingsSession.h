#pragma once

// SettingsSession: the owner of the settings models of one signed-in
// identity. The settings window and the company settings page each hold at
// most one; they keep it while isCurrent() holds and otherwise retire it and
// make a new one.
//
//   auto session = velko::makeModel<velko::SettingsSession>(identity, *auth->client(), auth);
//   auto account = session->account();   // made on first use, then the same object
//   ...
//   session->retire();                   // when its owner replaces it
//
// Main thread only. It sends no request of its own. Every callback it hands
// to a model holds the session and the sign-in controller weakly and does
// nothing (or answers false) once they have gone.

#include "app/auth/Identity.h"
#include "app/foundation/runtime/Model.h"

#include "sdk/core/VRAXClient.h"

#include <functional>
#include <memory>

namespace velko {

class AccountSettings;
class AdvancedSettings;
class ApprovalSettings;
class NotificationSettings;
class WorkspaceSettings;
class AuthController;
class DevicesSettings;
class IntegrationSettings;

class SettingsSession : public Model
{
    Q_OBJECT

public:
    // Use makeModel<SettingsSession>(identity, client, auth).
    SettingsSession(Identity identity, vrax::VRAXClient client, std::weak_ptr<AuthController> auth);

    const Identity &identity() const { return m_identity; }
    const vrax::VRAXClient &client() const { return m_client; }
    // Reports the end of the sign-in to the controller; every model gets it.
    const std::function<void()> &onSessionEnded() const { return m_onSessionEnded; }
    bool isRetired() const { return m_isRetired; }

    // Whether the session still belongs to the sign-in the controller shows:
    // the same client, ready, and the same identity apart from the company's
    // display name.
    bool isCurrent() const;
    // Ends the background work of its models; at most once.
    void retire();
    // Takes over a new display name of the company; an empty one changes nothing.
    void applyWorkspaceName(const QString &name);

    std::shared_ptr<AccountSettings> account();
    std::shared_ptr<DevicesSettings> devices();
    std::shared_ptr<AdvancedSettings> advanced();
    std::shared_ptr<WorkspaceSettings> workspace();
    std::shared_ptr<ApprovalSettings> approvals();
    std::shared_ptr<NotificationSettings> notifications();
    std::shared_ptr<IntegrationSettings> integrations();

private:
    Identity m_identity;
    vrax::VRAXClient m_client;
    std::function<void()> m_onSessionEnded;
    std::weak_ptr<AuthController> m_auth;
    bool m_isRetired = false;
    std::shared_ptr<AccountSettings> m_accountModel;
    std::shared_ptr<DevicesSettings> m_devicesModel;
    std::shared_ptr<AdvancedSettings> m_advancedModel;
    std::shared_ptr<WorkspaceSettings> m_workspaceModel;
    std::shared_ptr<ApprovalSettings> m_approvalsModel;
    std::shared_ptr<NotificationSettings> m_notificationsModel;
    std::shared_ptr<IntegrationSettings> m_integrationsModel;
};

} // namespace velko
