// The sign-in controller once someone is in: switching, going back to the
// companies, lost access, invitations, company creation, access refresh,
// leaving a company and the keys stored on this machine.

#include "tests/app/auth/AuthControllerFixture.h"
#include "tests/support/QtPrinters.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

using namespace velko;
using namespace velko::test;
using K = AppError::Kind;
using P = AuthPhase::Kind;

namespace {

QString sessionKey()
{
    return platformKey(QStringLiteral("sess"));
}

QString bearerOf(const RecordedRequest &r)
{
    return QString::fromUtf8(r.header("authorization").value_or(QByteArray()));
}

WorkspaceSummary summary(const QString &id)
{
    WorkspaceSummary s;
    s.id = id;
    s.name = QStringLiteral("Company ") + id;
    return s;
}

QStringList ids(const QList<WorkspaceSummary> &list)
{
    QStringList out;
    for (const WorkspaceSummary &w : list)
        out << w.id;
    return out;
}

AppError refusal(const QString &reason)
{
    return AppError::classify(403, std::nullopt, std::nullopt, std::nullopt, std::nullopt, reason);
}

// A platform of several companies that answers for whichever company a
// request names, so switching and reopening can be followed.
class AuthControllerCompaniesTest : public AuthControllerFixture
{
protected:
    void SetUp() override
    {
        AuthControllerFixture::SetUp();
        serve();
    }

    void serve()
    {
        server.on("GET", "/api/v1/me", [this](const RecordedRequest &r) {
            QMutexLocker lock(&mutex);
            const QByteArray asked = r.header("x-active-tenant").value_or(QByteArray("t1"));
            const QByteArray reported = meTenantFor.value(asked, asked);
            QByteArray members;
            for (const QByteArray &id : meMemberships)
                members += QByteArray(members.isEmpty() ? "" : ",") + R"({"tenant_id":")" + id + R"(","user_id":"u1"})";
            return ScriptedReply::json(200, R"({"tenant":{"tenant_id":")" + reported
                                                + R"(","name":"Acme","slug":"acme","plan":"team"},"role":")" + role
                                                + R"(","scopes":["*"],"auth_method":"api_key","memberships":[)"
                                                + members + "]}");
        });
        server.on("GET", "/api/v1/tenants/me", [this](const RecordedRequest &r) {
            QMutexLocker lock(&mutex);
            return ScriptedReply::json(200, tenantBody(r.header("x-active-tenant").value_or(QByteArray("t1"))));
        });
        server.on("GET", "/api/v1/me/tenants", [this](const RecordedRequest &) {
            QMutexLocker lock(&mutex);
            if (listingStatus != 200)
                return ScriptedReply::json(listingStatus, R"({"detail":"down"})");
            QList<QByteArray> list;
            for (const auto &company : companies)
                list << membership(company.first, company.second);
            return ScriptedReply::json(200, tenantsBody(list, invites));
        });
        server.on("POST", "/api/v1/auth/logout", ScriptedReply::json(200, R"({"ok":true})"));
    }

    void setCompanies(QList<std::pair<QByteArray, bool>> list)
    {
        QMutexLocker lock(&mutex);
        companies = std::move(list);
    }

    // Signed in with the user session, company `tenant` open and consented.
    void openWithUserSession(const QString &tenant = QStringLiteral("t1"))
    {
        store->keys.insert(CredentialSlot::userSession(), sessionKey());
        controller->preferences().setLastTenantId(tenant);
        drive(controller->restore());
        if (phase() == P::awaitingAIConsent)
            controller->grantAIConsent();
        ASSERT_EQ(phase(), P::ready);
        ASSERT_EQ(controller->phase().identity()->workspace.id, tenant);
        server.clearRequests();
    }

    // The company the phase holds an identity for (consent or ready).
    QString openCompany() const
    {
        const Identity *identity = controller->phase().identity();
        return identity ? identity->workspace.id : QString();
    }

    QMutex mutex;
    QByteArray role = "owner";
    QHash<QByteArray, QByteArray> meTenantFor; // company asked → company reported
    QList<QByteArray> meMemberships;
    QList<std::pair<QByteArray, bool>> companies{{"t1", true}, {"t2", true}, {"t3", true}};
    QByteArray invites = "[]";
    int listingStatus = 200;
};

