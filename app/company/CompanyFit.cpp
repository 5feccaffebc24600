#include "app/company/CompanyFit.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/text/ICUText.h"

#include <QtCore/QCoreApplication>

#include <unicode/numberformatter.h>

#include <algorithm>

namespace velko {

using vrax::JSONObject;

namespace {

QString fitText(const char *english, const char *key)
{
    return QCoreApplication::translate("velko::CompanyFit", english, key);
}

QString formattedFitAmount(const icu::number::LocalizedNumberFormatter &formatter, double amount)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(amount, status).toString(status);
    return U_SUCCESS(status) ? fromICU(text) : QString::number(amount, 'f', 2);
}

QString wholeFitAmountText(double amount, const QLocale &locale)
{
    const auto formatter =
        icu::number::NumberFormatter::withLocale(icuLocale(locale)).precision(icu::number::Precision::integer());
    return formattedFitAmount(formatter, amount);
}

std::optional<FitRange> fitRangeFrom(const std::optional<JSONObject> &object)
{
    const auto low = jsonReal(object, "low");
    const auto mid = jsonReal(object, "mid");
    const auto high = jsonReal(object, "high");
    if (!low || !mid || !high)
        return std::nullopt;
    return FitRange{*low, *mid, *high};
}

std::optional<CompanyFit::RunProfile> runProfileFrom(const std::optional<JSONObject> &object)
{
    if (!object)
        return std::nullopt;
    CompanyFit::RunProfile profile;
    profile.tokens = fitRangeFrom(jsonObject(object, "tokens"));
    profile.costUSD = fitRangeFrom(jsonObject(object, "cost_usd"));
    profile.toolCalls = fitRangeFrom(jsonObject(object, "tool_calls"));
    profile.sampleRuns = jsonInteger(object, "sample_runs");
    profile.source = jsonText(object, "source");
    return profile;
}

std::optional<CompanyFit::Needs> needsFrom(const std::optional<JSONObject> &object)
{
    if (!object)
        return std::nullopt;
    CompanyFit::Needs needs;
    needs.agents = jsonInteger(object, "agents");
    needs.squads = jsonInteger(object, "squads");
    needs.runsPerMonth = fitRangeFrom(jsonObject(object, "runs_per_month"));
    needs.tokensPerMonth = fitRangeFrom(jsonObject(object, "tokens_per_month"));
    needs.toolCallsPerMonth = fitRangeFrom(jsonObject(object, "tool_calls_per_month"));
    return needs;
}

} // namespace

QString usdAmountText(double amount, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit usd(u"USD", status);
    const auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                               .unit(usd)
                               .precision(icu::number::Precision::currency(UCURR_USAGE_STANDARD));
    return formattedFitAmount(formatter, amount);
}

std::optional<QString> FitRange::estimateText(const std::optional<FitRange> &range, const QLocale &locale)
{
    if (!range)
        return std::nullopt;
    //: The monthly cost estimate of a company: %1 is the low and %2 the high amount in US dollars.
    return QCoreApplication::translate("velko::CompanyFit", "Estimated %1\u2013%2 a month", "fit.estimate")
        .arg(usdAmountText(range->low, locale), usdAmountText(range->high, locale));
}

std::optional<QString> CompanyFit::RunProfile::sourceNote(const std::optional<RunProfile> &profile)
{
    if (!profile || !profile->source)
        return std::nullopt;
    if (*profile->source == u"history")
        //: Where the plan-fit estimate comes from: the company's own past runs.
        return fitText("From this company's own runs.", "fit.from_history");
    if (*profile->source == u"default")
        //: Where the plan-fit estimate comes from: the platform's average, as the company has no runs yet.
        return fitText("From the platform's average \u2014 this company has no history yet.", "fit.from_default");
    return std::nullopt;
}

std::optional<QString> CompanyFit::Check::title() const
{
    //: Plan-fit check titles: one limit of the plan each.
    if (rawCode == u"AGENTS")
        return fitText("Agents", "fit.check.agents");
    if (rawCode == u"SQUADS")
        return fitText("Departments", "fit.check.squads");
    if (rawCode == u"MONTHLY_RUNS")
        return fitText("Runs a month", "fit.check.monthly_runs");
    if (rawCode == u"MONTHLY_TOKENS")
        return fitText("Tokens a month", "fit.check.monthly_tokens");
    if (rawCode == u"MONTHLY_TOOL_CALLS")
        return fitText("Tool calls a month", "fit.check.monthly_tool_calls");
    if (rawCode == u"BUDGET")
        return fitText("Budget", "fit.check.budget");
    return std::nullopt;
}

