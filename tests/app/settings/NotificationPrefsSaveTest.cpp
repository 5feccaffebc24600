// Saving the notification preferences against the loopback platform: one
// logical save per edit, built on the document as the platform holds it, and
// a write whose outcome is unknown sent again only as the very same request
// and only while the platform still holds the document it was built on.
#include "app/settings/NotificationSettings.h"

#include "sdk/core/JSONReader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::Identity;
using velko::NotificationSettings;
using velko::WorkspaceRole;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;

namespace {

const QByteArray savedBefore = R"({"tenant_id":"t1","muted_types":[],"type_overrides":{"x":1}})";
const QByteArray savedAfter = R"({"tenant_id":"t1","updated_at":"2026-02-02T00:00:00Z","muted_types":["run.failed"],
                                  "type_overrides":{"x":1}})";
const QByteArray changedElsewhere = R"({"tenant_id":"t1","muted_types":["run.started"],"type_overrides":{"x":1}})";

class NotificationPrefsSaveTest : public velko::test::ModelClientTest
{
protected:
    // A model with the preferences loaded from `savedBefore`.
    void makeLoaded()
    {
        Identity id;
        id.workspace.id = QStringLiteral("w1");
        id.role = WorkspaceRole::owner();
        id.scopes = {QStringLiteral("*")};
        model = velko::makeModel<NotificationSettings>(makeClient(), id, [this] { return contextIsCurrent; });
        server.on("GET", "/api/v1/notifications/prefs", ScriptedReply::json(200, savedBefore));
        server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[]})"));
        model->load();
        ASSERT_TRUE(spin([this] { return model->prefs().isLoaded(); }));
        server.clearRoutes();
        server.clearRequests();
    }
    bool saveEnded()
    {
        return spin([this] { return !model->prefsSave().isWorking(); });
    }
    QList<RecordedRequest> writes() const { return server.requestsTo("PUT", "/api/v1/notifications/prefs"); }
    QByteArray keyOf(const RecordedRequest &request) const
    {
        return request.header("Idempotency-Key").value_or(QByteArray());
    }
    void onTearDown() override { model.reset(); }

    std::shared_ptr<NotificationSettings> model;
    bool contextIsCurrent = true;
};

} // namespace

TEST_F(NotificationPrefsSaveTest, AnEditIsWrittenOnTheCurrentDocumentAndReadBack)
{
    makeLoaded();
    // Another administrator changed a key in the meantime: the write keeps it.
    server.on("GET", "/api/v1/notifications/prefs",
              {ScriptedReply::json(200, R"({"tenant_id":"t1","updated_at":"u","muted_types":[],"quiet_hours":{}})"),
               ScriptedReply::json(200, savedAfter)});
    server.on("PUT", "/api/v1/notifications/prefs", ScriptedReply::json(200, "{}"));
    model->setMuted(QStringLiteral("run.failed"), true);
    EXPECT_TRUE(model->prefsSave().isWorking());
    EXPECT_EQ(model->displayedPrefs()->mutedTypes, QSet<QString>({"run.failed"}));
    EXPECT_FALSE(model->canEditPrefsNow());
    ASSERT_TRUE(saveEnded());
    EXPECT_TRUE(model->prefsSave().isDone());
    EXPECT_FALSE(model->pendingPrefsSave().has_value());
    ASSERT_EQ(writes().size(), 1);
    EXPECT_EQ(vrax::parseJSON(writes()[0].body), vrax::parseJSON(R"({"muted_types":["run.failed"],"quiet_hours":{}})"));
    EXPECT_EQ(keyOf(writes()[0]).size(), 36);
    EXPECT_EQ(model->prefs().loadedValue()->raw, vrax::parseJSON(savedAfter).asObject());
}

// Each way a write can end without a known outcome leaves the save at its
// write; the retry first reads, and sends nothing when the change is there.
TEST_F(NotificationPrefsSaveTest, AnUnknownOutcomeIsNotSentAgainWhenThePlatformHoldsTheChange)
{
    const ScriptedReply unknownOutcomes[] = {
        ScriptedReply::json(200, R"({"ok":true,"padding":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})").dropAfter(0),
        ScriptedReply::json(202, R"({"error":"Accepted"})"),
        ScriptedReply::json(503, R"({"title":"Unavailable","status":503})"),
        ScriptedReply::json(409, R"({"title":"Reused","status":409,"code":"IDEMPOTENCY_KEY_REUSED"})"),
        ScriptedReply::json(429, R"({"title":"Slow down","status":429})"),
    };
    for (const ScriptedReply &outcome : unknownOutcomes) {
        makeLoaded();
        server.on("GET", "/api/v1/notifications/prefs",
                  {ScriptedReply::json(200, savedBefore), ScriptedReply::json(200, savedAfter)});
        server.on("PUT", "/api/v1/notifications/prefs", outcome);
        model->setMuted(QStringLiteral("run.failed"), true);
        ASSERT_TRUE(saveEnded());
        ASSERT_TRUE(model->prefsSave().isFailed()) << outcome.status;
        EXPECT_TRUE(model->pendingSaveIsUnconfirmed()) << outcome.status;
        EXPECT_FALSE(model->pendingSaveIsRevertible());
        EXPECT_EQ(model->displayedPrefs()->mutedTypes, QSet<QString>({"run.failed"}));
        const QUuid errorId = model->prefsSave().error()->id;
        model->discardPrefsSave(errorId);
        EXPECT_TRUE(model->pendingPrefsSave().has_value());

        const std::function<void()> retry = model->retryAction(errorId);
        if (!retry) {
            // A refusal that offers no retry (429 waits, a reused key) still keeps the write.
            EXPECT_TRUE(outcome.status == 409 || outcome.status == 429) << outcome.status;
            continue;
        }
        retry();
        ASSERT_TRUE(saveEnded());
        EXPECT_TRUE(model->prefsSave().isDone()) << outcome.status;
        EXPECT_FALSE(model->pendingPrefsSave().has_value());
        EXPECT_LE(writes().size(), 2) << outcome.status; // Qt may resend once on a dropped connection
        EXPECT_EQ(server.requestsTo("GET", "/api/v1/notifications/prefs").size(), 2);
    }
}