// --- Switching ---------------------------------------------------------------

TEST_F(AuthControllerCompaniesTest, SwitchingWithTheSessionKeyStoresItForTheTargetAndRemembersIt)
{
    openWithUserSession();
    drive(controller->switchWorkspace(summary(QStringLiteral("t2"))));

    EXPECT_EQ(openCompany(), QStringLiteral("t2"));
    EXPECT_TRUE(controller->phase().identity()->authMethod.isUserSession());
    EXPECT_EQ(store->keys.value(CredentialSlot::workspace(QStringLiteral("t2"))), sessionKey());
    EXPECT_EQ(controller->preferences().lastTenantId(), QStringLiteral("t2"));
    EXPECT_TRUE(controller->preferences().opensLastWorkspaceAutomatically());
    EXPECT_EQ(controller->workspaceSwitch().kind, WorkspaceSwitchState::Kind::idle);
    const auto me = server.requestsTo("GET", "/api/v1/me");
    ASSERT_FALSE(me.isEmpty());
    EXPECT_EQ(me[0].header("x-active-tenant"), QByteArray("t2"));
}

TEST_F(AuthControllerCompaniesTest, SwitchingToACompanyWithItsOwnPastedKeyUsesThatKey)
{
    openWithUserSession();
    const QString pasted = platformKey(QStringLiteral("pasted"));
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t2")), pasted);
    controller->preferences().setOpensLastWorkspaceAutomatically(false);

    drive(controller->switchWorkspace(summary(QStringLiteral("t2"))));

    EXPECT_EQ(openCompany(), QStringLiteral("t2"));
    EXPECT_EQ(controller->phase().identity()->authMethod, AuthMethod::apiKey());
    EXPECT_EQ(bearerOf(server.requestsTo("GET", "/api/v1/me").value(0)), QStringLiteral("Bearer ") + pasted);
    // Only a switch under the session key decides how the next launch opens.
    EXPECT_FALSE(controller->preferences().opensLastWorkspaceAutomatically());
}

TEST_F(AuthControllerCompaniesTest, SwitchTheePlatformAnswersForAnotherCompanyFailsAndKeepsTheOpenOne)
{
    openWithUserSession();
    meTenantFor.insert("t2", "t3");
    drive(controller->switchWorkspace(summary(QStringLiteral("t2"))));

    ASSERT_EQ(controller->workspaceSwitch().kind, WorkspaceSwitchState::Kind::failed);
    EXPECT_EQ(controller->workspaceSwitch().error->kind, K::workspaceSwitchRefused);
    EXPECT_EQ(phase(), P::ready);
    EXPECT_EQ(openCompany(), QStringLiteral("t1"));
    EXPECT_EQ(controller->preferences().lastTenantId(), QStringLiteral("t1"));
    EXPECT_FALSE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t2"))));
}

TEST_F(AuthControllerCompaniesTest, SwitchingToTheOpenCompanyOrDuringASwitchSendsNothing)
{
    openWithUserSession();
    drive(controller->switchWorkspace(summary(QStringLiteral("t1"))));
    controller->setWorkspaceSwitch(WorkspaceSwitchState::switching(QStringLiteral("t3")));
    drive(controller->switchWorkspace(summary(QStringLiteral("t2"))));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(openCompany(), QStringLiteral("t1"));
}

TEST_F(AuthControllerCompaniesTest, SwitchOvertakenByASignOutEndsQuietly)
{
    openWithUserSession();
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, meBody("t2")).after(300ms));
    auto switching = vrax::spawn(controller->switchWorkspace(summary(QStringLiteral("t2"))));
    velkotest::spinUntil([this]() { return !server.requestsTo("GET", "/api/v1/me").isEmpty(); }, 5s);
    ASSERT_EQ(controller->workspaceSwitch().kind, WorkspaceSwitchState::Kind::switching);

    drive(controller->signOut(SignOutReason::userRequested));
    ASSERT_TRUE(velkotest::spinUntil([&switching]() { return switching.isDone(); }, 10s));
    EXPECT_EQ(controller->workspaceSwitch().kind, WorkspaceSwitchState::Kind::idle);
    EXPECT_EQ(phase(), P::signedOut);
    EXPECT_TRUE(store->keys.isEmpty());
}

