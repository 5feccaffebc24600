#include "app/auth/AuthPhase.h"
#include "app/auth/SignInRules.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/RecordCodec.h"

#include <gtest/gtest.h>

using namespace velko;
using K = AppError::Kind;

namespace {

Identity identity(WorkspaceRole role, QSet<QString> scopes)
{
    Identity i;
    i.workspace.id = QStringLiteral("t1");
    i.role = role;
    i.scopes = std::move(scopes);
    return i;
}

TEST(WorkspaceRoleTest, ReadsTheWireWordLowerCasedAndKeepsAnyOtherText)
{
    EXPECT_EQ(WorkspaceRole::fromWire(QStringLiteral("Admin")), WorkspaceRole::admin());
    EXPECT_EQ(WorkspaceRole::fromWire(QStringLiteral("OWNER")), WorkspaceRole::owner());
    EXPECT_EQ(WorkspaceRole::fromWire(QStringLiteral("Guest")), WorkspaceRole::other(QStringLiteral("Guest")));
    EXPECT_NE(WorkspaceRole::other(QStringLiteral("guest")), WorkspaceRole::other(QStringLiteral("Guest")));
    EXPECT_EQ(WorkspaceRole::fromWire(QString()), WorkspaceRole::other(QString()));
    EXPECT_EQ(WorkspaceRole::other(QStringLiteral("billing manager")).displayName(), QStringLiteral("Billing Manager"));
    EXPECT_EQ(WorkspaceRole::admin().displayName(), QStringLiteral("Administrator"));
    EXPECT_EQ(WorkspaceRole::allCases().size(), 4);
}

TEST(IdentityTest, PermissionNotesFollowRoleThenScopes)
{
    const QString developerRole = QStringLiteral("Sending, answering and deciding need the Developer role or higher.");
    const QString askOwner =
        QStringLiteral("This key can only read conversations. Ask the company owner for a key that can send messages.");

    const Identity viewer = identity(WorkspaceRole::viewer(), {QStringLiteral("*")});
    EXPECT_FALSE(viewer.canWriteFiles());
    EXPECT_EQ(viewer.conversationPermissionNote(), developerRole);
    EXPECT_EQ(identity(WorkspaceRole::other(QStringLiteral("x")), {QStringLiteral("*")}).conversationPermissionNote(),
              developerRole);

    const Identity owner = identity(WorkspaceRole::owner(), {QStringLiteral("sessions:write")});
    EXPECT_TRUE(owner.conversationPermissionNote()->contains(QStringLiteral("sign in with your account")));
    EXPECT_EQ(identity(WorkspaceRole::developer(), {QStringLiteral("sessions:write")}).conversationPermissionNote(),
              askOwner);

    Identity admin =
        identity(WorkspaceRole::admin(), {QStringLiteral("sessions:write"), QStringLiteral("runs:create")});
    EXPECT_FALSE(admin.conversationPermissionNote());
    EXPECT_FALSE(admin.inboxPermissionNote());
    EXPECT_FALSE(admin.canWriteFiles());
    admin.scopes.insert(QStringLiteral("files:write"));
    EXPECT_TRUE(admin.canWriteFiles());

    const Identity runsOnly = identity(WorkspaceRole::developer(), {QStringLiteral("runs:create")});
    EXPECT_FALSE(runsOnly.inboxPermissionNote());
    EXPECT_EQ(runsOnly.conversationPermissionNote(), askOwner);
    EXPECT_EQ(runsOnly.memoryPermissionNote(), QStringLiteral("This sign-in isn't allowed to change agents' memory."));
}

TEST(IdentityTest, CompanyRulesReadTheMemberships)
{
    Identity i = identity(WorkspaceRole::owner(), {});
    EXPECT_FALSE(i.isSoleOwner());       // no memberships read
    EXPECT_FALSE(i.canLeaveWorkspace()); // no person

    i.user = UserSummary{QStringLiteral("u1")};
    i.authMethod = AuthMethod::apiKey();
    WorkspaceSummary open{QStringLiteral("t1")};
    open.isSoleOwner = true;
    WorkspaceSummary closed{QStringLiteral("t2")};
    closed.isAccessible = false;
    i.memberships = {open, closed};
    EXPECT_TRUE(i.isSoleOwner());
    EXPECT_FALSE(i.hasOtherAccessibleWorkspace());
    EXPECT_FALSE(i.canLeaveWorkspace());
    i.authMethod = AuthMethod::userSession();
    EXPECT_TRUE(i.canLeaveWorkspace());
}

TEST(WorkspaceSelectionTest, SearchIgnoresCaseAndAccentsAndSelectionNeedsAnAccessibleShownCompany)
{
    WorkspaceSelection s;
    WorkspaceSummary a{QStringLiteral("a"), QStringLiteral("ACME Studio")};
    WorkspaceSummary b{QStringLiteral("b"), QStringLiteral("\u00C1cme")};
    WorkspaceSummary c{QStringLiteral("c"), QStringLiteral("Other")};
    c.isAccessible = false;
    s.workspaces = {a, b, c};
    EXPECT_EQ(s.workspacesMatching(QStringLiteral("  acme ")).size(), 2);
    EXPECT_EQ(s.workspacesMatching(QStringLiteral("   ")).size(), 3);
    EXPECT_EQ(s.selectedWorkspace(QStringLiteral("a"), QString())->id, QStringLiteral("a"));
    EXPECT_FALSE(s.selectedWorkspace(QStringLiteral("c"), QString()));               // inaccessible
    EXPECT_FALSE(s.selectedWorkspace(QStringLiteral("a"), QStringLiteral("other"))); // hidden by the search
    EXPECT_FALSE(s.selectedWorkspace(std::nullopt, QString()));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    WorkspaceInvite expiring{QStringLiteral("i1"),    QStringLiteral("t"), QStringLiteral("T"),
                             WorkspaceRole::viewer(), std::nullopt,        now};
    WorkspaceInvite open{QStringLiteral("i2"), QStringLiteral("t"), QStringLiteral("T"), WorkspaceRole::viewer()};
    s.invites = {expiring, open};
    const auto kept = s.unexpiredInvites(now);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].key(), QStringLiteral("t/i2"));
}

