// The edits of the notification preferences and the quiet-hours draft
// against the loopback platform: what each edit writes, and how picker moves
// become at most one save.
#include "app/settings/NotificationSettings.h"

#include "sdk/core/JSONReader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

using velko::Identity;
using velko::NotificationSettings;
using velko::WorkspaceRole;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;

namespace {

class NotificationEditsTest : public velko::test::ModelClientTest
{
protected:
    // A model loaded with `document`; every later read answers it too and
    // every write is accepted.
    void makeLoaded(const QByteArray &document)
    {
        Identity id;
        id.workspace.id = QStringLiteral("w1");
        id.role = WorkspaceRole::admin();
        id.scopes = {QStringLiteral("*")};
        model = velko::makeModel<NotificationSettings>(makeClient(), id, [] { return true; });
        server.clearRoutes();
        server.clearRequests();
        server.on("GET", "/api/v1/notifications/prefs", ScriptedReply::json(200, document));
        server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[]})"));
        server.on("PUT", "/api/v1/notifications/prefs", ScriptedReply::json(200, "{}"));
        model->load();
        ASSERT_TRUE(spin([this] { return model->prefs().isLoaded(); }));
    }
    // The body of the one write the edit made.
    vrax::JSONValue written()
    {
        EXPECT_TRUE(spin([this] { return !model->prefsSave().isWorking(); }));
        const QList<RecordedRequest> writes = server.requestsTo("PUT", "/api/v1/notifications/prefs");
        EXPECT_EQ(writes.size(), 1);
        return writes.isEmpty() ? vrax::JSONValue() : vrax::parseJSON(writes.last().body);
    }
    void onTearDown() override { model.reset(); }

    std::shared_ptr<NotificationSettings> model;
};

} // namespace

TEST_F(NotificationEditsTest, ChannelAndMutedEditsChangeOnlyTheirList)
{
    makeLoaded(R"({"priority_channels":{"critical":["push","email",3,"push"],"info":["email"]},"x":true})");
    model->setChannel("critical", "push", true);
    EXPECT_EQ(written(),
              vrax::parseJSON(R"({"priority_channels":{"critical":["email","push"],"info":["email"]},"x":true})"));

    makeLoaded(R"({"priority_channels":"odd","muted_types":["a"]})");
    model->setChannel("info", "email", false);
    EXPECT_EQ(written(), vrax::parseJSON(R"({"priority_channels":{"info":[]},"muted_types":["a"]})"));

    makeLoaded(R"({"muted_types":["a",1,"b"]})");
    model->setMuted("a", false);
    EXPECT_EQ(written(), vrax::parseJSON(R"({"muted_types":["b"]})"));
}

TEST_F(NotificationEditsTest, QuietHoursEditsAndTimeZones)
{
    makeLoaded(R"({"quiet_hours":{"start_utc":"21:00","end_utc":"07:00"}})");
    model->setQuietHours(QStringLiteral("22:00"), QStringLiteral("08:00"), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(written(),
              vrax::parseJSON(R"({"quiet_hours":{"timezone":"UTC","start_local":"22:00","end_local":"08:00"}})"));

    makeLoaded(R"({"muted_types":[]})");
    model->setQuietHours(QStringLiteral("22:00"), QStringLiteral("08:00"), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(written(), vrax::parseJSON(R"({"muted_types":[],
        "quiet_hours":{"timezone":"Europe/Berlin","start_local":"22:00","end_local":"08:00"}})"));

    makeLoaded(R"({"quiet_hours":{"timezone":"Asia/Tokyo","start_local":"1","end_local":"2"},"k":1})");
    model->setQuietHours(std::nullopt, std::nullopt, QStringLiteral("UTC"));
    EXPECT_EQ(written(), vrax::parseJSON(R"({"k":1})"));

    // Only zone ids the system knows are sent; anything else becomes "UTC".
    const struct
    {
        const char *given;
        const char *sent;
    } zones[] = {{"America/New_York", "America/New_York"},
                 {"Mars/Olympus", "UTC"},
                 {"UTC+01:00", "UTC"},
                 {"", "UTC"},
                 {"Europe/Berlin\"},\"x\":{\"", "UTC"}};
    for (const auto &zone : zones) {
        makeLoaded(R"({"quiet_hours":{"timezone":"Asia/Tokyo","start_local":"1","end_local":"2"}})");
        model->setQuietHoursTimeZone(QString::fromUtf8(zone.given));
        EXPECT_EQ(written()["quiet_hours"]->asObject().value("timezone"), vrax::JSONValue(zone.sent)) << zone.given;
    }
}

TEST_F(NotificationEditsTest, PickerMovesMakeOneSaveOfTheLastTimesAfterAPause)
{
    makeLoaded(R"({"quiet_hours":{"timezone":"UTC","start_local":"22:00","end_local":"08:00"}})");
    for (const char *start : {"22:15", "22:30", "22:45", "23:00"})
        model->editQuietHoursDraft(QString::fromUtf8(start), QStringLiteral("08:00"));
    EXPECT_EQ(model->quietHoursDraft()->start, "23:00");
    clock.advance(std::chrono::milliseconds(799));
    settle();
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/notifications/prefs").isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spin([this] { return !server.requestsTo("PUT", "/api/v1/notifications/prefs").isEmpty(); }));
    EXPECT_EQ(written()["quiet_hours"]->asObject().value("start_local"), vrax::JSONValue("23:00"));
    EXPECT_FALSE(model->quietHoursDraft().has_value());

    // Back to the saved times before the pause ends: no save, no draft.
    makeLoaded(R"({"quiet_hours":{"timezone":"UTC","start_local":"22:00","end_local":"08:00"}})");
    model->editQuietHoursDraft(QStringLiteral("21:00"), QStringLiteral("08:00"));
    model->editQuietHoursDraft(QStringLiteral("22:00"), QStringLiteral("08:00"));
    EXPECT_FALSE(model->quietHoursDraft().has_value());
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/notifications/prefs").isEmpty());

    // Retirement ends a running pause without a save.
    model->editQuietHoursDraft(QStringLiteral("21:00"), QStringLiteral("08:00"));
    model->retirePrefs();
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/notifications/prefs").isEmpty());
}

TEST_F(NotificationEditsTest, TimesPickedWhileASaveWorksAreSavedAfterIt)
{
    makeLoaded(R"({"quiet_hours":{"timezone":"UTC","start_local":"22:00","end_local":"08:00"}})");
    server.clearRoutes();
    server.on(
        "GET", "/api/v1/notifications/prefs",
        ScriptedReply::json(200, R"({"quiet_hours":{"timezone":"UTC","start_local":"22:00","end_local":"08:00"}})"));
    server.on("PUT", "/api/v1/notifications/prefs",
              ScriptedReply::json(200, "{}").after(std::chrono::milliseconds(100)));
    model->setMuted(QStringLiteral("run.failed"), true);
    ASSERT_TRUE(model->prefsSave().isWorking());
    model->editQuietHoursDraft(QStringLiteral("23:00"), QStringLiteral("08:00"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spin([this] { return server.requestsTo("PUT", "/api/v1/notifications/prefs").size() == 2; }));
    const QList<RecordedRequest> writes = server.requestsTo("PUT", "/api/v1/notifications/prefs");
    EXPECT_TRUE(vrax::parseJSON(writes[0].body).asObject().contains("muted_types"));
    EXPECT_EQ(vrax::parseJSON(writes[1].body)["quiet_hours"]->asObject().value("start_local"),
              vrax::JSONValue("23:00"));
}
