#pragma once

// The records of the company settings: the company overview, the plans on
// offer with their price wording, the members, the waiting invitations, the
// usage of the current period, the quota counters, the spending limit and
// the overage switch, and the readers that make them of the platform's
// decoded replies. The readers never fail: an entry that lacks what its
// record needs is left out.

#include "app/auth/WorkspaceRole.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct Tenant;
struct ListBillingPlansResponse;
struct ListUsersResponse;
struct ListInvitesResponse;
struct UsageSummary;
struct UsageQuota;
struct GetBillingBudgetResponse;
struct GetBillingOverageResponse;
} // namespace vrax

namespace velko {

struct WorkspaceOverview
{
    class BillingStatus
    {
    public:
        enum class Kind { active, pastDue, disputed, cancelled, other };
        BillingStatus() = default;
        explicit BillingStatus(Kind kind, QString otherText = {}) : m_kind(kind), m_text(std::move(otherText)) {}
        // Absent reads as active; an unknown text is kept as received.
        static BillingStatus fromWire(const std::optional<QString> &text);
        Kind kind() const { return m_kind; }
        const QString &otherText() const { return m_text; }
        friend bool operator==(const BillingStatus &, const BillingStatus &) = default;

    private:
        Kind m_kind = Kind::active;
        QString m_text;
    };

    QString name;
    QString slug;
    std::optional<QString> plan;
    std::optional<QString> planId;
    bool hasSubscription = false;
    BillingStatus billingStatus;
    std::optional<qint64> trialDaysLeft;
    std::optional<QDateTime> endsAt;

    friend bool operator==(const WorkspaceOverview &, const WorkspaceOverview &) = default;
};

struct BillingPeriod
{
    enum class Unit { day, week, month, year, oneTime };
    // Exact match of "day", "week", "month", "year" or "one_time".
    static std::optional<Unit> unitFromWire(const QString &text);

    Unit unit = Unit::month;
    qint64 count = 1;

    // "$10/month", "$30 every 3 months", "$5, one-time": `amount` is the
    // formatted price.
    QString priceText(const QString &amount, const QLocale &locale = QLocale()) const;

    friend bool operator==(const BillingPeriod &, const BillingPeriod &) = default;
};

struct PlanInfo
{
    QString id;
    QString name;
    std::optional<qint64> priceCents; // in the currency's smallest unit
    std::optional<QString> currency;
    std::optional<BillingPeriod> period;
    bool isCurrent = false;
    bool canCheckout = false;

    // The price as the person reads it ("¥1,000", "$19.99"), with the period
    // when there is one; none without an amount or a currency.
    std::optional<QString> priceText(const QLocale &locale = QLocale()) const;

    friend bool operator==(const PlanInfo &, const PlanInfo &) = default;
};

// How many digits the currency's minor unit has (2 for USD, 0 for JPY, 3 for
// KWD); 2 for a code ICU does not know.
int currencyMinorDigits(const QString &currencyCode);
// An amount given in the currency's smallest unit, formatted as money in
// `locale` ("¥1,000" for JPY 1000, "$19.99" for USD 1999).
QString formatMinorUnits(qint64 minorUnits, const QString &currencyCode, const QLocale &locale = QLocale());

struct MemberInfo
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> email;
    WorkspaceRole role;
    bool isSuspended = false;
    std::optional<QDateTime> lastLoginAt;

    friend bool operator==(const MemberInfo &, const MemberInfo &) = default;
};

struct InviteInfo
{
    QString id;
    QString email;
    WorkspaceRole role;
    std::optional<QDateTime> expiresAt;

    friend bool operator==(const InviteInfo &, const InviteInfo &) = default;
};

struct UsageInfo
{
    QString period;
    double costUSD = 0;
    qint64 tokens = 0;
    qint64 runs = 0;
    qint64 toolCalls = 0;
    qint64 storageBytes = 0;

    friend bool operator==(const UsageInfo &, const UsageInfo &) = default;
};

struct QuotaInfo
{
    QString kind;
    double used = 0;
    std::optional<double> limit; // none: no cap
    std::optional<QDateTime> resetsAt;

    friend bool operator==(const QuotaInfo &, const QuotaInfo &) = default;
};

struct BudgetInfo
{
    enum class Period { monthly, weekly, daily };
    static std::optional<Period> periodFromWire(const QString &text);
    static QString wireText(Period period);

    bool isConfigured = false;
    std::optional<double> limitUSD;
    Period period = Period::monthly;
    std::optional<double> softThreshold;
    std::optional<double> hardThreshold;
    std::optional<double> spentUSD;
    bool softAlert = false;
    bool hardLimitReached = false;

    friend bool operator==(const BudgetInfo &, const BudgetInfo &) = default;
};

struct OverageInfo
{
    bool isEnabled = false;
    friend bool operator==(const OverageInfo &, const OverageInfo &) = default;
};

// A role as the platform reads it: the known words in any letter case, any
// other text (the empty text for none) kept as received.
WorkspaceRole workspaceRoleFromWire(const std::optional<QString> &text);
// The role as the platform writes it.
QString workspaceRoleWireText(const WorkspaceRole &role);

WorkspaceOverview readOverview(const vrax::Tenant &tenant);
QList<PlanInfo> readPlans(const vrax::ListBillingPlansResponse &reply);
// Sorted: owners, administrators, developers, then everyone else; by name
// (else e-mail, else id) within a role.
QList<MemberInfo> readMembers(const vrax::ListUsersResponse &reply);
void sortMembers(QList<MemberInfo> &members);
// Pending invitations that have not expired by `now`, in reply order.
QList<InviteInfo> readInvites(const vrax::ListInvitesResponse &reply,
                              const QDateTime &now = QDateTime::currentDateTimeUtc());
UsageInfo readUsage(const vrax::UsageSummary &reply);
QList<QuotaInfo> readQuota(const vrax::UsageQuota &reply);
BudgetInfo readBudget(const vrax::GetBillingBudgetResponse &reply);
OverageInfo readOverage(const vrax::GetBillingOverageResponse &reply);

} // namespace velko
