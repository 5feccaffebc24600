// Adding, removing and testing delivery targets against the loopback platform.
#include "app/settings/NotificationSettings.h"

#include "sdk/core/JSONReader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::DeliveryTarget;
using velko::Identity;
using velko::NotificationSettings;
using velko::SheetPresence;
using velko::WorkspaceRole;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;

namespace {

class NotificationTargetsTest : public velko::test::ModelClientTest
{
protected:
    void makeModel(WorkspaceRole role = WorkspaceRole::admin())
    {
        Identity id;
        id.workspace.id = QStringLiteral("w1");
        id.role = role;
        id.scopes = {QStringLiteral("*")};
        model = velko::makeModel<NotificationSettings>(makeClient(), id, [] { return true; });
        model->setOnSessionEnded([this] { ++sessionEnds; });
    }
    std::optional<AppError> add(const QByteArray &config, const QString &label,
                                velko::SheetPresenceRef presence = std::make_shared<SheetPresence>())
    {
        auto task = vrax::spawn(model->addTarget(vrax::parseJSON(config).asObject(), label, std::move(presence)));
        EXPECT_TRUE(spin([&task] { return task.isDone(); }));
        return task.takeResult();
    }
    QList<RecordedRequest> adds() const { return server.requestsTo("POST", "/api/v1/notifications/targets"); }
    static QByteArray keyOf(const RecordedRequest &request)
    {
        return request.header("Idempotency-Key").value_or(QByteArray());
    }
    void onTearDown() override { model.reset(); }

    std::shared_ptr<NotificationSettings> model;
    int sessionEnds = 0;
};

const QByteArray mailConfig = R"({"kind":"email","address":"ops@example.com"})";

} // namespace

TEST_F(NotificationTargetsTest, AnAddSendsItsBodyAndReturnsAfterTheListIsReloaded)
{
    makeModel();
    server.on("POST", "/api/v1/notifications/targets", ScriptedReply::json(201, R"({"id":"e1"})"));
    server.on(
        "GET", "/api/v1/notifications/targets",
        ScriptedReply::json(200, R"({"targets":[{"id":"e1","config":{"kind":"email","address":"ops@example.com"}}]})"));
    EXPECT_EQ(add(mailConfig, QString()), std::nullopt);
    ASSERT_TRUE(model->targets().isLoaded());
    EXPECT_EQ(model->targets().loadedValue()->size(), 1);
    ASSERT_EQ(adds().size(), 1);
    EXPECT_EQ(vrax::parseJSON(adds()[0].body), vrax::parseJSON("{\"config\":" + mailConfig + "}"));

    makeModel(WorkspaceRole::developer());
    EXPECT_EQ(add(mailConfig, "Ops")->kind, AppError::Kind::noPermission);
    EXPECT_EQ(adds().size(), 1);
}

