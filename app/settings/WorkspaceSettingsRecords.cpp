#include "app/settings/WorkspaceSettingsRecords.h"

#include "app/foundation/text/DateText.h"
#include "app/foundation/text/ICUText.h"

#include "sdk/schema/types/GetBillingBudgetResponse.h"
#include "sdk/schema/types/GetBillingOverageResponse.h"
#include "sdk/schema/types/ListBillingPlansResponse.h"
#include "sdk/schema/types/ListInvitesResponse.h"
#include "sdk/schema/types/ListUsersResponse.h"
#include "sdk/schema/types/Tenant.h"
#include "sdk/schema/types/UsageQuota.h"
#include "sdk/schema/types/UsageSummary.h"

#include <QtCore/QCollator>
#include <QtCore/QCoreApplication>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/ucurr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velko {

namespace {

constexpr const char *recordsTextContext = "WorkspaceSettings";

// "3 months" in the person's language, spelled out; none when ICU cannot.
std::optional<QString> spelledSpan(BillingPeriod::Unit unit, qint64 count, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureUnit *measureUnit = nullptr;
    switch (unit) {
    case BillingPeriod::Unit::day:
        measureUnit = icu::MeasureUnit::createDay(status);
        break;
    case BillingPeriod::Unit::week:
        measureUnit = icu::MeasureUnit::createWeek(status);
        break;
    case BillingPeriod::Unit::month:
        measureUnit = icu::MeasureUnit::createMonth(status);
        break;
    case BillingPeriod::Unit::year:
        measureUnit = icu::MeasureUnit::createYear(status);
        break;
    case BillingPeriod::Unit::oneTime:
        return std::nullopt;
    }
    if (U_FAILURE(status) || !measureUnit)
        return std::nullopt;
    // The measure takes the unit over.
    icu::Measure measure(icu::Formattable(int64_t(count)), measureUnit, status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::MeasureFormat format(icuLocale(locale), UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(&measure, 1, text, position, status);
    if (U_FAILURE(status) || text.isEmpty())
        return std::nullopt;
    return fromICU(text);
}

} // namespace

WorkspaceOverview::BillingStatus WorkspaceOverview::BillingStatus::fromWire(const std::optional<QString> &text)
{
    if (!text || *text == QLatin1String("active"))
        return BillingStatus(Kind::active);
    if (*text == QLatin1String("past_due"))
        return BillingStatus(Kind::pastDue);
    if (*text == QLatin1String("disputed"))
        return BillingStatus(Kind::disputed);
    if (*text == QLatin1String("cancelled"))
        return BillingStatus(Kind::cancelled);
    return BillingStatus(Kind::other, *text);
}

std::optional<BillingPeriod::Unit> BillingPeriod::unitFromWire(const QString &text)
{
    if (text == QLatin1String("day"))
        return Unit::day;
    if (text == QLatin1String("week"))
        return Unit::week;
    if (text == QLatin1String("month"))
        return Unit::month;
    if (text == QLatin1String("year"))
        return Unit::year;
    if (text == QLatin1String("one_time"))
        return Unit::oneTime;
    return std::nullopt;
}

QString BillingPeriod::priceText(const QString &amount, const QLocale &locale) const
{
    if (unit == Unit::oneTime) {
        //: Plan price paid once; the argument is the amount
        return QCoreApplication::translate(recordsTextContext, "%1, one-time").arg(amount);
    }
    if (count == 1) {
        switch (unit) {
        case Unit::day:
            //: Plan price per day; the argument is the amount
            return QCoreApplication::translate(recordsTextContext, "%1/day").arg(amount);
        case Unit::week:
            //: Plan price per week; the argument is the amount
            return QCoreApplication::translate(recordsTextContext, "%1/week").arg(amount);
        case Unit::month:
            //: Plan price per month; the argument is the amount
            return QCoreApplication::translate(recordsTextContext, "%1/month").arg(amount);
        case Unit::year:
            //: Plan price per year; the argument is the amount
            return QCoreApplication::translate(recordsTextContext, "%1/year").arg(amount);
        case Unit::oneTime:
            break;
        }
    }
    const std::optional<QString> span = spelledSpan(unit, count, locale);
    if (!span)
        return amount;
    //: Plan price billed every few days, weeks, months or years; the arguments are the amount and the span, such as “3
    //: months”
    return QCoreApplication::translate(recordsTextContext, "%1 every %2").arg(amount, *span);
}

int currencyMinorDigits(const QString &currencyCode)
{
    const QString code = currencyCode.toUpper();
    if (code.size() != 3)
        return 2;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString icuCode = toICU(code);
    const int32_t digits = ucurr_getDefaultFractionDigits(icuCode.getBuffer(), &status);
    if (U_FAILURE(status) || digits < 0 || digits > 6)
        return 2;
    return int(digits);
}

QString formatMinorUnits(qint64 minorUnits, const QString &currencyCode, const QLocale &locale)
{
    const QString code = currencyCode.toUpper();
    const int digits = currencyMinorDigits(code);
    const double amount = double(minorUnits) / std::pow(10.0, digits);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icuLocale(locale), UNUM_CURRENCY, status));
    if (U_SUCCESS(status) && code.size() == 3) {
        const icu::UnicodeString icuCode = toICU(code);
        format->setCurrency(icuCode.getBuffer(), status);
        if (U_SUCCESS(status)) {
            format->setMinimumFractionDigits(digits);
            format->setMaximumFractionDigits(digits);
            icu::UnicodeString text;
            format->format(amount, text);
            return fromICU(text);
        }
    }
    return locale.toString(amount, 'f', digits) + QLatin1Char(' ') + code;
}

