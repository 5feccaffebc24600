#include "app/settings/WorkspaceSettingsRecords.h"
#include "app/settings/WorkspacePermissions.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/GetBillingBudgetResponse.h"
#include "sdk/schema/types/ListBillingPlansResponse.h"
#include "sdk/schema/types/ListInvitesResponse.h"
#include "sdk/schema/types/ListUsersResponse.h"
#include "sdk/schema/types/Tenant.h"

#include <gtest/gtest.h>

namespace velko {
namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);

template <class T>
T decode(const char *json)
{
    return vrax::decodeValue<T>(QByteArray(json));
}

TEST(WorkspacePriceTextTest, AmountsUseTheCurrencysOwnMinorDigits)
{
    struct Case
    {
        qint64 minor;
        const char *currency;
        const char *expected;
    };
    const Case cases[] = {
        {1000, "JPY", "¥1,000"}, // no minor unit: never divided by 100
        {1999, "USD", "$19.99"},
        {1999, "usd", "$19.99"},
        {12345, "KWD", "KWD 12.345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.currency);
        EXPECT_EQ(formatMinorUnits(c.minor, QString::fromLatin1(c.currency), english).replace(QChar(0xa0), u' '),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(currencyMinorDigits(QStringLiteral("JPY")), 0);
    EXPECT_EQ(currencyMinorDigits(QStringLiteral("EUR")), 2);
}

TEST(WorkspacePriceTextTest, PeriodsWordTheirPrice)
{
    const auto plans = readPlans(decode<vrax::ListBillingPlansResponse>(R"({"plans": [
        {"id": "a", "price_amount_cents": 1000, "price_currency": "usd", "price_interval": "month"},
        {"id": "b", "price_amount_cents": 1000, "price_currency": "usd", "price_interval": "month", "price_interval_count": -2},
        {"id": "c", "price_amount_cents": 3000, "price_currency": "usd", "price_interval": "month", "price_interval_count": 3},
        {"id": "d", "price_amount_cents": 500, "price_currency": "usd", "price_interval": "one_time", "price_interval_count": 4},
        {"id": "e", "price_amount_cents": 500, "price_currency": "usd", "price_interval": "Month"},
        {"id": "f", "price_amount_cents": 2000, "price_currency": "usd", "price_interval": "week", "price_interval_count": 2},
        {"id": "g", "price_currency": "usd", "price_interval": "week"},
        {"name": "no id"}
    ]})"));
    ASSERT_EQ(plans.size(), 7);
    EXPECT_EQ(plans[0].priceText(english), QStringLiteral("$10.00/month"));
    EXPECT_EQ(plans[1].period, (BillingPeriod{BillingPeriod::Unit::month, 1}));
    EXPECT_EQ(plans[2].priceText(english), QStringLiteral("$30.00 every 3 months"));
    EXPECT_EQ(plans[3].priceText(english), QStringLiteral("$5.00, one-time"));
    EXPECT_FALSE(plans[4].period.has_value());
    EXPECT_EQ(plans[4].priceText(english), QStringLiteral("$5.00"));
    EXPECT_EQ(plans[5].priceText(english), QStringLiteral("$20.00 every 2 weeks"));
    EXPECT_FALSE(plans[6].priceText(english).has_value());
    EXPECT_EQ(plans[6].name, QStringLiteral("g")); // no name: shown under its id
}

TEST(WorkspaceRecordsTest, OverviewReadsBillingTrialAndEnd)
{
    const auto overview = readOverview(decode<vrax::Tenant>(R"({"tenant_id": "t", "name": "Acme", "slug": "acme",
        "status": "active", "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z", "billing_status": "PAST_DUE",
        "billing": {"stripe_subscription_id": "", "cancel_at_period_end": true, "current_period_end_ms": 1500},
        "trial": {"active": false, "days_left": 5}})"));
    EXPECT_EQ(overview.billingStatus.kind(), WorkspaceOverview::BillingStatus::Kind::other);
    EXPECT_EQ(overview.billingStatus.otherText(), QStringLiteral("PAST_DUE"));
    EXPECT_FALSE(overview.hasSubscription);
    EXPECT_FALSE(overview.trialDaysLeft.has_value());
    ASSERT_TRUE(overview.endsAt.has_value());
    EXPECT_EQ(overview.endsAt->toMSecsSinceEpoch(), 1500);

    const auto plain = readOverview(decode<vrax::Tenant>(
        R"({"tenant_id": "t", "name": "A", "slug": "a", "status": "active", "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z",
        "billing": {"stripe_subscription_id": "sub_1", "cancel_at_period_end": false, "current_period_end_ms": 1500},
        "trial": {"active": true, "days_left": 5}})"));
    EXPECT_EQ(plain.billingStatus.kind(), WorkspaceOverview::BillingStatus::Kind::active);
    EXPECT_TRUE(plain.hasSubscription);
    EXPECT_EQ(plain.trialDaysLeft, 5);
    EXPECT_FALSE(plain.endsAt.has_value());
}

TEST(WorkspaceRecordsTest, MembersAreOrderedByRoleThenName)
{
    const auto members = readMembers(decode<vrax::ListUsersResponse>(R"({"items": [
        {"id": "1", "name": "bob", "role": "viewer", "status": "Suspended"},
        {"id": "2", "name": "Zed", "role": "owner"},
        {"id": "3", "name": "", "email": "carol@example.com", "role": "Admin", "status": "suspended"},
        {"id": "4", "role": "Billing"},
        {"id": "5"},
        {"name": "no id"}
    ], "users": [{"id": "ignored"}]})"));
    QStringList ids;
    for (const auto &m : members)
        ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{"2", "3", "4", "5", "1"}));
    EXPECT_EQ(members[1].role, WorkspaceRole::admin());
    EXPECT_TRUE(members[1].isSuspended);
    EXPECT_FALSE(members[4].isSuspended);
    EXPECT_EQ(members[2].role, WorkspaceRole::other(QStringLiteral("Billing")));
    EXPECT_EQ(members[3].role, WorkspaceRole::other(QString()));

    const auto none = readMembers(decode<vrax::ListUsersResponse>(R"({"items": [], "users": [{"id": "x"}]})"));
    EXPECT_TRUE(none.isEmpty());
}