// An add whose outcome is unknown (a dropped connection, a 5xx) must not make
// a second target when the person presses Add again or retries: the same add
// keeps its key until the platform has answered it.
TEST_F(NotificationTargetsTest, AnAddWithAnUnknownOutcomeKeepsItsKeyUntilAnswered)
{
    makeModel();
    server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[]})"));
    server.on("POST", "/api/v1/notifications/targets",
              {ScriptedReply::json(201, R"({"id":"e1","padding":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})").dropAfter(0),
               ScriptedReply::json(503, R"({"title":"Unavailable","status":503})"),
               ScriptedReply::json(500, R"({"title":"Oops","status":500})"), ScriptedReply::json(201, R"({"id":"e1"})"),
               ScriptedReply::json(201, R"({"id":"e2"})"), ScriptedReply::json(422, R"({"title":"Bad","status":422})"),
               ScriptedReply::json(201, R"({"id":"e3"})")});
    auto presence = std::make_shared<SheetPresence>();
    ASSERT_TRUE(add(mailConfig, "Ops", presence).has_value()); // dropped
    ASSERT_TRUE(add(mailConfig, "Ops", presence).has_value()); // Add pressed again: 503
    EXPECT_FALSE(model->failedAction().has_value());
    presence->isShown = false;
    ASSERT_TRUE(add(mailConfig, "Ops", presence).has_value()); // 500 after the sheet closed
    ASSERT_TRUE(model->failedAction().has_value());
    model->retryFailedAction(); // 201
    ASSERT_TRUE(spin([this] { return adds().size() >= 4 && model->targets().isLoaded(); }));
    const QList<RecordedRequest> first = adds();
    const QByteArray key = keyOf(first.last());
    for (const RecordedRequest &request : first)
        EXPECT_EQ(keyOf(request), key);
    EXPECT_EQ(first.last().body, first.first().body);

    // After a success the next add is a new one; after a refusal too.
    EXPECT_EQ(add(mailConfig, "Ops"), std::nullopt);
    EXPECT_EQ(add(mailConfig, "Ops")->status, 422);
    EXPECT_EQ(add(mailConfig, "Ops"), std::nullopt);
    const QList<RecordedRequest> all = adds();
    ASSERT_GE(all.size(), 7);
    const QSet<QByteArray> later = {keyOf(all[all.size() - 3]), keyOf(all[all.size() - 2]), keyOf(all.last())};
    EXPECT_EQ(later.size(), 3);
    EXPECT_FALSE(later.contains(key));
}

TEST_F(NotificationTargetsTest, AnAddWhoseSignInEndedReportsItAndSetsNoFailedAction)
{
    makeModel();
    server.on("POST", "/api/v1/notifications/targets", ScriptedReply::json(401, R"({"title":"No","status":401})"));
    auto presence = std::make_shared<SheetPresence>();
    presence->isShown = false;
    EXPECT_EQ(add(mailConfig, QString(), presence)->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnds, 1);
    EXPECT_FALSE(model->failedAction().has_value());
}

TEST_F(NotificationTargetsTest, ARemoveEditsTheListAndHoldsItsTargetBusy)
{
    makeModel();
    server.on("GET", "/api/v1/notifications/targets", ScriptedReply::json(200, R"({"targets":[
        {"id":"e1","config":{"kind":"email","address":"a@b.c"}},
        {"id":"e2","config":{"kind":"email","address":"d@e.f"}}]})"));
    model->load();
    ASSERT_TRUE(spin([this] { return model->targets().isLoaded(); }));
    server.on("DELETE", "/api/v1/notifications/targets/e1",
              {ScriptedReply::json(500, R"({"title":"Oops","status":500})").after(std::chrono::milliseconds(50)),
               ScriptedReply::empty(204)});
    const DeliveryTarget first = model->targets().loadedValue()->first();
    model->removeTarget(first);
    model->removeTarget(first);
    model->testTarget(first);
    EXPECT_TRUE(model->busyIds().contains("e1"));
    ASSERT_TRUE(spin([this] { return model->busyIds().isEmpty(); }));
    EXPECT_EQ(server.requestsTo("DELETE", "/api/v1/notifications/targets/e1").size(), 1);
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/notifications/targets/e1/test").isEmpty());
    ASSERT_TRUE(model->failedAction().has_value());

    model->retryFailedAction();
    EXPECT_FALSE(model->failedAction().has_value());
    ASSERT_TRUE(spin([this] { return model->busyIds().isEmpty(); }));
    ASSERT_TRUE(model->targets().isLoaded());
    ASSERT_EQ(model->targets().loadedValue()->size(), 1);
    EXPECT_EQ(model->targets().loadedValue()->first().id, "e2");
    const QList<RecordedRequest> removes = server.requestsTo("DELETE", "/api/v1/notifications/targets/e1");
    ASSERT_EQ(removes.size(), 2);
    EXPECT_NE(keyOf(removes[0]), keyOf(removes[1]));
}