std::optional<QString> PlanInfo::priceText(const QLocale &locale) const
{
    if (!priceCents || !currency)
        return std::nullopt;
    const QString amount = formatMinorUnits(*priceCents, *currency, locale);
    return period ? period->priceText(amount, locale) : amount;
}

std::optional<BudgetInfo::Period> BudgetInfo::periodFromWire(const QString &text)
{
    if (text == QLatin1String("monthly"))
        return Period::monthly;
    if (text == QLatin1String("weekly"))
        return Period::weekly;
    if (text == QLatin1String("daily"))
        return Period::daily;
    return std::nullopt;
}

QString BudgetInfo::wireText(Period period)
{
    switch (period) {
    case Period::weekly:
        return QStringLiteral("weekly");
    case Period::daily:
        return QStringLiteral("daily");
    case Period::monthly:
        break;
    }
    return QStringLiteral("monthly");
}

WorkspaceRole workspaceRoleFromWire(const std::optional<QString> &text)
{
    const QString raw = text.value_or(QString());
    const QString lower = raw.toLower();
    if (lower == QLatin1String("viewer"))
        return WorkspaceRole::viewer();
    if (lower == QLatin1String("developer"))
        return WorkspaceRole::developer();
    if (lower == QLatin1String("admin"))
        return WorkspaceRole::admin();
    if (lower == QLatin1String("owner"))
        return WorkspaceRole::owner();
    return WorkspaceRole::other(raw);
}

QString workspaceRoleWireText(const WorkspaceRole &role)
{
    switch (role.kind()) {
    case WorkspaceRole::Kind::viewer:
        return QStringLiteral("viewer");
    case WorkspaceRole::Kind::developer:
        return QStringLiteral("developer");
    case WorkspaceRole::Kind::admin:
        return QStringLiteral("admin");
    case WorkspaceRole::Kind::owner:
        return QStringLiteral("owner");
    case WorkspaceRole::Kind::other:
        break;
    }
    return role.otherText();
}

WorkspaceOverview readOverview(const vrax::Tenant &tenant)
{
    WorkspaceOverview overview;
    overview.name = tenant.name;
    overview.slug = tenant.slug;
    overview.plan = tenant.plan;
    overview.planId = tenant.planId;
    overview.hasSubscription =
        tenant.billing && tenant.billing->stripeSubscriptionId && !tenant.billing->stripeSubscriptionId->isEmpty();
    overview.billingStatus = WorkspaceOverview::BillingStatus::fromWire(
        tenant.billingStatus ? std::optional<QString>(tenant.billingStatus->rawValue()) : std::nullopt);
    if (tenant.trial && tenant.trial->active)
        overview.trialDaysLeft = tenant.trial->daysLeft;
    if (tenant.billing && tenant.billing->cancelAtPeriodEnd.value_or(false) && tenant.billing->currentPeriodEndMs) {
        const double seconds = double(*tenant.billing->currentPeriodEndMs) / 1000.0;
        overview.endsAt = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    }
    return overview;
}

