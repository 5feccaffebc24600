// The settings session against a real sign-in controller on the loopback
// platform: whether it still belongs to the sign-in shown, how its models
// reach the controller, and its retirement.

#include "app/settings/SettingsSession.h"
#include "app/integrations/IntegrationSettings.h"
#include "app/settings/AccountSettings.h"
#include "app/settings/AdvancedSettings.h"
#include "app/settings/ApprovalSettings.h"
#include "app/settings/DevicesSettings.h"
#include "app/settings/NotificationSettings.h"
#include "app/settings/WorkspaceSettings.h"
#include "tests/app/auth/AuthControllerFixture.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

const QByteArray personalUser = R"(,"user":{"user_id":"u1","email":"a@example.com"})";

class SettingsSessionTest : public AuthControllerFixture
{
protected:
    // Signs in to company "t1" and makes a session of the ready identity.
    void signIn(const QByteArray &user = personalUser)
    {
        server.on("GET", "/api/v1/me", ScriptedReply::json(200, meBody("t1", user)));
        server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, tenantBody("t1")));
        server.on("GET", "/api/v1/me/tenants", ScriptedReply::json(200, tenantsBody({membership("t1")})));
        drive(controller->signInWithKey(platformKey(QStringLiteral("abc"))));
        controller->grantAIConsent();
        ASSERT_EQ(phase(), AuthPhase::Kind::ready);
        session = makeModel<SettingsSession>(*controller->phase().identity(), *controller->client(), controller);
    }
    void TearDown() override
    {
        session.reset();
        AuthControllerFixture::TearDown();
    }

    std::shared_ptr<SettingsSession> session;
};

TEST_F(SettingsSessionTest, ARenameKeepsTheSessionAndItsModels)
{
    signIn();
    ASSERT_TRUE(session->isCurrent());
    const auto account = session->account();
    const auto devices = session->devices();
    EXPECT_TRUE(account->isPersonal());
    EXPECT_TRUE(devices->isPersonal());

    controller->renameOpenWorkspace(QStringLiteral("Renamed"));
    EXPECT_TRUE(session->isCurrent());
    session->applyWorkspaceName(QStringLiteral("Renamed"));
    session->applyWorkspaceName(QString());
    EXPECT_EQ(session->identity().workspace.name, QStringLiteral("Renamed"));
    EXPECT_EQ(session->account(), account);
    EXPECT_EQ(session->devices(), devices);
}

TEST_F(SettingsSessionTest, ACompanyRenameTravelsToTheControllerAndKeepsTheModels)
{
    signIn();
    const auto workspace = session->workspace();
    const auto approvals = session->approvals();
    const auto notifications = session->notifications();
    const auto advanced = session->advanced();
    workspace->onRenamed(QStringLiteral("Acme Two"));
    EXPECT_EQ(controller->phase().identity()->workspace.name, QStringLiteral("Acme Two"));
    EXPECT_TRUE(session->isCurrent());
    EXPECT_EQ(session->workspace(), workspace);
    EXPECT_EQ(session->approvals(), approvals);
    EXPECT_EQ(session->notifications(), notifications);
    EXPECT_EQ(session->advanced(), advanced);
    session->retire(); // retires the notification work too
    EXPECT_FALSE(session->isCurrent());
}

TEST_F(SettingsSessionTest, AnotherClientOrPhaseOrRetirementEndsCurrency)
{
    signIn();
    const auto devices = session->devices();
    session->retire();
    session->retire();
    EXPECT_TRUE(session->isRetired());
    EXPECT_FALSE(session->isCurrent());
    devices->load(); // the devices model's context is the session: nothing is read
    settle();
    EXPECT_TRUE(devices->sessions().isIdle());

    // A session made for a client the controller does not use.
    const vrax::Configuration other = APIClientFactory::configuration(QStringLiteral("vk_other_x"), std::nullopt);
    const auto stranger =
        makeModel<SettingsSession>(*controller->phase().identity(), vrax::VRAXClient(other, transport), controller);
    EXPECT_FALSE(stranger->isCurrent());
    // Its report of an ended sign-in is not this sign-in's.
    stranger->account()->onSessionEnded();
    settle();
    EXPECT_EQ(phase(), AuthPhase::Kind::ready);
}

TEST_F(SettingsSessionTest, AKeyWithoutAPersonGivesModelsThatReadNothingPersonal)
{
    signIn(QByteArray());
    EXPECT_FALSE(session->account()->isPersonal());
    EXPECT_FALSE(session->devices()->isPersonal());
}

