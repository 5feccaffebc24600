#include "app/company/CompanyProfile.h"
#include "app/company/CompanyPauseScope.h"
#include "app/company/PlatformCapabilities.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::CompanyPauseScope;
using velko::CompanyProfile;
using velko::CompanyStatus;
using velko::PauseScopeCode;
using velko::PlatformCapabilities;

namespace {

CompanyProfile profileOf(const QByteArray &json)
{
    return CompanyProfile::fromCompanyReply(vrax::parseJSON(json));
}

TEST(CompanyProfileTest, ReadsEveryFieldOfACompanyReply)
{
    const CompanyProfile profile = profileOf(R"({"company_id":"c1","name":"Acme","chief_of_staff_agent_id":"a1",
        "status":"paused","version":12,"business_type":"Bakery","objective":"Sell bread","description":"",
        "target_customer":"Locals","timezone":"Europe/Kyiv","paused_at":"2026-03-04T05:06:07Z",
        "pause_reason":"Holiday","launched_at":"2026-01-02T03:04:05.678Z","unknown":1})");
    EXPECT_EQ(profile.id, "c1");
    EXPECT_EQ(profile.name, "Acme");
    EXPECT_EQ(profile.chiefOfStaffAgentId, "a1");
    EXPECT_EQ(profile.status, CompanyStatus::paused());
    EXPECT_EQ(profile.status.title(), "Paused");
    EXPECT_EQ(profile.version, 12);
    EXPECT_EQ(profile.businessType, "Bakery");
    EXPECT_EQ(profile.description, ""); // an empty text is a text here
    EXPECT_EQ(profile.timezone, "Europe/Kyiv");
    ASSERT_TRUE(profile.pausedAt);
    EXPECT_EQ(profile.pausedAt->toSecsSinceEpoch(),
              QDateTime::fromString("2026-03-04T05:06:07Z", Qt::ISODate).toSecsSinceEpoch());
    EXPECT_EQ(profile.pauseReason, "Holiday");
    EXPECT_TRUE(profile.launchedAt);
}

TEST(CompanyProfileTest, LenientWhereItCanBeStrictWhereItMustBe)
{
    struct Case
    {
        const char *json;
        bool fails;
        CompanyStatus status;
        qint64 version;
        bool pausedAt;
    };
    const Case cases[] = {
        {R"({"company_id":"c","name":"n"})", false, CompanyStatus::other(""), 0, false},
        {R"({"company_id":"c","name":"n","status":"Paused","version":null})", false, CompanyStatus::other("Paused"), 0,
         false},
        {R"({"company_id":"c","name":"n","status":"draft","version":4})", false, CompanyStatus::draft(), 4, false},
        {R"({"company_id":"c","name":"n","paused_at":""})", false, CompanyStatus(), 0, false},
        {R"({"company_id":"c","name":"n","paused_at":"yesterday","launched_at":5})", false, CompanyStatus(), 0, false},
        {R"({"company_id":"c","name":"n","version":"4"})", true, {}, 0, false},
        {R"({"company_id":"c","name":"n","version":4.5})", true, {}, 0, false},
        {R"({"company_id":"c","name":"n","version":1e300})", true, {}, 0, false},
        {R"({"company_id":"c","name":"n","objective":7})", true, {}, 0, false},
        {R"({"company_id":"c","name":"n","status":true})", true, {}, 0, false},
        {R"({"name":"n"})", true, {}, 0, false},
        {R"({"id":"c","name":"n"})", true, {}, 0, false},
        {R"({"company_id":"c","name":null})", true, {}, 0, false},
        {R"([])", true, {}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        if (c.fails) {
            try {
                profileOf(c.json);
                ADD_FAILURE() << "decoded";
            } catch (const AppError &error) {
                EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse);
                EXPECT_TRUE(error.detail && !error.detail->isEmpty());
            }
            continue;
        }
        const CompanyProfile profile = profileOf(c.json);
        EXPECT_EQ(profile.status, c.status);
        EXPECT_EQ(profile.version, c.version);
        EXPECT_EQ(bool(profile.pausedAt), c.pausedAt);
    }
    EXPECT_FALSE(CompanyStatus::other("Paused").title());
    EXPECT_FALSE(CompanyStatus().title());
    EXPECT_EQ(CompanyStatus::fromRaw(QStringLiteral("active")).title(), "Active");
    EXPECT_EQ(CompanyStatus::fromRaw(QStringLiteral("draft")).title(), "Draft");
}