std::optional<QString> CompanyFit::Check::line(const QLocale &locale) const
{
    const std::optional<QString> name = title();
    if (!name || !limit)
        return std::nullopt;
    const bool money = rawCode == u"BUDGET";
    const QString neededText = money ? usdAmountText(needed, locale) : wholeFitAmountText(needed, locale);
    const QString limitText = money ? usdAmountText(*limit, locale) : wholeFitAmountText(*limit, locale);
    //: One plan limit: %1 is the limit's title, %2 what the company needs, %3 what the plan allows.
    return QCoreApplication::translate("velko::CompanyFit", "%1: %2 needed, the plan allows %3", "fit.check_line")
        .arg(*name, neededText, limitText);
}

QString CompanyFit::Check::label(Status status)
{
    switch (status) {
    case Status::ok:
        //: A plan limit the company's workload fits.
        return fitText("Fits", "fit.status.ok");
    case Status::tight:
        //: A plan limit the workload fits only at its expected level.
        return fitText("Tight \u2014 fits only the expected load", "fit.status.tight");
    case Status::over:
        //: A plan limit the workload exceeds.
        return fitText("Over the plan", "fit.status.over");
    }
    return {};
}

std::optional<CompanyFit::Check::Status> CompanyFit::Check::statusFromWire(const QString &text)
{
    if (text == u"ok")
        return Status::ok;
    if (text == u"tight")
        return Status::tight;
    if (text == u"over")
        return Status::over;
    return std::nullopt;
}

std::optional<CompanyFit> CompanyFit::parse(const QByteArray &body)
{
    const std::optional<JSONObject> root = companyJSONDocument(body);
    if (!root)
        return std::nullopt;
    CompanyFit fit;
    fit.plan = jsonText(root, "plan").value_or(QString());
    fit.fits = jsonBoolean(root, "fits").value_or(false);
    fit.windowDays = jsonInteger(root, "window_days").value_or(0);
    fit.runProfile = runProfileFrom(jsonObject(root, "run_profile"));
    fit.needs = needsFrom(jsonObject(root, "needs"));
    for (const JSONObject &object : jsonObjectList(root, "schedules")) {
        const auto name = jsonText(object, "name");
        const auto cron = jsonText(object, "cron");
        if (!name || !cron)
            continue;
        fit.schedules.append({jsonText(object, "kind").value_or(QStringLiteral("agent")), *name, *cron,
                              jsonText(object, "timezone"), jsonInteger(object, "runs_per_fire"),
                              jsonInteger(object, "fires_per_month")});
    }
    for (const JSONObject &object : jsonObjectList(root, "checks")) {
        const auto code = jsonText(object, "code");
        const auto needed = jsonReal(object, "needed");
        if (!code || !needed)
            continue;
        const auto status = jsonText(object, "status");
        fit.checks.append(
            {*code, *needed, jsonReal(object, "limit"), status ? Check::statusFromWire(*status) : std::nullopt});
    }
    fit.monthlyCostUSD = fitRangeFrom(jsonObject(root, "monthly_cost_usd"));
    fit.budgetLimitUSD = jsonReal(root, "budget_limit_usd");
    for (const JSONObject &object : jsonObjectList(root, "assumptions")) {
        const auto code = jsonText(object, "code");
        const auto text = jsonText(object, "text");
        if (code && text)
            fit.assumptions.append({*code, *text});
    }
    for (const JSONObject &object : jsonObjectList(root, "suggestions")) {
        const auto code = jsonText(object, "code");
        const auto message = jsonText(object, "message");
        if (code && message)
            fit.suggestions.append({*code, *message, jsonText(object, "plan")});
    }
    return fit;
}

QList<CompanyFit::Check> CompanyFit::problemChecks() const
{
    QList<Check> problems;
    for (const Check &check : checks)
        if (check.status == Check::Status::tight || check.status == Check::Status::over)
            problems.append(check);
    std::stable_sort(problems.begin(), problems.end(), [](const Check &a, const Check &b) {
        return a.status == Check::Status::over && b.status != Check::Status::over;
    });
    return problems;
}

QString CompanyFit::headline() const
{
    if (fits)
        //: The plan-fit verdict when the plan carries the company's workload.
        return fitText("Your plan fits this company.", "fit.fits");
    //: The plan-fit verdict when the plan does not carry the company's workload.
    return fitText("Your plan doesn't fit this workload yet.", "fit.not_fits");
}

} // namespace velko
