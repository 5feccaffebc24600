#include "app/company/CompanyFit.h"

#include <gtest/gtest.h>

using namespace velko;

namespace {

using Status = CompanyFit::Check::Status;

const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);

TEST(CompanyFitTest, EmptyReplyGivesDefaultsAndNonObjectsGiveNone)
{
    const auto fit = CompanyFit::parse("{}");
    ASSERT_TRUE(fit);
    EXPECT_EQ(*fit, CompanyFit());
    EXPECT_EQ(fit->headline(), "Your plan doesn't fit this workload yet.");
    for (const char *body : {"[]", "\"fit\"", "null", "not json"})
        EXPECT_FALSE(CompanyFit::parse(body)) << body;
}

TEST(CompanyFitTest, ReadsMembersLenientlyAndDropsIncompleteElements)
{
    const auto fit = CompanyFit::parse(R"({
        "plan": "starter", "fits": "true", "window_days": 7.9,
        "run_profile": {"tokens": {"low": 1, "mid": 2, "high": 3}, "cost_usd": {"low": 1, "high": 3},
                        "sample_runs": 12, "source": "history"},
        "needs": {"agents": 4, "squads": 2.5, "runs_per_month": {"low": 10, "mid": 20, "high": 30}},
        "schedules": [{"name": "Digest", "cron": "0 9 * * *", "kind": "", "timezone": ""},
                      {"name": "No cron"}, {"name": "M", "cron": "* * * * *", "kind": "mission", "runs_per_fire": 2}],
        "checks": [{"code": "AGENTS", "needed": 12, "limit": 10, "status": "OK"},
                   {"code": "BUDGET", "needed": 120},
                   {"code": "SQUADS", "limit": 2, "status": "over"}],
        "monthly_cost_usd": {"low": 1234.5, "mid": 1500, "high": 2000},
        "budget_limit_usd": 100,
        "assumptions": [{"code": "A", "text": "t"}, {"code": "B", "text": ""}],
        "suggestions": [{"code": "UPGRADE_PLAN", "message": "Go pro", "plan": ""}, {"code": "X"}]
    })");
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->plan, "starter");
    EXPECT_FALSE(fit->fits);
    EXPECT_EQ(fit->windowDays, 7);
    ASSERT_TRUE(fit->runProfile);
    EXPECT_EQ(fit->runProfile->tokens, (FitRange{1, 2, 3}));
    EXPECT_FALSE(fit->runProfile->costUSD) << "a range needs all three numbers";
    EXPECT_EQ(fit->runProfile->sampleRuns, 12);
    EXPECT_EQ(fit->needs->squads, 2);
    EXPECT_EQ(fit->needs->runsPerMonth, (FitRange{10, 20, 30}));
    ASSERT_EQ(fit->schedules.size(), 2);
    EXPECT_EQ(fit->schedules[0].kind, "agent");
    EXPECT_FALSE(fit->schedules[0].timeZone);
    EXPECT_EQ(fit->schedules[1].identity(), "mission|M|* * * * *");
    EXPECT_EQ(fit->schedules[1].runsPerFire, 2);
    ASSERT_EQ(fit->checks.size(), 2);
    EXPECT_FALSE(fit->checks[0].status) << "status words compare exactly";
    EXPECT_FALSE(fit->checks[1].limit);
    EXPECT_EQ(fit->budgetLimitUSD, 100);
    EXPECT_EQ(fit->assumptions.size(), 1);
    ASSERT_EQ(fit->suggestions.size(), 1);
    EXPECT_FALSE(fit->suggestions[0].plan);
}

TEST(CompanyFitTest, ProblemChecksPutOverBeforeTightKeepingReplyOrder)
{
    CompanyFit fit;
    const auto check = [](const char *code, std::optional<Status> status) {
        return CompanyFit::Check{code, 1, 1, status};
    };
    fit.checks = {check("A", Status::tight), check("B", Status::over), check("C", Status::ok),
                  check("D", Status::tight), check("E", Status::over), check("F", std::nullopt)};
    QStringList codes;
    for (const auto &problem : fit.problemChecks())
        codes.append(problem.rawCode);
    EXPECT_EQ(codes, QStringList({"B", "E", "A", "D"}));
}

TEST(CompanyFitTest, WordsChecksEstimatesAndNotesInUSEnglish)
{
    struct Row
    {
        const char *code;
        double needed;
        std::optional<double> limit;
        std::optional<QString> line;
    };
    const Row rows[] = {
        {"AGENTS", 12, 10, QStringLiteral("Agents: 12 needed, the plan allows 10")},
        {"BUDGET", 120, 100, QStringLiteral("Budget: $120.00 needed, the plan allows $100.00")},
        {"MONTHLY_TOKENS", 1500000, 0.4, QStringLiteral("Tokens a month: 1,500,000 needed, the plan allows 0")},
        {"MONTHLY_RUNS", 3, std::nullopt, std::nullopt},
        {"STORAGE", 3, 1, std::nullopt},
        {"agents", 3, 1, std::nullopt},
    };
    for (const Row &row : rows) {
        const CompanyFit::Check check{row.code, row.needed, row.limit, Status::over};
        EXPECT_EQ(check.line(usEnglish), row.line) << row.code;
    }
    EXPECT_EQ(FitRange::estimateText(FitRange{1234.5, 1500, 2000}, usEnglish),
              QStringLiteral("Estimated $1,234.50\u2013$2,000.00 a month"));
    EXPECT_FALSE(FitRange::estimateText(std::nullopt, usEnglish));
    // Dollars stay dollars in a locale of another currency.
    EXPECT_TRUE(usdAmountText(5, QLocale(QLocale::German, QLocale::Germany)).contains(u'$'));

    CompanyFit::RunProfile profile;
    EXPECT_FALSE(CompanyFit::RunProfile::sourceNote(profile));
    profile.source = QStringLiteral("History");
    EXPECT_FALSE(CompanyFit::RunProfile::sourceNote(profile));
    profile.source = QStringLiteral("default");
    EXPECT_EQ(CompanyFit::RunProfile::sourceNote(profile),
              QStringLiteral("From the platform's average \u2014 this company has no history yet."));
    EXPECT_EQ(CompanyFit::Check::label(Status::tight), QStringLiteral("Tight \u2014 fits only the expected load"));
}

} // namespace