// --- Back to the companies and lost access -----------------------------------

TEST_F(AuthControllerCompaniesTest, BackToTheCompaniesWithOneCompanyOpensItAgain)
{
    setCompanies({{"t1", true}});
    openWithUserSession();
    drive(controller->showWorkspaces());
    EXPECT_EQ(openCompany(), QStringLiteral("t1"));
    EXPECT_FALSE(controller->preferences().opensLastWorkspaceAutomatically());

    // With several, the picker shows.
    setCompanies({{"t1", true}, {"t2", true}});
    drive(controller->showWorkspaces());
    ASSERT_EQ(phase(), P::choosingWorkspace);
    EXPECT_EQ(ids(controller->phase().selection()->workspaces), (QStringList{"t1", "t2"}));
    EXPECT_FALSE(controller->client());
}

TEST_F(AuthControllerCompaniesTest, BackToTheCompaniesWithoutASessionSignsOut)
{
    drive(controller->signInWithKey(platformKey(QStringLiteral("abc"))));
    ASSERT_EQ(phase(), P::awaitingAIConsent);
    drive(controller->showWorkspaces());
    ASSERT_EQ(phase(), P::signedOut);
    EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::userRequested);
}

TEST_F(AuthControllerCompaniesTest, LostMembershipShowsThePickerWithoutThatCompany)
{
    openWithUserSession();
    drive(controller->handleAccessRefused(refusal(QStringLiteral("not_a_member")), *controller->client()));

    ASSERT_EQ(phase(), P::choosingWorkspace);
    EXPECT_TRUE(controller->phase().selection()->lostAccess);
    EXPECT_EQ(ids(controller->phase().selection()->workspaces), (QStringList{"t2", "t3"}));
    EXPECT_FALSE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t1"))));
    EXPECT_FALSE(controller->preferences().lastTenantId());
    EXPECT_FALSE(controller->client());

    // A reload while choosing still hides it, keeps the mark and takes the
    // invitations in.
    invites = R"([{"invite_id":"i1","tenant_id":"t5","tenant_name":"Five","role":"admin",)"
              R"("expires_at":"2999-01-01T00:00:00Z"}])";
    drive(controller->reloadWorkspaceSelection());
    ASSERT_EQ(phase(), P::choosingWorkspace);
    const WorkspaceSelection &selection = *controller->phase().selection();
    EXPECT_EQ(ids(selection.workspaces), (QStringList{"t2", "t3"}));
    EXPECT_TRUE(selection.lostAccess);
    ASSERT_EQ(selection.invites.size(), 1);
    EXPECT_EQ(controller->pendingInvites().size(), 1);
}

TEST_F(AuthControllerCompaniesTest, LostMembershipWithoutASessionFails)
{
    drive(controller->signInWithKey(platformKey(QStringLiteral("abc"))));
    controller->grantAIConsent();
    ASSERT_EQ(phase(), P::ready);
    drive(controller->handleAccessRefused(refusal(QStringLiteral("membership_suspended")), *controller->client()));
    ASSERT_EQ(phase(), P::failed);
    EXPECT_EQ(controller->phase().error()->kind, K::companyAccessLost);
    EXPECT_FALSE(controller->hasFailureRetry());
}

