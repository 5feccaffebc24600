#include "app/company/CompanyOverview.h"
#include "app/company/CompanyNextStep.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

using velko::CompanyNextStep;
using velko::CompanyOverview;
using velko::WaitingKind;
using velko::WaitingKinds;

namespace {

class CompanyOverviewTest : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(CompanyOverviewTest, AnEmptyOverviewReportsNothingAsZero)
{
    const auto overview = CompanyOverview::parse("{}");
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->windowDays, 7);
    EXPECT_FALSE(overview->spend);
    EXPECT_FALSE(overview->hasNoSpendCap);
    EXPECT_FALSE(overview->decisions);
    EXPECT_FALSE(overview->missions);
    EXPECT_FALSE(overview->firstPassRate);
    EXPECT_TRUE(overview->results.isEmpty() && overview->days.isEmpty() && overview->next.isEmpty());
    EXPECT_FALSE(overview->nextStep);
    for (const QByteArray &notAnObject : {QByteArray("[]"), QByteArray("null"), QByteArray("{")})
        EXPECT_FALSE(CompanyOverview::parse(notAnObject)) << notAnObject.constData();
}

TEST_F(CompanyOverviewTest, ReadsFiguresListsAndTheNextStep)
{
    const auto overview = CompanyOverview::parse(R"({"window_days":30,
        "spend":{"limit_usd":100,"spent_usd":0,"period":"weekly","soft_alert":"true","hard_limit_reached":1},
        "decisions":{"total":0},"work":{"missions":{"total":"3"},"reviews":{"first_pass_rate":0.5},
            "cost_per_completed_usd":2.25,"avg_minutes_to_complete":12},
        "results":[{"objective_id":""},{"objective_id":"o1","summary":"Done"}],
        "problems":{"failed_runs":2,"recent":[{"run_id":"r1","agent_name":"Research Chief of Staff","error":"Boom"},
            {"run_id":"r2","agent_name":"Staffing chief of staffer"},{"agent_name":"no id"}],
            "stopped_missions":1,"missions":[{"mission_id":"m1","goal":"Ship","result_code":"watchdog_stuck"}]},
        "activity":{"by_day":[{"date":"2026-03-04","runs":5,"failed":1},{"date":"2026-3-5","runs":1,"failed":0},
            {"date":"2026-03-06","runs":2}]},
        "next":[{"id":"s1","name":"s1"},{"id":"s2","name":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
            {"id":"s3","name":"Digest","cron":"0 9 * * *","shape":{"every":"day","time":"9:00"}}],
        "next_step":{"kind":"hint","code":"NEXT_RUN","name":"Digest"},
        "company":{"objective":"Sell bread"}})");
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->windowDays, 30);
    ASSERT_TRUE(overview->spend);
    EXPECT_EQ(overview->spend->spentUSD, 0);
    EXPECT_FALSE(overview->spend->softAlert);
    EXPECT_TRUE(overview->spend->hardLimitReached);
    EXPECT_EQ(overview->decisions, 0); // a reported zero stays zero
    EXPECT_FALSE(overview->missions);  // a string is not a figure
    EXPECT_EQ(overview->firstPassRate, 0.5);
    ASSERT_EQ(overview->results.size(), 1);
    EXPECT_EQ(overview->results[0].title, "");
    ASSERT_EQ(overview->problems.size(), 2);
    EXPECT_EQ(overview->problems[0].agentName, "Chief of Staff");
    EXPECT_EQ(overview->problems[1].agentName, "Staffing chief of staffer");
    ASSERT_EQ(overview->days.size(), 1);
    EXPECT_EQ(overview->days[0].date.toString(Qt::ISODate), "2026-03-04T00:00:00Z");
    ASSERT_EQ(overview->next.size(), 3);
    EXPECT_EQ(overview->next[0].name, "Untitled");
    EXPECT_EQ(overview->next[1].name, "Untitled");
    EXPECT_EQ(overview->next[2].shape->cron(), "0 9 * * *");
    EXPECT_EQ(overview->nextStep->code, "NEXT_RUN");
    EXPECT_EQ(overview->objective, "Sell bread");

    EXPECT_TRUE(CompanyOverview::parse(R"({"spend":null})")->hasNoSpendCap);
    EXPECT_FALSE(CompanyOverview::parse(R"({"spend":{"limit_usd":5}})")->spend);
    EXPECT_EQ(CompanyOverview::parse(R"({"window_days":"30"})")->windowDays, 7);
    EXPECT_FALSE(CompanyOverview::parse(R"({"next_step":{"kind":"hint"}})")->nextStep);
}