TEST_F(SettingsSessionTest, TheAccountModelReachesTheControllerFlags)
{
    signIn();
    const auto account = session->account();
    account->onDeletionStarted();
    EXPECT_TRUE(controller->isDeletingAccount());
    account->onDeletionFailed();
    EXPECT_FALSE(controller->isDeletingAccount());
    account->onLeavingStarted();
    EXPECT_TRUE(controller->isLeavingWorkspace());
    // While leaving, an ended sign-in is not handled as one.
    account->onSessionEnded();
    settle();
    EXPECT_EQ(phase(), AuthPhase::Kind::ready);
    account->onLeavingFailed();
    EXPECT_FALSE(controller->isLeavingWorkspace());

    // The session's report of an ended sign-in reaches the controller.
    account->onSessionEnded();
    EXPECT_TRUE(velkotest::spinUntil([this] { return phase() != AuthPhase::Kind::ready; }, 5s));
}

TEST_F(SettingsSessionTest, LeavingFinishesForTheCompanyTheModelWasMadeFor)
{
    signIn();
    const auto account = session->account();
    session->applyWorkspaceName(QStringLiteral("Renamed"));
    controller->setLeavingWorkspace(true);
    account->onLeft();
    EXPECT_TRUE(velkotest::spinUntil([this] { return !controller->isLeavingWorkspace(); }, 5s));
    EXPECT_NE(phase(), AuthPhase::Kind::ready); // t1 was left: its key is gone
    EXPECT_FALSE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t1"))));
}

TEST_F(SettingsSessionTest, WithTheControllerGoneEverythingIsInert)
{
    signIn();
    const auto account = session->account();
    const auto devices = session->devices();
    controller.reset();
    EXPECT_FALSE(session->isCurrent());
    account->onDeletionStarted();
    account->onLeft();
    account->onSessionEnded();
    devices->onLocalKeyRevoked(QStringLiteral("abc"));
    devices->load();
    settle();
    EXPECT_TRUE(devices->sessions().isIdle());
}

TEST_F(SettingsSessionTest, TheDevicesModelMarksTheKeysStoredHere)
{
    signIn();
    server.on("GET", "/api/v1/me/sessions",
              ScriptedReply::json(200, R"({"items":[)"
                                       R"({"key_id":"k1","name":"Velko for Linux · desk","prefix":"abc","scopes":[],)"
                                       R"("status":"active","is_current":true},)"
                                       R"({"key_id":"k2","name":"Phone","prefix":"zzz","scopes":[],)"
                                       R"("status":"active","is_current":false}],"total":2})"));
    const auto devices = session->devices();
    devices->load();
    EXPECT_TRUE(velkotest::spinUntil([&devices] { return devices->sessions().isLoaded(); }, 5s));
    EXPECT_EQ(devices->localKeyPrefixes(), QSet<QString>{QStringLiteral("abc")});
    ASSERT_TRUE(devices->currentSession());
    EXPECT_TRUE(devices->currentSession()->isThisMac);
    ASSERT_EQ(devices->otherSessions().size(), 1);
    EXPECT_FALSE(devices->otherSessions()[0].isThisMac);
}

// The result of a credential save, or an `unknown` error when it did not end.
AppError integrationSaveOutcome(vrax::Task<std::optional<AppError>> task, bool &saved)
{
    auto handle = vrax::spawn(std::move(task));
    saved = false;
    if (!velkotest::spinUntil([&handle] { return handle.isDone(); }, 5s))
        return AppError(AppError::Kind::unknown, ErrorRecovery::none());
    const std::optional<AppError> result = handle.takeResult();
    saved = !result;
    return result.value_or(AppError(AppError::Kind::unknown, ErrorRecovery::none()));
}

TEST_F(SettingsSessionTest, TheIntegrationsModelSavesOnlyWhileItsSignInHolds)
{
    signIn();
    const auto integrations = session->integrations();
    EXPECT_EQ(session->integrations(), integrations);
    ASSERT_TRUE(integrations->canEdit());
    Connector connector;
    connector.id = QStringLiteral("sentry");
    server.on("POST", "/api/v1/integrations", ScriptedReply::json(201, R"({"id":"c1","connector_id":"sentry"})"));
    server.on("GET", "/api/v1/integrations", ScriptedReply::json(200, R"({"integrations":[]})"));
    bool saved = false;
    integrationSaveOutcome(integrations->createConnection(connector, QStringLiteral("Prod"), {}), saved);
    EXPECT_TRUE(saved);

    controller.reset();
    const AppError refused =
        integrationSaveOutcome(integrations->createConnection(connector, QStringLiteral("Prod"), {}), saved);
    EXPECT_EQ(refused.kind, AppError::Kind::noPermission);
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/integrations").size(), 1);
}

} // namespace
} // namespace velko::test