TEST(CompanyProfileTest, PauseScopeAbsorbsBrokenPartsAndGroupsItsItems)
{
    const vrax::JSONValue json = vrax::parseJSON(R"({"items":[
        {"code":"agent_schedules","effect":"stopped","count":3,"text":"Schedules"},
        {"effect":"not_stopped"},
        {"code":"person_chat","effect":"not_stopped"},
        {"code":"brand_new","effect":"NOT_STOPPED","count":"2"},
        {"code":"editing"},
        7],
        "schedules_held":"3","mission_schedules_held":2,"runs_cancelled":["r1","r2"]})");
    const auto scope = CompanyPauseScope::fromJSON(json);
    ASSERT_TRUE(scope);
    ASSERT_EQ(scope->items.size(), 4);
    EXPECT_EQ(scope->items[0].code(), PauseScopeCode::agentSchedules);
    EXPECT_EQ(scope->items[0].count, 3);
    EXPECT_EQ(scope->items[0].text, "Schedules");
    EXPECT_FALSE(scope->items[1].stops);
    EXPECT_TRUE(scope->items[2].stops);
    EXPECT_FALSE(scope->items[2].code());
    EXPECT_FALSE(scope->items[2].count);
    EXPECT_EQ(scope->items[3].text, "");
    EXPECT_EQ(scope->schedulesHeld, 0);
    EXPECT_EQ(scope->missionSchedulesHeld, 2);
    EXPECT_EQ(scope->runsCancelled, 2);
    QStringList stopped, kept;
    for (const auto &item : scope->stoppedItems())
        stopped << item.rawCode;
    for (const auto &item : scope->keptItems())
        kept << item.rawCode;
    EXPECT_EQ(stopped, QStringList({"agent_schedules", "brand_new", "editing"}));
    EXPECT_EQ(kept, QStringList({"person_chat"}));

    const auto again = CompanyPauseScope::fromJSON(json);
    EXPECT_NE(*scope, *again); // every decode is a new scope
    EXPECT_EQ(scope->items, again->items);

    const auto odd = CompanyPauseScope::fromJSON(vrax::parseJSON(R"({"items":{},"runs_cancelled":2})"));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->items.isEmpty());
    EXPECT_EQ(odd->runsCancelled, 0);
    EXPECT_FALSE(CompanyPauseScope::fromJSON(vrax::JSONValue(5)));
}

TEST(CompanyProfileTest, HealthReplyNamesTheOfferedCapabilities)
{
    struct Case
    {
        QByteArray body;
        std::optional<QSet<QString>> names;
    };
    const Case cases[] = {
        {R"({"capabilities":["company_fit","company_fit","company_profile"]})",
         QSet<QString>{"company_fit", "company_profile"}},
        {R"({"status":"ok"})", QSet<QString>{}},
        {R"({"capabilities":null})", QSet<QString>{}},
        {R"({"capabilities":"company_fit"})", std::nullopt},
        {R"({"capabilities":["company_fit",3]})", std::nullopt},
        {"not json", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.constData());
        const auto capabilities = PlatformCapabilities::fromHealthReply(c.body);
        ASSERT_EQ(bool(capabilities), bool(c.names));
        if (capabilities) {
            EXPECT_EQ(capabilities->names, *c.names);
        }
    }
}

} // namespace