CompanyOverview overviewOf(const QByteArray &json)
{
    return *CompanyOverview::parse(json);
}

TEST_F(CompanyOverviewTest, NextStepFollowsTheHintAndTheInbox)
{
    const WaitingKinds oneApproval{0, 1, 0, 0, 0};
    const WaitingKinds mixed{1, 1, 0, 0, 0};
    struct Case
    {
        const char *name;
        QByteArray overview;
        std::optional<qint64> waiting;
        std::optional<WaitingKinds> kinds;
        bool paused;
        QString headline;
    };
    const Case cases[] = {
        {"paused wins",
         R"({"next_step":{"kind":"k","code":"RUN_FAILED"},"decisions":{"total":3}})",
         3,
         {},
         true,
         "This company is paused, so automated work doesn't start."},
        {"decisions hint, nothing waits",
         R"({"next_step":{"kind":"k","code":"DECISIONS_WAITING","count":4}})",
         0,
         {},
         false,
         "All quiet: nothing is waiting for you and nothing has failed."},
        {"decisions hint, three wait",
         R"({"next_step":{"kind":"k","code":"DECISIONS_WAITING"}})",
         3,
         {},
         false,
         "3 waiting for you"},
        {"decisions hint, count unknown",
         R"({"next_step":{"kind":"k","code":"DECISIONS_WAITING","count":4}})",
         {},
         {},
         false,
         "4 waiting for you"},
        {"run failed while two wait",
         R"({"next_step":{"kind":"k","code":"RUN_FAILED"}})",
         2,
         {},
         false,
         "2 waiting for you"},
        {"run failed from the hint alone",
         R"({"next_step":{"kind":"k","code":"RUN_FAILED","agent_name":"Ada"}})",
         0,
         {},
         false,
         "Ada couldn't finish: The run didn't finish"},
        {"run failed with its problem",
         R"({"next_step":{"kind":"k","code":"RUN_FAILED","run_id":"r1"},
             "problems":{"recent":[{"run_id":"r1","agent_name":"Bo","error":"Disk full"}]}})",
         0,
         {},
         false,
         "Bo couldn't finish: Disk full"},
        {"known failure code",
         R"({"next_step":{"kind":"k","code":"RUN_FAILED","error_code":"run_stalled"}})",
         0,
         {},
         false,
         "Agent couldn't finish: It stopped making progress, so it was stopped"},
        {"next run without a name falls back",
         R"({"next_step":{"kind":"k","code":"NEXT_RUN"}})",
         0,
         {},
         false,
         "All quiet: nothing is waiting for you and nothing has failed."},
        {"paused hint falls back",
         R"({"next_step":{"kind":"k","code":"COMPANY_PAUSED"},"decisions":{"total":2}})",
         {},
         {},
         false,
         "2 waiting for you"},
        {"one approval", "{}", 1, oneApproval, false, "An agent is waiting for your permission"},
        {"mixed kinds", "{}", 2, mixed, false, "2 waiting for you"},
        {"all quiet hint",
         R"({"next_step":{"kind":"k","code":"ALL_QUIET"},"problems":{"recent":[{"run_id":"r"}]}})",
         0,
         {},
         false,
         "All quiet: nothing is waiting for you and nothing has failed."},
        {"stopped mission by signal",
         R"({"problems":{"missions":[{"mission_id":"m","goal":"Ship","result_code":"aborted_by_signal"}]}})",
         0,
         {},
         false,
         "The mission \u201CShip\u201D was stopped: it was stopped"},
        {"stopped mission in the platform's words",
         R"({"problems":{"missions":[{"mission_id":"m","result_code":"odd","result_summary":"Out of ideas"}]}})",
         0,
         {},
         false,
         "A mission was stopped: Out of ideas"},
        {"upcoming without a time",
         R"({"next":[{"id":"s","name":"Digest"}]})",
         0,
         {},
         false,
         "Next up: Digest, \u2014"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CompanyNextStep step = CompanyNextStep::derive(overviewOf(c.overview), c.waiting, c.kinds, c.paused);
        EXPECT_EQ(step.headline(), c.headline);
    }
}

