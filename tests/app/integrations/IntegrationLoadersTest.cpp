// The catalog of connectors and the company's connections as the loaders read
// them from the loopback platform: entries, their defaults, order, and the
// replies refused whole.

#include "app/integrations/IntegrationLoaders.h"
#include "app/foundation/service/AppError.h"
#include "sdk/core/JSONValue.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

class IntegrationLoadersTest : public ModelClientTest
{
protected:
    Outcome<QList<Connector>, AppError> catalog(const QByteArray &body, int status = 200)
    {
        server.on("GET", "/api/v1/integrations/catalog", ScriptedReply::json(status, body));
        return drive<AppError>(loadConnectorCatalog(makeClient()));
    }
    Outcome<QList<Connection>, AppError> connections(const QByteArray &body, int status = 200)
    {
        server.on("GET", "/api/v1/integrations", ScriptedReply::json(status, body));
        return drive<AppError>(loadConnections(makeClient()));
    }
};

TEST_F(IntegrationLoadersTest, CatalogEntriesBecomeConnectorsInReplyOrder)
{
    const auto outcome =
        catalog(R"({"connectors":[)"
                R"({"id":"github","name":"GitHub","description":"Code","icon":"gh","auth_type":"oauth2",)"
                R"("oauth_provider":"gh-app","required_oauth_scopes":["repo",3,"read:org"]},)"
                R"({"name":"no id"},7,{},)"
                R"({"id":"slack","auth_type":"oauth2","name":5},)"
                R"({"id":"sentry","auth_type":"OAuth2","config_schema":{"zeta":{"type":"integer"},"alpha":{}}},)"
                R"({"id":"ping","auth_type":"none","required_oauth_scopes":"all"})"
                "]}");
    ASSERT_TRUE(outcome.value) << (outcome.error ? outcome.error->detail.value_or(QString()).toStdString() : "");
    const QList<Connector> &list = *outcome.value;
    ASSERT_EQ(list.size(), 4);

    EXPECT_EQ(list[0].id, QStringLiteral("github"));
    EXPECT_EQ(list[0].name, QStringLiteral("GitHub"));
    EXPECT_EQ(list[0].summary, QStringLiteral("Code"));
    EXPECT_EQ(list[0].icon, QStringLiteral("gh"));
    EXPECT_EQ(list[0].auth, Connector::AuthKind::oauth(QStringLiteral("gh-app")));
    EXPECT_EQ(list[0].requestedScopes, (QStringList{QStringLiteral("repo"), QStringLiteral("read:org")}));
    EXPECT_TRUE(list[0].fields.isEmpty());

    // Missing or mistyped members take their defaults.
    EXPECT_EQ(list[1].name, QStringLiteral("slack"));
    EXPECT_EQ(list[1].auth, Connector::AuthKind::oauth(QStringLiteral("slack")));
    EXPECT_EQ(list[1].summary, std::nullopt);

    // Letter case counts; the schema's fields keep the order of the reply text.
    EXPECT_EQ(list[2].auth, Connector::AuthKind::fields());
    ASSERT_EQ(list[2].fields.size(), 2);
    EXPECT_EQ(list[2].fields[0].id, QStringLiteral("zeta"));
    EXPECT_EQ(list[2].fields[0].kind, Connector::Field::Kind::integer);
    EXPECT_EQ(list[2].fields[1].id, QStringLiteral("alpha"));

    EXPECT_EQ(list[3].auth, Connector::AuthKind::none());
    EXPECT_TRUE(list[3].requestedScopes.isEmpty());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(IntegrationLoadersTest, CatalogRepliesOfTheWrongShapeAreRefusedWhole)
{
    for (const char *body : {"{}", R"({"connectors":{}})", R"({"connectors":null})", "[]"}) {
        const auto outcome = catalog(body);
        ASSERT_TRUE(outcome.error) << body;
        EXPECT_EQ(outcome.error->kind, AppError::Kind::unexpectedResponse);
        EXPECT_EQ(outcome.error->recovery, ErrorRecovery::retry());
        EXPECT_EQ(outcome.error->detail, QStringLiteral("Missing connector catalog")) << body;
        EXPECT_EQ(outcome.error->status, std::nullopt);
    }
    const auto notJSON = catalog("<html>");
    ASSERT_TRUE(notJSON.error);
    EXPECT_EQ(notJSON.error->kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(notJSON.error->status, 200);

    const auto empty = catalog(R"({"connectors":[]})");
    ASSERT_TRUE(empty.value);
    EXPECT_TRUE(empty.value->isEmpty());

    const auto refused = catalog(R"({"title":"Forbidden","code":"forbidden"})", 403);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, AppError::Kind::noPermission);
}

TEST_F(IntegrationLoadersTest, ConnectionEntriesAreReadAndSortedByName)
{
    const auto outcome = connections(R"({"integrations":[)"
                                     R"({"id":"c1","name":"beta","connector_id":"github","status":"ACTIVE",)"
                                     R"("last_sync_at":"2026-01-02T03:04:05Z","created_at":"soon"},)"
                                     R"({"id":"c2","name":"Alpha","status":"error"},)"
                                     R"({"name":"no id"},"c9",)"
                                     R"({"id":"c3","name":"alpha"},)"
                                     R"({"id":"c4","status":"inactive"})"
                                     "]}");
    ASSERT_TRUE(outcome.value);
    const QList<Connection> &list = *outcome.value;
    QStringList ids;
    for (const Connection &c : list)
        ids.append(c.id);
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("c2"), QStringLiteral("c3"), QStringLiteral("c1"), QStringLiteral("c4")}));

    EXPECT_EQ(list[0].status, Connection::Status::error());
    EXPECT_EQ(list[0].connectorId, QString());
    EXPECT_EQ(list[1].status, Connection::Status::other(QStringLiteral("unknown")));
    EXPECT_EQ(list[2].status, Connection::Status::other(QStringLiteral("ACTIVE")));
    EXPECT_EQ(list[2].connectorId, QStringLiteral("github"));
    EXPECT_EQ(list[2].lastSyncAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(list[2].createdAt, std::nullopt);
    EXPECT_EQ(list[3].name, QStringLiteral("c4"));
    EXPECT_EQ(list[3].status, Connection::Status::inactive());

    // Names that compare equal keep the reply's order.
    const auto swapped = connections(R"({"integrations":[{"id":"x","name":"alpha"},{"id":"y","name":"Alpha"}]})");
    ASSERT_TRUE(swapped.value);
    EXPECT_EQ(swapped.value->at(0).id, QStringLiteral("x"));
}

