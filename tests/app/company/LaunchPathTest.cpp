#include "app/company/LaunchPath.h"

#include <gtest/gtest.h>

using namespace velko;
using Step = LaunchPathStep;

namespace {

CompanyReadiness readinessWith(bool hasTestRun, QList<QString> blockerCodes)
{
    CompanyReadiness readiness;
    if (hasTestRun)
        readiness.testRun = CompanyReadiness::TestRun{"r1", 3, true, true, std::nullopt, {}};
    for (const QString &code : blockerCodes)
        readiness.blockers.append({code, code});
    return readiness;
}

TEST(LaunchPathTest, DerivesTheStepThePathStandsOn)
{
    struct Row
    {
        const char *name;
        bool hasAgents;
        bool hasProposals;
        std::optional<CompanyReadiness> readiness;
        Step step;
    };
    const Row rows[] = {
        {"proposals win", false, true, std::nullopt, Step::review()},
        {"no agents", false, false, readinessWith(true, {}), Step::choose()},
        {"passed", true, false, readinessWith(true, {}), Step::launch()},
        {"stale", true, false, readinessWith(true, {"TEST_RUN_STALE"}), Step::testRun()},
        {"billing only", true, false, readinessWith(true, {"BILLING_PAST_DUE"}), Step::launch()},
        {"no test run", true, false, readinessWith(false, {}), Step::testRun()},
        {"no readiness", true, false, std::nullopt, Step::testRun()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LaunchPath::deriveStep(row.hasAgents, row.hasProposals, row.readiness), row.step) << row.name;

    EXPECT_EQ(Step::choose().progressText(), "Step 1 of 5");
    EXPECT_EQ(Step::details("t").number(), 2);
    EXPECT_EQ(Step::launch().number(), 5);
    EXPECT_EQ(Step::details("t").title(), "A few details and the price");
    EXPECT_NE(Step::details("a"), Step::details("b"));
}

TEST(LaunchPathTest, DecidesWhetherTheHomePageShowsThePath)
{
    const QDateTime launched(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    struct Row
    {
        const char *name;
        CompanyStatus status;
        std::optional<QDateTime> launchedAt;
        std::optional<bool> hasAgents;
        bool shown;
        bool result;
    };
    const Row rows[] = {
        {"draft with a launch date", CompanyStatus::draft(), launched, true, false, true},
        {"paused", CompanyStatus::paused(), std::nullopt, false, true, false},
        {"active without agents", CompanyStatus::active(), std::nullopt, false, false, true},
        {"active with agents", CompanyStatus::active(), std::nullopt, true, false, false},
        {"active, path shown before", CompanyStatus::active(), std::nullopt, true, true, true},
        {"active, launched", CompanyStatus::active(), launched, false, true, false},
        {"active, agents unknown", CompanyStatus::active(), std::nullopt, std::nullopt, false, false},
        {"other status", CompanyStatus::other("archived"), std::nullopt, false, false, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LaunchPath::showsLaunchPath(row.status, row.launchedAt, row.hasAgents, row.shown), row.result)
            << row.name;
}

TEST(LaunchPathTest, WordsThePlanUpgrade)
{
    CompanyFit fit;
    fit.plan = "starter";
    fit.suggestions = {{"UPGRADE_PLAN", "Upgrade", QString()}, {"OTHER", "x", "team"}, {"UPGRADE_PLAN", "Go", "pro"}};
    EXPECT_EQ(LaunchPath::suggestedUpgradePlan(fit), QStringLiteral("pro"));
    EXPECT_FALSE(LaunchPath::suggestedUpgradePlan(std::nullopt));
    EXPECT_EQ(LaunchPath::planDisplayName("ßeta"), QString::fromUtf8("SSeta"));
    EXPECT_EQ(LaunchPath::planDisplayName(""), "");
    EXPECT_EQ(LaunchPath::payNeededText("starter", "pro plus"),
              "Your Starter plan doesn't fit this company; Pro plus does.");
}

TEST(LaunchPathTest, AcceptsACheckoutReturnOnlyWhilePendingAndClaimsPaymentOnceThePlatformShowsThePlan)
{
    const QUrl success("velko://billing/checkout?result=success");
    for (const char *address : {"velko://billing/checkout?result=cancelled", "velko://billing/checkout",
                                "velko://billing/checkout?result=Success", "velko://billing/checkout?result"})
        EXPECT_FALSE(LaunchPath::checkoutSucceeded(QUrl(address))) << address;
    EXPECT_TRUE(LaunchPath::checkoutSucceeded(success));

    CheckoutWatch checkout;
    EXPECT_EQ(checkout.handleCallback(success), CheckoutWatch::Return::ignored) << "no checkout was started";
    EXPECT_FALSE(checkout.paymentText(QStringLiteral("pro")));

    checkout.begin("pro");
    EXPECT_EQ(checkout.handleCallback(success), CheckoutWatch::Return::succeeded);
    EXPECT_EQ(checkout.handleCallback(success), CheckoutWatch::Return::ignored) << "one return per checkout";
    EXPECT_FALSE(checkout.paymentText(QStringLiteral("starter"))) << "the platform does not show the plan yet";
    EXPECT_EQ(checkout.awaitedPlan(), QStringLiteral("pro"));
    EXPECT_EQ(checkout.paymentText(QStringLiteral("pro")), QString::fromUtf8("Payment received — you're on Pro."));

    CheckoutWatch cancelled;
    cancelled.begin("pro");
    EXPECT_EQ(cancelled.handleCallback(QUrl("velko://billing/checkout?result=cancelled")),
              CheckoutWatch::Return::cancelled);
    EXPECT_FALSE(cancelled.isPending());
    EXPECT_FALSE(cancelled.paymentText(QStringLiteral("pro")));
}

} // namespace