TEST_F(CompanyOverviewTest, NextStepPicksTheNewestProblemAndOffersItsAction)
{
    const CompanyNextStep step = CompanyNextStep::derive(overviewOf(R"({"problems":{"recent":[
        {"run_id":"undated","error":"Old"},
        {"run_id":"a","at":"2026-03-04T05:00:00Z","error":"First"},
        {"run_id":"b","at":"2026-03-04T05:00:00Z","error":"Second"}]}})"),
                                                         std::nullopt, std::nullopt, false);
    ASSERT_TRUE(step.getIf<CompanyNextStep::Problem>());
    EXPECT_EQ(step.getIf<CompanyNextStep::Problem>()->runId, "a");
    EXPECT_EQ(step.actionTitle(), "See What Happened");

    const CompanyNextStep stopped = CompanyNextStep::derive(
        overviewOf(R"({"problems":{"missions":[{"mission_id":"m","result_summary":"Out of ideas"}]}})"), 0, {}, false);
    EXPECT_TRUE(stopped.getIf<CompanyNextStep::MissionStopped>()->isEnglish);
    EXPECT_EQ(stopped.actionTitle(), "Open the Mission");
    EXPECT_EQ(CompanyNextStep::derive(overviewOf("{}"), 0, {}, true).actionTitle(), "Resume Company");
    EXPECT_FALSE(CompanyNextStep::derive(overviewOf("{}"), 0, {}, false).actionTitle());
    EXPECT_EQ(CompanyNextStep::derive(overviewOf("{}"), 1, WaitingKinds{1, 0, 0, 0, 0}, false).headline(),
              "A proposed change is waiting for your decision");
    EXPECT_EQ(CompanyNextStep::derive(overviewOf("{}"), 3, WaitingKinds{0, 0, 0, 3, 0}, false).headline(),
              "3 results are waiting for your review");
}

TEST_F(CompanyOverviewTest, WaitingHeadlineSaysOneOrMany)
{
    struct Case
    {
        qint64 count;
        std::optional<WaitingKinds> kinds;
        const char *headline;
    };
    const Case cases[] = {
        {1, WaitingKinds{1, 0, 0, 0, 0}, "A proposed change is waiting for your decision"},
        {2, WaitingKinds{2, 0, 0, 0, 0}, "2 proposed changes are waiting for your decision"},
        {1, WaitingKinds{0, 1, 0, 0, 0}, "An agent is waiting for your permission"},
        {2, WaitingKinds{0, 2, 0, 0, 0}, "2 requests are waiting for your permission"},
        {1, WaitingKinds{0, 0, 1, 0, 0}, "An agent is waiting for your answer"},
        {5, WaitingKinds{0, 0, 5, 0, 0}, "5 questions are waiting for your answer"},
        {1, WaitingKinds{0, 0, 0, 1, 0}, "A result is waiting for your review"},
        {2, WaitingKinds{0, 0, 0, 2, 0}, "2 results are waiting for your review"},
        {1234, WaitingKinds{0, 0, 0, 1234, 0}, "1,234 results are waiting for your review"},
        {1, std::nullopt, "1 waiting for you"},
        {2, std::nullopt, "2 waiting for you"},
        {1234, std::nullopt, "1,234 waiting for you"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(CompanyNextStep::derive(overviewOf("{}"), c.count, c.kinds, false).headline(),
                  QString::fromUtf8(c.headline));
    }
}

} // namespace