TEST(SignInRulesTest, KeyFormAndPrefix)
{
    EXPECT_TRUE(isWellFormedAPIKey(QStringLiteral("vk_abc_def")));
    EXPECT_EQ(keyPrefix(QStringLiteral("vk_abc_def")), QStringLiteral("abc"));
    EXPECT_FALSE(isWellFormedAPIKey(QStringLiteral("vk_abc_")));
    EXPECT_EQ(keyPrefix(QStringLiteral("vk_abc_")), QStringLiteral("abc"));
    for (const char *bad : {"vk_a_b_c", "vk__def", "xx_abc_def", "vk", ""}) {
        EXPECT_FALSE(isWellFormedAPIKey(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(keyPrefix(QString::fromUtf8(bad))) << bad;
    }
}

TEST(SignInRulesTest, TruncationKeepsWholeCharacters)
{
    EXPECT_EQ(truncatedToUTF16Length(QStringLiteral("abcde"), 5), QStringLiteral("abcde"));
    EXPECT_EQ(truncatedToUTF16Length(QStringLiteral("abcdef"), 5), QStringLiteral("abcde"));
    // A flag is four UTF-16 units and one character: dropped whole.
    EXPECT_EQ(truncatedToUTF16Length(QStringLiteral("abc\U0001F1EB\U0001F1F7"), 5), QStringLiteral("abc"));

    const QString name(100, u'x');
    const QString label = signInDeviceLabel(name);
    EXPECT_EQ(label.size(), 80);
    EXPECT_EQ(label, QStringLiteral("Velko for Linux \u00B7 ") + QString(62, u'x'));
    EXPECT_EQ(signInDeviceLabel(std::nullopt), QStringLiteral("Velko for Linux \u00B7 Computer"));
    EXPECT_EQ(signInDeviceLabel(QString()), QStringLiteral("Velko for Linux \u00B7 "));
}

TEST(SignInRulesTest, KeysToLogOut)
{
    const CredentialSlot t1 = CredentialSlot::workspace(QStringLiteral("t1"));
    const CredentialSlot t2 = CredentialSlot::workspace(QStringLiteral("t2"));
    const CredentialSlot t3 = CredentialSlot::workspace(QStringLiteral("t3"));
    EXPECT_TRUE(keysToLogOut({{t1, QStringLiteral("vk_a_x")}}, {}).isEmpty());
    const QHash<CredentialSlot, QString> stored{{CredentialSlot::userSession(), QStringLiteral("vk_s_x")},
                                                {t1, QStringLiteral("vk_pasted_x")},
                                                {t2, QStringLiteral("vk_made_x")},
                                                {t3, QStringLiteral("vk_four_piece_key")}};
    EXPECT_EQ(
        keysToLogOut(stored, {QStringLiteral("pasted")}),
        (QSet<QString>{QStringLiteral("vk_s_x"), QStringLiteral("vk_made_x"), QStringLiteral("vk_four_piece_key")}));
}

TEST(SignInRulesTest, FinalRejection)
{
    struct Row
    {
        std::optional<qint64> status;
        std::optional<QString> code;
        bool final;
    };
    const Row rows[] = {
        {409, QStringLiteral("IDEMPOTENCY_KEY_REUSED"), false},
        {409, QStringLiteral("conflict"), true},
        {400, std::nullopt, true},
        {403, std::nullopt, true},
        {429, std::nullopt, false},
        {503, std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Row &row : rows) {
        const AppError e(K::unknown, ErrorRecovery::none(), std::nullopt, std::nullopt, row.status, row.code);
        EXPECT_EQ(isFinalRejection(e), row.final) << row.status.value_or(0);
    }
}

TEST(SignInRulesTest, HeadAgentReplies)
{
    EXPECT_EQ(vrax::decodeValue<CreatedAgentReply>(QByteArray(R"({"agent_id":"a1","x":1})")).agentId,
              QStringLiteral("a1"));
    EXPECT_THROW(vrax::decodeValue<CreatedAgentReply>(QByteArray(R"({"agent_id":null})")), vrax::DecodingError);
    EXPECT_FALSE(vrax::decodeValue<PromotedTenantReply>(QByteArray(R"({})")).headAgentId);
    EXPECT_FALSE(vrax::decodeValue<PromotedTenantReply>(QByteArray(R"({"head_agent_id":null})")).headAgentId);
    EXPECT_EQ(vrax::decodeValue<PromotedTenantReply>(QByteArray(R"({"head_agent_id":"a"})")).headAgentId,
              QStringLiteral("a"));
}

TEST(SettingsGateTest, StagesAndTexts)
{
    const SettingsGate failed = SettingsGate::forPhase(AuthPhase::failed(AppError(K::unknown, ErrorRecovery::retry())));
    EXPECT_EQ(failed.stage, SettingsGate::Stage::signingIn);
    EXPECT_EQ(failed.title(), QStringLiteral("Complete Sign-In"));
    const SettingsGate ready = SettingsGate::forPhase(AuthPhase::ready(Identity{}));
    EXPECT_EQ(ready.title(), QStringLiteral("Loading Settings…"));
    EXPECT_TRUE(ready.message().isEmpty());
    EXPECT_TRUE(ready.actionTitle().isEmpty());
}

TEST(RecoveryCodeReportTest, EveryReportIsNew)
{
    EXPECT_NE(RecoveryCodeReport{.remaining = 3}, RecoveryCodeReport{.remaining = 3});
}

} // namespace
