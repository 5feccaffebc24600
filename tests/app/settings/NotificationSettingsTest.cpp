// The notifications pane's model against the loopback platform: who may read
// and edit, and how the preferences and the delivery targets load.
#include "app/settings/NotificationSettings.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::Identity;
using velko::NotificationSettings;
using velko::WorkspaceRole;
using velko::test::ScriptedReply;

namespace {

Identity notificationIdentity(WorkspaceRole role, QSet<QString> scopes)
{
    Identity id;
    id.workspace.id = QStringLiteral("w1");
    id.role = role;
    id.scopes = std::move(scopes);
    return id;
}

class NotificationSettingsTest : public velko::test::ModelClientTest
{
protected:
    std::shared_ptr<NotificationSettings> make(const Identity &identity)
    {
        model = velko::makeModel<NotificationSettings>(makeClient(), identity, [] { return true; });
        model->setOnSessionEnded([this] { ++sessionEnds; });
        return model;
    }
    std::shared_ptr<NotificationSettings> makeAdmin()
    {
        return make(notificationIdentity(WorkspaceRole::admin(), {QStringLiteral("*")}));
    }
    bool prefsSettled()
    {
        return spin([this] { return model->prefs().isLoaded() || model->prefs().isFailed(); });
    }
    bool targetsSettled()
    {
        return spin([this] { return model->targets().isLoaded() || model->targets().isFailed(); });
    }
    void onTearDown() override { model.reset(); }

    std::shared_ptr<NotificationSettings> model;
    int sessionEnds = 0;
};

} // namespace

TEST_F(NotificationSettingsTest, PermissionsFollowRoleAndScopes)
{
    const struct
    {
        WorkspaceRole role;
        QSet<QString> scopes;
        bool canRead;
        bool canEdit;
    } cases[] = {
        {WorkspaceRole::owner(), {QStringLiteral("*")}, true, true},
        {WorkspaceRole::admin(),
         {QStringLiteral("notifications:read"), QStringLiteral("notifications:write")},
         true,
         true},
        {WorkspaceRole::developer(),
         {QStringLiteral("notifications:read"), QStringLiteral("notifications:write")},
         true,
         false},
        {WorkspaceRole::other(QStringLiteral("Boss")), {QStringLiteral("*")}, true, false},
        {WorkspaceRole::admin(), {QStringLiteral("notifications:write")}, false, true},
    };
    for (const auto &c : cases) {
        make(notificationIdentity(c.role, c.scopes));
        EXPECT_EQ(model->canRead(), c.canRead);
        EXPECT_EQ(model->canEdit(), c.canEdit);
    }
    // Without read permission nothing loads.
    model->load();
    settle();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(NotificationSettingsTest, LoadsPreferencesAndTargetsOnce)
{
    server.on("GET", "/api/v1/notifications/prefs",
              ScriptedReply::json(200, R"({"muted_types":["run.failed"],"type_overrides":{}})"));
    server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[
        {"id":"e1","config":{"kind":"email","address":"a@b.c"}},
        {"id":"p1","config":{"kind":"push"}},
        {"id":"bad"}]})"));
    makeAdmin()->load();
    ASSERT_TRUE(prefsSettled());
    ASSERT_TRUE(targetsSettled());
    ASSERT_TRUE(model->prefs().isLoaded());
    EXPECT_EQ(model->displayedPrefs()->mutedTypes, QSet<QString>({"run.failed"}));
    ASSERT_TRUE(model->targets().isLoaded());
    ASSERT_EQ(model->targets().loadedValue()->size(), 1);
    EXPECT_EQ(model->targets().loadedValue()->first().id, "e1");
    EXPECT_EQ(model->deviceTargetCount(), 1);
    EXPECT_TRUE(model->canEditPrefsNow());
    // The preferences read goes out once, never repeated by the client.
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/notifications/prefs").size(), 1);
}

TEST_F(NotificationSettingsTest, UnreadablePreferencesFailAndKeepWhatWasShown)
{
    server.on("GET", "/api/v1/notifications/prefs",
              {ScriptedReply::json(200, R"({"muted_types":["a"]})"),
               ScriptedReply::json(202, R"({"error":"Accepted","retry_after_seconds":1})"),
               ScriptedReply::json(200, R"([1])"), ScriptedReply::text(200, "not json"),
               ScriptedReply::json(401, R"({"title":"Unauthorized","status":401})")});
    server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[]})"));
    makeAdmin()->load();
    ASSERT_TRUE(prefsSettled());

    const struct
    {
        AppError::Kind kind;
        std::optional<QString> detail;
    } failures[] = {
        {AppError::Kind::timeout, QStringLiteral("Notification settings save is still in flight")},
        {AppError::Kind::unexpectedResponse, QStringLiteral("Notification settings weren't returned as an object")},
        {AppError::Kind::unexpectedResponse, std::nullopt},
        {AppError::Kind::sessionEnded, std::nullopt},
    };
    for (const auto &expected : failures) {
        model->load();
        ASSERT_TRUE(spin([this] { return model->prefs().isFailed(); }));
        EXPECT_EQ(model->prefs().error()->kind, expected.kind);
        if (expected.detail) {
            EXPECT_EQ(model->prefs().error()->detail, expected.detail);
        }
        EXPECT_EQ(model->displayedPrefs()->mutedTypes, QSet<QString>({"a"}));
    }
    EXPECT_EQ(sessionEnds, 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/notifications/prefs").size(), 5);
}

TEST_F(NotificationSettingsTest, RetirementDropsAReadInFlightAndEndsPreferenceWork)
{
    server.on("GET", "/api/v1/notifications/prefs",
              ScriptedReply::json(200, R"({"muted_types":["a"]})").after(std::chrono::milliseconds(200)));
    server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[]})"));
    makeAdmin()->load();
    ASSERT_TRUE(server.waitForRequests(1));
    model->retirePrefs();
    model->retirePrefs();
    EXPECT_TRUE(model->isPrefsRetired());
    EXPECT_FALSE(model->canEditPrefsNow());
    ASSERT_TRUE(targetsSettled());
    settle(60, std::chrono::milliseconds(5));
    EXPECT_FALSE(model->prefs().isLoaded());
    EXPECT_TRUE(model->prefsSave().isIdle());
    model->load();
    settle();
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/notifications/prefs").size(), 1);
}