TEST_F(IntegrationLoadersTest, ConnectionListRepliesOfTheWrongShapeAreRefusedWhole)
{
    for (const char *body : {"{}", R"({"integrations":null})", R"({"integrations":{"id":"c1"}})"}) {
        const auto outcome = connections(body);
        ASSERT_TRUE(outcome.error) << body;
        EXPECT_EQ(outcome.error->kind, AppError::Kind::unexpectedResponse);
        EXPECT_EQ(outcome.error->detail, QStringLiteral("Missing integration list")) << body;
    }
    server.on("GET", "/api/v1/integrations", ScriptedReply::empty(200));
    const auto empty = drive<AppError>(loadConnections(makeClient()));
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(empty.error->recovery, ErrorRecovery::retry());
    EXPECT_EQ(empty.error->status, 200);

    const auto none = connections(R"({"integrations":[]})");
    ASSERT_TRUE(none.value);
    EXPECT_TRUE(none.value->isEmpty());
}

TEST(ConnectionRecordTest, AMissingStatusReadsAsActiveOutsideTheListLoad)
{
    const auto connection = Connection::fromJSON(vrax::JSONValue(vrax::JSONObject{{"id", "c1"}}), false);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->status, Connection::Status::active());
}

} // namespace
} // namespace velko::test