QList<PlanInfo> readPlans(const vrax::ListBillingPlansResponse &reply)
{
    QList<PlanInfo> plans;
    if (!reply.plans)
        return plans;
    for (const auto &entry : *reply.plans) {
        if (!entry.id)
            continue;
        PlanInfo plan;
        plan.id = *entry.id;
        plan.name = entry.name.value_or(*entry.id);
        plan.priceCents = entry.priceAmountCents;
        plan.currency = entry.priceCurrency;
        if (entry.priceInterval) {
            if (const auto unit = BillingPeriod::unitFromWire(*entry.priceInterval)) {
                const qint64 count = entry.priceIntervalCount.value_or(1);
                plan.period = BillingPeriod{*unit, count >= 2 ? count : 1};
            }
        }
        plan.isCurrent = entry.current.value_or(false);
        plan.canCheckout = entry.checkoutAvailable.value_or(false);
        plans.append(plan);
    }
    return plans;
}

namespace {

int roleRank(const WorkspaceRole &role)
{
    switch (role.kind()) {
    case WorkspaceRole::Kind::owner:
        return 3;
    case WorkspaceRole::Kind::admin:
        return 2;
    case WorkspaceRole::Kind::developer:
        return 1;
    default:
        return 0;
    }
}

QString memberDisplayKey(const MemberInfo &member)
{
    if (member.name && !member.name->isEmpty())
        return *member.name;
    if (member.email)
        return *member.email;
    return member.id;
}

} // namespace

void sortMembers(QList<MemberInfo> &members)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(members.begin(), members.end(), [&](const MemberInfo &a, const MemberInfo &b) {
        const int rankA = roleRank(a.role);
        const int rankB = roleRank(b.role);
        if (rankA != rankB)
            return rankA > rankB;
        return collator.compare(memberDisplayKey(a), memberDisplayKey(b)) < 0;
    });
}

QList<MemberInfo> readMembers(const vrax::ListUsersResponse &reply)
{
    QList<MemberInfo> members;
    const auto &entries = reply.items ? reply.items : reply.users;
    if (!entries)
        return members;
    for (const auto &entry : *entries) {
        if (!entry.id)
            continue;
        MemberInfo member;
        member.id = *entry.id;
        member.name = entry.name;
        member.email = entry.email;
        member.role = workspaceRoleFromWire(entry.role);
        member.isSuspended = entry.status && *entry.status == QLatin1String("suspended");
        member.lastLoginAt = parseISO8601Date(entry.lastLoginAt);
        members.append(member);
    }
    sortMembers(members);
    return members;
}

QList<InviteInfo> readInvites(const vrax::ListInvitesResponse &reply, const QDateTime &now)
{
    QList<InviteInfo> invites;
    const auto &entries = reply.items ? reply.items : reply.invites;
    if (!entries)
        return invites;
    for (const auto &entry : *entries) {
        if (!entry.id || !entry.email || !entry.status || *entry.status != QLatin1String("pending"))
            continue;
        const std::optional<QDateTime> expiresAt = parseISO8601Date(entry.expiresAt);
        if (expiresAt && *expiresAt < now)
            continue;
        invites.append(InviteInfo{*entry.id, *entry.email, workspaceRoleFromWire(entry.role), expiresAt});
    }
    return invites;
}

UsageInfo readUsage(const vrax::UsageSummary &reply)
{
    return UsageInfo{reply.period,    reply.totalCost,      reply.totalTokens,
                     reply.runsCount, reply.toolCallsCount, reply.storageBytes};
}

QList<QuotaInfo> readQuota(const vrax::UsageQuota &reply)
{
    QList<QuotaInfo> counters;
    if (!reply.counters)
        return counters;
    for (const auto &counter : *reply.counters)
        counters.append(
            QuotaInfo{counter.kind.rawValue(), counter.used, counter.limit, parseISO8601Date(counter.resetsAt)});
    return counters;
}

BudgetInfo readBudget(const vrax::GetBillingBudgetResponse &reply)
{
    BudgetInfo budget;
    budget.isConfigured = reply.configured;
    if (reply.budget) {
        budget.limitUSD = reply.budget->limitUsd;
        budget.softThreshold = reply.budget->softThreshold;
        budget.hardThreshold = reply.budget->hardThreshold;
        if (reply.budget->period)
            budget.period =
                BudgetInfo::periodFromWire(reply.budget->period->rawValue()).value_or(BudgetInfo::Period::monthly);
    }
    if (reply.status) {
        budget.spentUSD = reply.status->spentUsd;
        budget.softAlert = reply.status->softAlert.value_or(false);
        budget.hardLimitReached = reply.status->hardLimitReached.value_or(false);
    }
    return budget;
}

OverageInfo readOverage(const vrax::GetBillingOverageResponse &reply)
{
    return OverageInfo{reply.enabled};
}

} // namespace velko