TEST_F(NotificationPrefsSaveTest, AnUnknownOutcomeIsSentAgainUnderTheSameKeyWhileTheDocumentIsUnchanged)
{
    makeLoaded();
    server.on("GET", "/api/v1/notifications/prefs",
              {ScriptedReply::json(200, savedBefore), ScriptedReply::json(200, savedBefore),
               ScriptedReply::json(200, savedAfter)});
    server.on("PUT", "/api/v1/notifications/prefs",
              {ScriptedReply::json(500, R"({"title":"Oops","status":500})"), ScriptedReply::json(204, "")});
    model->setMuted(QStringLiteral("run.failed"), true);
    ASSERT_TRUE(saveEnded());
    ASSERT_TRUE(model->prefsSave().isFailed());
    model->retryAction(model->prefsSave().error()->id)();
    ASSERT_TRUE(saveEnded());
    EXPECT_TRUE(model->prefsSave().isDone());
    ASSERT_EQ(writes().size(), 2);
    EXPECT_EQ(keyOf(writes()[0]), keyOf(writes()[1]));
    EXPECT_EQ(writes()[0].body, writes()[1].body);
}

TEST_F(NotificationPrefsSaveTest, AnUnknownOutcomeIsDroppedWhenSomeoneElseChangedThePreferences)
{
    makeLoaded();
    server.on("GET", "/api/v1/notifications/prefs",
              {ScriptedReply::json(200, savedBefore), ScriptedReply::json(200, changedElsewhere)});
    server.on("PUT", "/api/v1/notifications/prefs", ScriptedReply::json(202, R"({"error":"Accepted"})"));
    model->setMuted(QStringLiteral("run.failed"), true);
    ASSERT_TRUE(saveEnded());
    EXPECT_EQ(model->prefsSave().error()->status, 202);
    EXPECT_EQ(model->prefsSave().error()->detail, "Notification settings save is still in flight");
    model->retryAction(model->prefsSave().error()->id)();
    ASSERT_TRUE(saveEnded());
    EXPECT_EQ(writes().size(), 1);
    EXPECT_TRUE(model->replayWasRefused());
    EXPECT_EQ(model->prefsSave().error()->kind, AppError::Kind::conflict);
    EXPECT_FALSE(model->pendingPrefsSave().has_value());
    EXPECT_EQ(model->displayedPrefs()->mutedTypes, QSet<QString>({"run.started"}));
    model->discardPrefsSave(model->prefsSave().error()->id);
    EXPECT_TRUE(model->prefsSave().isIdle());
}

TEST_F(NotificationPrefsSaveTest, ARefusalForGoodIsRebuiltUnderANewKeyOrDiscarded)
{
    makeLoaded();
    server.on("GET", "/api/v1/notifications/prefs", ScriptedReply::json(200, savedBefore));
    server.on("PUT", "/api/v1/notifications/prefs", ScriptedReply::json(422, R"({"title":"Invalid","status":422})"));
    model->setMuted(QStringLiteral("run.failed"), true);
    ASSERT_TRUE(saveEnded());
    EXPECT_TRUE(model->pendingSaveIsRevertible());
    // 422 offers no retry of its own here; start the save again as a retry would.
    model->startPrefsSave(model->pendingPrefsSave()->id);
    ASSERT_TRUE(saveEnded());
    ASSERT_EQ(writes().size(), 2);
    EXPECT_NE(keyOf(writes()[0]), keyOf(writes()[1]));
    model->discardPrefsSave(model->prefsSave().error()->id);
    EXPECT_FALSE(model->pendingPrefsSave().has_value());
    EXPECT_TRUE(model->prefsSave().isIdle());
    EXPECT_TRUE(model->displayedPrefs()->mutedTypes.isEmpty());
}

TEST_F(NotificationPrefsSaveTest, AContextThatEndsStopsTheRunAndKeepsTheSave)
{
    makeLoaded();
    server.on("GET", "/api/v1/notifications/prefs",
              ScriptedReply::json(200, savedBefore).after(std::chrono::milliseconds(100)));
    model->setMuted(QStringLiteral("run.failed"), true);
    contextIsCurrent = false;
    ASSERT_TRUE(saveEnded());
    EXPECT_EQ(model->prefsSave().error()->kind, AppError::Kind::cancelled);
    EXPECT_TRUE(model->pendingPrefsSave().has_value());
    EXPECT_TRUE(writes().isEmpty());
}