TEST_F(AuthControllerCompaniesTest, RefusalsOfAnOlderClientOrDuringADepartureAreIgnored)
{
    openWithUserSession();
    const vrax::VRAXClient older = *controller->client();
    drive(controller->switchWorkspace(summary(QStringLiteral("t2"))));
    if (phase() == P::awaitingAIConsent)
        controller->grantAIConsent();
    ASSERT_EQ(openCompany(), QStringLiteral("t2"));
    server.clearRequests();

    drive(controller->handleAccessRefused(refusal(QStringLiteral("not_a_member")), older));
    controller->setLeavingWorkspace(true);
    drive(controller->handleAccessRefused(refusal(QStringLiteral("not_a_member")), *controller->client()));
    drive(controller->handleAccessRefused(refusal(QStringLiteral("scope_missing")), *controller->client()));
    controller->setLeavingWorkspace(false);
    controller->setDeletingAccount(true);
    drive(controller->handleAccessRefused(refusal(QStringLiteral("scope_missing")), *controller->client()));

    EXPECT_EQ(phase(), P::ready);
    EXPECT_EQ(openCompany(), QStringLiteral("t2"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AuthControllerCompaniesTest, ARefusalWithoutAMembershipReasonRechecksOnce)
{
    struct Row
    {
        const char *name;
        ScriptedReply recheck;
        bool lost;
    };
    const auto forbidden = [](const QByteArray &authenticate) {
        return ScriptedReply::json(403, R"({"detail":"no"})").header("www-authenticate", authenticate);
    };
    const Row rows[] = {
        {"lost membership, even asking for two-factor",
         forbidden(R"(Bearer error="mfa_required", reason="not_a_member")"), true},
        // Without a membership reason the key may be the only copy of a pasted
        // one: it is kept.
        {"a plain refusal", ScriptedReply::json(403, R"({"detail":"no"})"), false},
        {"two-factor demanded", forbidden(R"(Bearer error="mfa_required", reason="step_up")"), false},
        {"session refused", ScriptedReply::json(401, R"({"detail":"no"})"), false},
        {"server error", ScriptedReply::json(500, R"({"detail":"no"})"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        make();
        serve();
        openWithUserSession();
        // The re-check sees the row's reply; what follows sees the platform.
        auto answered = std::make_shared<std::atomic<int>>(0);
        const ScriptedReply recheck = row.recheck;
        server.on("GET", "/api/v1/me", [answered, recheck](const RecordedRequest &) {
            if (answered->fetch_add(1) == 0)
                return recheck;
            return ScriptedReply::json(200, meBody("t1"));
        });
        drive(controller->handleAccessRefused(refusal(QStringLiteral("scope_missing")), *controller->client()));
        EXPECT_EQ(phase(), row.lost ? P::choosingWorkspace : P::ready)
            << (controller->phase().error() ? controller->phase().error()->what() : "");
        EXPECT_EQ(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t1"))), !row.lost);
        serve();
    }
}

// --- Invitations ---------------------------------------------------------------

class AuthControllerInvitesTest : public AuthControllerCompaniesTest
{
protected:
    void SetUp() override
    {
        AuthControllerCompaniesTest::SetUp();
        invites = R"([
            {"invite_id":"i1","tenant_id":"t5","tenant_name":"Five","role":"Admin",
             "expires_at":"2999-01-01T00:00:00Z","invited_by_name":"  Ann \n","secret":"sec1"},
            {"invite_id":"i2","tenant_id":"t6","tenant_name":"Six","role":"Billing",
             "expires_at":"soon","invited_by_name":"   ","secret":""},
            {"invite_id":"i3","tenant_id":"t7","tenant_name":"Seven","role":"viewer",
             "expires_at":"2001-01-01T00:00:00Z"}])";
        store->keys.insert(CredentialSlot::userSession(), sessionKey());
        drive(controller->restore());
        ASSERT_EQ(phase(), P::choosingWorkspace);
        server.clearRequests();
    }

    const WorkspaceInvite &invite(int index) const { return controller->phase().selection()->invites[index]; }
};

TEST_F(AuthControllerInvitesTest, PendingInvitationsAreReadAsThePickerShowsThem)
{
    const WorkspaceSelection &selection = *controller->phase().selection();
    ASSERT_EQ(selection.invites.size(), 3);
    EXPECT_EQ(invite(0).role, WorkspaceRole::admin());
    EXPECT_EQ(invite(1).role, WorkspaceRole::other(QStringLiteral("Billing")));
    EXPECT_EQ(invite(0).invitedBy, QStringLiteral("Ann"));
    EXPECT_FALSE(invite(1).invitedBy);
    EXPECT_TRUE(invite(0).expiresAt);
    EXPECT_FALSE(invite(1).expiresAt);
    QStringList open;
    for (const WorkspaceInvite &i : controller->unexpiredInvites())
        open << i.inviteId;
    EXPECT_EQ(open, (QStringList{"i1", "i2"}));
}

TEST_F(AuthControllerInvitesTest, AcceptingSendsItsSecretAndNameAndOpensTheCompanyTheReplyNames)
{
    controller->preferences().setAppleFullName(QStringLiteral("  Ann Lee \n"));
    server.on("POST", "/api/v1/me/invites/t5/i1/accept",
              ScriptedReply::json(200, R"({"accepted":true,"tenant_id":"t9","user_id":"u1","role":"admin"})"));
    const std::exception_ptr failure = drive(controller->acceptInvite(invite(0), QStringLiteral("accept-1"), true));
    ASSERT_FALSE(failure);

    const auto accept = server.requestsTo("POST", "/api/v1/me/invites/t5/i1/accept");
    ASSERT_EQ(accept.size(), 1);
    EXPECT_EQ(vrax::parseJSON(accept[0].body), vrax::parseJSON(R"({"token":"sec1","name":"Ann Lee"})"));
    EXPECT_EQ(accept[0].header("idempotency-key"), QByteArray("accept-1"));
    EXPECT_EQ(openCompany(), QStringLiteral("t9"));
    EXPECT_TRUE(controller->preferences().opensLastWorkspaceAutomatically());
}

TEST_F(AuthControllerInvitesTest, AConflictReloadsTheListAndFailsWithoutTheEmptySecret)
{
    server.on("POST", "/api/v1/me/invites/t6/i2/accept", ScriptedReply::json(409, R"({"detail":"taken"})"));
    server.on("POST", "/api/v1/me/invites/t6/i2/decline", ScriptedReply::json(409, R"({"detail":"taken"})"));
    for (const char *action : {"accept", "decline"}) {
        SCOPED_TRACE(action);
        server.clearRequests();
        const bool accepting = QByteArray(action) == "accept";
        const std::exception_ptr failure = accepting
                                               ? drive(controller->acceptInvite(invite(1), QStringLiteral("k"), false))
                                               : drive(controller->declineInvite(invite(1), QStringLiteral("k")));
        ASSERT_TRUE(failure);
        EXPECT_EQ(AppError::fromException(failure).status, 409);
        EXPECT_EQ(server.requestsTo("GET", "/api/v1/me/tenants").size(), 1);
        ASSERT_EQ(phase(), P::choosingWorkspace);
        EXPECT_EQ(controller->phase().selection()->invites.size(), 3);
        if (accepting) {
            // A conflict may be resent under the same key before it counts.
            const auto sent = server.requestsTo("POST", "/api/v1/me/invites/t6/i2/accept");
            ASSERT_FALSE(sent.isEmpty());
            for (const RecordedRequest &r : sent)
                EXPECT_FALSE(vrax::parseJSON(r.body)[QStringLiteral("token")]);
        }
    }
}

TEST_F(AuthControllerInvitesTest, DecliningOneAlreadyGoneForgetsItWithoutAFailure)
{
    server.on("POST", "/api/v1/me/invites/t7/i3/decline", ScriptedReply::json(404, R"({"detail":"gone"})"));
    ASSERT_FALSE(drive(controller->declineInvite(invite(2), QStringLiteral("d-1"))));
    EXPECT_EQ(controller->phase().selection()->invites.size(), 2);
    EXPECT_EQ(controller->pendingInvites().size(), 2);
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/me/invites/t7/i3/decline").value(0).header("idempotency-key"),
              QByteArray("d-1"));
}

TEST_F(AuthControllerInvitesTest, AnEndedSessionDuringAnInvitationSignsOut)
{
    server.on("POST", "/api/v1/me/invites/t5/i1/accept", ScriptedReply::json(401, R"({"detail":"expired"})"));
    const std::exception_ptr failure = drive(controller->acceptInvite(invite(0), QStringLiteral("k"), true));
    ASSERT_TRUE(failure);
    EXPECT_EQ(AppError::fromException(failure).kind, K::sessionEnded);
    ASSERT_EQ(phase(), P::signedOut);
    EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::sessionEnded);
    EXPECT_FALSE(store->keys.contains(CredentialSlot::userSession()));
    EXPECT_TRUE(controller->pendingInvites().isEmpty());
}

// --- Creating a company ----------------------------------------------------------

TEST_F(AuthControllerInvitesTest, ANewCompanyNameIsCutToAHundredUnitsOnAWholeCharacter)
{
    server.on("POST", "/api/v1/me/tenants/create",
              ScriptedReply::json(201, R"({"created":true,"tenant_id":"t8","name":"Acme","slug":"acme",)"
                                       R"("role":"owner","user_id":"u1"})"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const std::pair<QString, QString> rows[] = {
        {QString(150, u'a'), QString(100, u'a')},
        {QString(99, u'b') + emoji, QString(99, u'b')},
        {QStringLiteral(" Acme "), QStringLiteral(" Acme ")},
    };
    for (const auto &row : rows) {
        server.clearRequests();
        const std::exception_ptr failure =
            drive(controller->createCompany(row.first, std::nullopt, {}, QStringLiteral("create-1")));
        ASSERT_FALSE(failure) << AppError::fromException(failure).what();
        const auto sent = server.requestsTo("POST", "/api/v1/me/tenants/create");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(vrax::parseJSON(sent[0].body),
                  vrax::JSONValue(vrax::JSONObject{{QStringLiteral("name"), row.second}}));
        EXPECT_EQ(sent[0].header("idempotency-key"), QByteArray("create-1"));
        EXPECT_EQ(openCompany(), QStringLiteral("t8"));
    }
    EXPECT_FALSE(controller->takeCreationNote(QStringLiteral("t8")));
}

TEST_F(AuthControllerInvitesTest, ATemplateCompanyLeavesOneNoteOrFailsWithoutItsId)
{
    vrax::JSONObject inputs{{QStringLiteral("size"), vrax::JSONValue(qint64(3))}};
    server.on("POST", "/api/v1/me/tenants/create", ScriptedReply::json(201, R"({"proposal_id":"p1"})"));
    const std::exception_ptr failure =
        drive(controller->createCompany(QStringLiteral("Acme"), QStringLiteral("tpl-1"), inputs, QStringLiteral("c")));
    ASSERT_TRUE(failure);
    const AppError error = AppError::fromException(failure);
    EXPECT_EQ(error.kind, K::unexpectedResponse);
    EXPECT_EQ(error.detail, QStringLiteral("A company was created without its id"));
    EXPECT_EQ(phase(), P::choosingWorkspace);

    server.on("POST", "/api/v1/me/tenants/create",
              ScriptedReply::json(201, R"({"tenant_id":"t8","proposal_id":"p1","proposal_error":["late"]})"));
    server.clearRequests();
    ASSERT_FALSE(
        drive(controller->createCompany(QStringLiteral("Acme"), QStringLiteral("tpl-1"), inputs, QStringLiteral("c"))));
    EXPECT_EQ(vrax::parseJSON(server.requestsTo("POST", "/api/v1/me/tenants/create").value(0).body),
              vrax::parseJSON(R"({"name":"Acme","template_id":"tpl-1","inputs":{"size":3}})"));
    const auto note = controller->takeCreationNote(QStringLiteral("t8"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->proposalId, QStringLiteral("p1"));
    EXPECT_EQ(note->proposalErrors, QStringList{QStringLiteral("late")});
    EXPECT_FALSE(controller->takeCreationNote(QStringLiteral("t8")));
    EXPECT_EQ(openCompany(), QStringLiteral("t8"));
}

// --- Sign-out, account deletion, access refresh ------------------------------------

TEST_F(AuthControllerCompaniesTest, SignOutRevokesAKeyWithoutAPrefixAndNothingWithoutASession)
{
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t1")), platformKey(QStringLiteral("pasted")));
    drive(controller->signOut(SignOutReason::userRequested));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/auth/logout").isEmpty());
    EXPECT_TRUE(store->keys.isEmpty());

    store->keys.insert(CredentialSlot::userSession(), sessionKey());
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t2")), QStringLiteral("vk_a_b_c"));
    drive(controller->signOut(SignOutReason::keyRevoked));
    QSet<QString> revoked;
    for (const auto &r : server.requestsTo("POST", "/api/v1/auth/logout"))
        revoked << bearerOf(r);
    EXPECT_EQ(revoked, (QSet<QString>{QStringLiteral("Bearer ") + sessionKey(), QStringLiteral("Bearer vk_a_b_c")}));
    EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::keyRevoked);
}

TEST_F(AuthControllerCompaniesTest, TheEndOfAnAccountDeletionForgetsEverythingWithoutARequest)
{
    openWithUserSession();
    controller->preferences().setAppleUserID(QStringLiteral("apple-1"));
    controller->setDeletingAccount(true);
    drive(controller->finishAccountDeletion());
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_EQ(phase(), P::signedOut);
    EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::accountDeleted);
    EXPECT_FALSE(controller->isDeletingAccount());
    EXPECT_TRUE(store->keys.isEmpty());
    EXPECT_FALSE(controller->aiConsentRecord());
    EXPECT_EQ(controller->preferences().appleUserID(), QStringLiteral("apple-1"));
}

TEST_F(AuthControllerCompaniesTest, AccessRefreshTakesTheNewRoleAndMemberships)
{
    setCompanies({{"t1", true}, {"t2", true}});
    openWithUserSession();
    ASSERT_EQ(controller->phase().identity()->memberships.size(), 2);

    const std::pair<QByteArray, WorkspaceRole> roles[] = {
        {"admin", WorkspaceRole::admin()},
        {"Owner", WorkspaceRole::owner()},
        {"billing", WorkspaceRole::other(QStringLiteral("billing"))},
    };
    for (const auto &row : roles) {
        role = row.first;
        drive(controller->refreshAccess());
        ASSERT_EQ(phase(), P::ready);
        EXPECT_EQ(controller->phase().identity()->role, row.second) << row.first.constData();
        EXPECT_EQ(controller->accessRefresh().kind, AccessRefreshState::Kind::idle);
    }
    setCompanies({{"t1", true}, {"t2", true}, {"t3", false}});
    drive(controller->refreshAccess());
    EXPECT_EQ(ids(controller->phase().identity()->memberships), (QStringList{"t1", "t2", "t3"}));

    // A listing that fails keeps the memberships but not the old role.
    listingStatus = 500;
    role = "viewer";
    drive(controller->refreshAccess());
    EXPECT_EQ(ids(controller->phase().identity()->memberships), (QStringList{"t1", "t2", "t3"}));
    EXPECT_EQ(controller->phase().identity()->role, WorkspaceRole::viewer());
    EXPECT_EQ(openCompany(), QStringLiteral("t1"));

    // A failed read of the identity stays for the settings to show.
    server.on("GET", "/api/v1/me", ScriptedReply::json(500, R"({"detail":"down"})"));
    drive(controller->refreshAccess());
    EXPECT_EQ(controller->accessRefresh().kind, AccessRefreshState::Kind::failed);
    EXPECT_EQ(phase(), P::ready);
}

TEST_F(AuthControllerCompaniesTest, AccessRefreshAndRenamingNeedAnOpenCompany)
{
    store->keys.insert(CredentialSlot::userSession(), sessionKey());
    drive(controller->restore());
    ASSERT_EQ(phase(), P::choosingWorkspace);
    server.clearRequests();
    drive(controller->refreshAccess());
    controller->renameOpenWorkspace(QStringLiteral("New"));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(controller->accessRefresh().kind, AccessRefreshState::Kind::idle);
    EXPECT_EQ(phase(), P::choosingWorkspace);

    controller->preferences().setLastTenantId(QStringLiteral("t1"));
    openWithUserSession();
    controller->renameOpenWorkspace(QString());
    EXPECT_EQ(controller->phase().identity()->workspace.name, QStringLiteral("Acme"));
    controller->renameOpenWorkspace(QStringLiteral("New"));
    EXPECT_EQ(controller->phase().identity()->workspace.name, QStringLiteral("New"));
}

// --- Leaving a company and the keys on this machine -----------------------------------

TEST_F(AuthControllerCompaniesTest, LeavingWithASessionReturnsToThePickerWithoutThatCompany)
{
    openWithUserSession();
    controller->setLeavingWorkspace(true);
    drive(controller->didLeaveWorkspace(QStringLiteral("t1")));
    ASSERT_EQ(phase(), P::choosingWorkspace);
    EXPECT_EQ(ids(controller->phase().selection()->workspaces), (QStringList{"t2", "t3"}));
    EXPECT_FALSE(controller->phase().selection()->lostAccess);
    EXPECT_EQ(controller->leftWorkspaceId(), QStringLiteral("t1"));
    EXPECT_FALSE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t1"))));
    EXPECT_FALSE(controller->preferences().lastTenantId());
    EXPECT_FALSE(controller->isLeavingWorkspace());
}

TEST_F(AuthControllerCompaniesTest, LeavingWithAPastedKeyMovesItToTheNextOpenCompanyOrSignsOut)
{
    struct Row
    {
        const char *name;
        QList<std::pair<QByteArray, bool>> companies;
        QString next; // empty: signed out
    };
    const Row rows[] = {
        {"another accessible company", {{"t1", true}, {"t2", false}, {"t3", true}}, QStringLiteral("t3")},
        {"none accessible", {{"t1", true}, {"t2", false}}, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        make();
        store->keys.clear();
        setCompanies(row.companies);
        meMemberships.clear();
        for (const auto &c : row.companies)
            meMemberships << c.first;
        const QString key = platformKey(QStringLiteral("abc"));
        drive(controller->signInWithKey(key));
        if (phase() == P::awaitingAIConsent)
            controller->grantAIConsent();
        ASSERT_EQ(phase(), P::ready);
        ASSERT_EQ(controller->phase().identity()->memberships.size(), row.companies.size());
        controller->setLeavingWorkspace(true);

        drive(controller->didLeaveWorkspace(QStringLiteral("t1")));

        EXPECT_FALSE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t1"))));
        EXPECT_FALSE(controller->isLeavingWorkspace());
        if (row.next.isEmpty()) {
            ASSERT_EQ(phase(), P::signedOut);
            EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::userRequested);
        } else {
            EXPECT_EQ(openCompany(), row.next);
            EXPECT_EQ(store->keys.value(CredentialSlot::workspace(row.next)), key);
        }
    }
}

TEST_F(AuthControllerCompaniesTest, LeavingAnotherCompanyOnlyEndsTheDeparture)
{
    openWithUserSession();
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t2")), platformKey(QStringLiteral("two")));
    controller->setLeavingWorkspace(true);
    drive(controller->didLeaveWorkspace(QStringLiteral("t2")));
    EXPECT_FALSE(controller->isLeavingWorkspace());
    EXPECT_TRUE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t2"))));
    EXPECT_EQ(openCompany(), QStringLiteral("t1"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AuthControllerCompaniesTest, KeysOnThisMachineAreFoundAndARevokedOneIsForgotten)
{
    setCompanies({{"t1", true}, {"t2", true}});
    openWithUserSession();
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t2")), platformKey(QStringLiteral("two")));
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t9")), platformKey(QStringLiteral("nine")));
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t7")), platformKey(QStringLiteral("seven")));
    controller->preferences().setLastTenantId(QStringLiteral("t9"));

    std::optional<StoredKeyPrefixes> found;
    auto load = [](AuthController *c, std::optional<StoredKeyPrefixes> *out) -> vrax::Task<void> {
        *out = co_await c->loadLocalKeyPrefixes();
    };
    drive(load(controller.get(), &found));
    ASSERT_TRUE(found);
    // t7 is neither a membership nor remembered: not looked up.
    EXPECT_EQ(found->prefixes, (QSet<QString>{"sess", "two", "nine"}));

    drive(controller->forgetLocalKey(QStringLiteral("zz")));
    EXPECT_EQ(store->keys.size(), 5);
    drive(controller->forgetLocalKey(QStringLiteral("nine")));
    EXPECT_FALSE(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t9"))));
    EXPECT_EQ(phase(), P::ready);
}

} // namespace
