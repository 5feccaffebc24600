#include "app/company/CompanyOverviewModel.h"

#include "tests/app/agents/AgentsTestSupport.h"

using velko::AppError;
using velko::CompanyOverviewModel;
using velko::makeModel;
using velko::test::ScriptedReply;

using namespace std::chrono_literals;

namespace {

const QByteArray overviewPath = "/api/v1/tenants/me/overview";

class CompanyOverviewModelTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        model = makeModel<CompanyOverviewModel>(makeClient());
        model->setOnSessionEnded([this] { ++sessionEnded; });
    }
    void onTearDown() override { model.reset(); }

    std::shared_ptr<CompanyOverviewModel> model;
    int sessionEnded = 0;
};

TEST_F(CompanyOverviewModelTest, LoadsTheChosenWindowAndKeepsTheLastOverview)
{
    server.on("GET", overviewPath,
              {ScriptedReply::json(200, R"({"window_days":30,"decisions":{"total":2}})"),
               ScriptedReply::json(200, "[]"), ScriptedReply::json(401, "{}")});
    model->setWindowDays(30);
    auto first = vrax::spawn(model->load());
    EXPECT_TRUE(model->overview().isLoading());
    EXPECT_FALSE(model->overview().carriedValue());
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    ASSERT_TRUE(model->overview().loadedValue());
    EXPECT_EQ(model->overview().loadedValue()->windowDays, 30);
    EXPECT_EQ(server.requests()[0].queryItem("days"), "30");
    EXPECT_EQ(server.requests()[0].query.size(), 1);

    ASSERT_TRUE(complete(model->load()));
    ASSERT_TRUE(model->overview().error());
    EXPECT_EQ(model->overview().error()->detail, "Overview is not a JSON object");
    EXPECT_EQ(model->overview().carriedValue()->decisions, 2);

    ASSERT_TRUE(complete(model->load()));
    EXPECT_EQ(model->overview().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnded, 1);
}

TEST_F(CompanyOverviewModelTest, OnlyTheNewestLoadApplies)
{
    server.on("GET", overviewPath,
              {ScriptedReply::json(200, R"({"window_days":7})").after(300ms),
               ScriptedReply::json(200, R"({"window_days":90})")});
    auto first = vrax::spawn(model->load());
    ASSERT_TRUE(server.waitForRequests(1));
    model->setWindowDays(90);
    ASSERT_TRUE(complete(model->load()));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(model->overview().loadedValue()->windowDays, 90);
    EXPECT_EQ(server.requests()[1].queryItem("days"), "90");
}

} // namespace