TEST(WorkspaceRecordsTest, OnlyPendingUnexpiredInvitationsStay)
{
    const QDateTime now = QDateTime(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    const auto invites = readInvites(decode<vrax::ListInvitesResponse>(R"({"invites": [
        {"id": "past", "email": "a@x.io", "status": "pending", "expires_at": "2026-01-10T11:59:59Z"},
        {"id": "now", "email": "b@x.io", "status": "pending", "expires_at": "2026-01-10T12:00:00Z"},
        {"id": "bad", "email": "c@x.io", "status": "pending", "expires_at": "soon", "role": "developer"},
        {"id": "done", "email": "d@x.io", "status": "accepted"},
        {"id": "noemail", "status": "pending"}
    ]})"),
                                     now);
    ASSERT_EQ(invites.size(), 2);
    EXPECT_EQ(invites[0].id, QStringLiteral("now"));
    EXPECT_EQ(invites[1].id, QStringLiteral("bad"));
    EXPECT_FALSE(invites[1].expiresAt.has_value());
    EXPECT_EQ(invites[1].role, WorkspaceRole::developer());
}

TEST(WorkspaceRecordsTest, BudgetDefaults)
{
    const auto empty = readBudget(decode<vrax::GetBillingBudgetResponse>(R"({"configured": false})"));
    EXPECT_EQ(empty, BudgetInfo());
    const auto set = readBudget(decode<vrax::GetBillingBudgetResponse>(
        R"({"configured": true, "budget": {"limit_usd": 50, "period": "weekly", "soft_threshold": 0.8},
            "status": {"spent_usd": 12.5, "hard_limit_reached": true}})"));
    EXPECT_EQ(set.period, BudgetInfo::Period::weekly);
    EXPECT_EQ(set.limitUSD, 50);
    EXPECT_EQ(set.softThreshold, 0.8);
    EXPECT_FALSE(set.hardThreshold.has_value());
    EXPECT_EQ(set.spentUSD, 12.5);
    EXPECT_TRUE(set.hardLimitReached);
    EXPECT_FALSE(set.softAlert);
}

Identity permissionsIdentity(WorkspaceRole role, QSet<QString> scopes, bool hasUser = true)
{
    Identity identity;
    identity.role = role;
    identity.scopes = std::move(scopes);
    if (hasUser) {
        identity.user.emplace();
        identity.user->id = QStringLiteral("u1");
    }
    return identity;
}

TEST(WorkspacePermissionsTest, RoleAndScopesTogether)
{
    const WorkspacePermissions owner(permissionsIdentity(WorkspaceRole::owner(), {"*"}));
    EXPECT_TRUE(owner.canRename && owner.canManageMembers && owner.canTransferOwnership && owner.canManageBilling
                && owner.canReadKeys && owner.canManageKeys);
    EXPECT_FALSE(owner.membersManagementRefusal.has_value());
    EXPECT_FALSE(WorkspacePermissions(permissionsIdentity(WorkspaceRole::owner(), {"*"}, false)).canTransferOwnership);

    const WorkspacePermissions narrow(
        permissionsIdentity(WorkspaceRole::owner(), {"users:read", "billing:read", "Users:Write"}));
    EXPECT_FALSE(narrow.canRename);
    EXPECT_TRUE(narrow.canReadMembers);
    EXPECT_FALSE(narrow.canManageMembers); // letter case matters
    EXPECT_EQ(narrow.membersManagementRefusal,
              QStringLiteral("Your role allows managing members, but this key doesn't. Use a key with access to "
                             "manage members."));
    EXPECT_TRUE(narrow.canTransferOwnership);
    EXPECT_TRUE(narrow.canReadBilling);
    EXPECT_FALSE(narrow.canManageBilling || narrow.canReadKeys || narrow.canManageKeys);

    for (const WorkspaceRole &role :
         {WorkspaceRole::developer(), WorkspaceRole::viewer(), WorkspaceRole::other(QStringLiteral("Root"))}) {
        const WorkspacePermissions p(permissionsIdentity(role, {"*"}));
        EXPECT_TRUE(p.canReadMembers && p.canReadBilling);
        EXPECT_FALSE(p.canRename || p.canManageMembers || p.canTransferOwnership || p.canManageBilling || p.canReadKeys
                     || p.canManageKeys);
        EXPECT_EQ(p.membersManagementRefusal, QStringLiteral("Administrators and the owner manage members."));
    }

    const WorkspacePermissions admin(permissionsIdentity(WorkspaceRole::admin(), {"*"}));
    EXPECT_TRUE(admin.canReadMembers && admin.canManageMembers && admin.canReadBilling && admin.canReadKeys
                && admin.canManageKeys);
    EXPECT_FALSE(admin.canRename || admin.canTransferOwnership || admin.canManageBilling);
}

} // namespace
} // namespace velko
