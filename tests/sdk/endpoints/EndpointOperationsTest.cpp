// Every endpoint operation the application calls, against the loopback
// platform, written as data: fixtures/<Group>.json lists cases of
//   {"what", "operation": "Group.name", "args": {...}, "method", "path",
//    "query": [[name, value], ...], "body"?, "reply" | "replyBase64",
//    "emptyReply"?: "absent" where an empty success body is no reply at all,
//    "null" where the reply is free-form JSON, which an empty body leaves null,
//    "form"?: [[name, value], ...] or "multipart"?: [part name, ...] (every
//    part sent, in order) for those bodies, "headers"?: [[name, value], ...] that the operation sets,
//    "idempotent"?: false for a write sent without an idempotency key}
// The operation is called with `args` (its parameters by name, the body under
// "body"); it must send exactly that request (method, path as sent, query
// items in order, body as JSON text, form or the names of multipart parts,
// its own headers, an idempotency key on every write but those marked) and
// decode the reply into its record, which written back gives the reply again.
#include "sdk/core/JSONWriter.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/endpoints/TenantsAPI.h"
#include "sdk/schema/catalogue/Catalogue.h"
#include "tests/support/FixtureFiles.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>

#include <cmath>

using namespace vrax;
using velko::test::FixtureFile;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;

namespace {

struct OperationCase
{
    QString what;
    const catalogue::OperationEntry *operation = nullptr;
    JSONObject args;
    QByteArray method;
    QByteArray path; // as sent
    QList<std::pair<QString, QString>> query;
    QByteArray body; // the JSON text sent; empty: none
    QByteArray reply;
    bool emptyIsNull = false;       // an empty success body reads as JSON null
    std::optional<bool> idempotent; // absent: every method but GET
    QList<std::pair<QString, QString>> form;
    QStringList multipart;
    QList<std::pair<QString, QString>> headers;
};

QList<std::pair<QString, QString>> pairsOf(const JSONObject &row, const char *key)
{
    QList<std::pair<QString, QString>> pairs;
    const JSONValue list = row.value(QLatin1String(key)).value_or(JSONValue());
    for (const JSONValue &item : list.arrayValue().value_or(JSONValue::Array())) {
        const JSONValue::Array pair = item.arrayValue().value_or(JSONValue::Array());
        pairs.append(
            {pair.value(0).stringValue().value_or(QString()), pair.value(1).stringValue().value_or(QString())});
    }
    return pairs;
}

QString textOf(const JSONObject &row, const char *key)
{
    return row.value(QLatin1String(key)).value_or(JSONValue()).stringValue().value_or(QString());
}

// The cases of one file; a case that does not read fails the test by its name.
QList<OperationCase> casesOf(const FixtureFile &file)
{
    QList<OperationCase> cases;
    for (const JSONValue &value : velko::test::fixtureCases(file, QStringLiteral("cases"))) {
        const JSONObject row = value.objectValue().value_or(JSONObject());
        OperationCase c;
        c.what = textOf(row, "what");
        c.operation = catalogue::operation(textOf(row, "operation"));
        c.args = row.value(QStringLiteral("args")).value_or(JSONValue()).objectValue().value_or(JSONObject());
        c.method = textOf(row, "method").toUtf8();
        c.path = textOf(row, "path").toUtf8();
        c.emptyIsNull = !textOf(row, "emptyReply").isEmpty();
        c.query = pairsOf(row, "query");
        c.form = pairsOf(row, "form");
        c.headers = pairsOf(row, "headers");
        const JSONValue parts = row.value(QStringLiteral("multipart")).value_or(JSONValue());
        for (const JSONValue &part : parts.arrayValue().value_or(JSONValue::Array()))
            c.multipart.append(part.stringValue().value_or(QString()));
        if (const JSONValue *idempotent = row.find(QStringLiteral("idempotent")))
            c.idempotent = idempotent->boolValue();
        if (const JSONValue *body = row.find(QStringLiteral("body")))
            c.body = writeJSON(*body);
        if (const JSONValue *reply = row.find(QStringLiteral("reply")))
            c.reply = writeJSON(*reply);
        else
            c.reply = QByteArray::fromBase64(textOf(row, "replyBase64").toLatin1());
        cases.append(c);
    }
    return cases;
}

class Operations : public ::testing::TestWithParam<FixtureFile>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetParam().error.isEmpty()) << GetParam().error.toStdString();
        cases = casesOf(GetParam());
        ASSERT_FALSE(cases.isEmpty());
    }

    void TearDown() override
    {
        LoopbackServer::releaseClientConnections(manager);
        server.stop();
    }

    Task<QByteArray> call(const OperationCase &c) { return c.operation->invoke(client, c.args); }

    QList<OperationCase> cases;
    LoopbackServer server;
    QNetworkAccessManager manager;
    VRAXClient client{QStringLiteral("key"), server.url(), std::make_shared<QtHTTPTransport>(&manager)};
};

TEST_P(Operations, SendTheirRequestAndDecodeTheirReply)
{
    for (const OperationCase &row : cases) {
        SCOPED_TRACE(row.what.toStdString());
        ASSERT_TRUE(row.operation && row.operation->invoke) << "no such operation";
        server.clearRequests();
        server.on("*", "/*", ScriptedReply::json(200, row.reply));

        const QByteArray result = syncWait(call(row));

        ASSERT_EQ(server.requestCount(), 1);
        const auto sent = server.requests().first();
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.path, row.path);
        EXPECT_EQ(sent.query, row.query);
        EXPECT_EQ(sent.hasHeader("idempotency-key"), row.idempotent.value_or(row.method != "GET"));
        for (const auto &header : row.headers)
            EXPECT_EQ(sent.header(header.first.toUtf8()), header.second.toUtf8()) << header.first.toStdString();
        if (!row.multipart.isEmpty()) {
            EXPECT_TRUE(sent.header("content-type").value_or("").startsWith("multipart/form-data; boundary="));
            qsizetype at = 0;
            for (const QString &name : row.multipart) {
                const QByteArray disposition = "form-data; name=\"" + name.toUtf8() + "\"";
                const qsizetype found = sent.body.indexOf(disposition, at);
                EXPECT_GE(found, at) << "part " << name.toStdString() << " missing or out of order";
                at = std::max(found, at);
            }
            // A member left out sends no part at all, not an empty one.
            EXPECT_EQ(sent.body.count("Content-Disposition: form-data; name=\""), row.multipart.size());
        } else if (!row.form.isEmpty() || sent.header("content-type") == "application/x-www-form-urlencoded") {
            EXPECT_EQ(sent.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
            // A form writes a space as "+" (and a plus as %2B).
            QUrlQuery form(QString::fromUtf8(QByteArray(sent.body).replace('+', ' ')));
            QList<std::pair<QString, QString>> pairs;
            for (const auto &item : form.queryItems(QUrl::FullyDecoded))
                pairs.append({item.first, item.second});
            EXPECT_EQ(pairs, row.form);
        } else {
            EXPECT_EQ(sent.body, row.body);
            if (!row.body.isEmpty()) {
                EXPECT_EQ(sent.header("content-type"), QByteArray("application/json"));
            }
        }
        EXPECT_EQ(result, row.reply);
    }
}

TEST_P(Operations, AnswerEmptyBodiesAndErrorStatuses)
{
    for (const OperationCase &row : cases) {
        SCOPED_TRACE(row.what.toStdString());
        ASSERT_TRUE(row.operation && row.operation->invoke) << "no such operation";
        // Without a decoded reply, an empty body is an empty result.
        const bool undecoded = QByteArray(row.operation->returns) != "decoded";

        // An empty 200 reads as JSON null, which no reply record accepts; a
        // delete whose platform answers without content has no reply.
        for (const int status : {200, 204}) {
            server.on("*", "/*", ScriptedReply::empty(status));
            try {
                const QByteArray result = syncWait(call(row));
                EXPECT_TRUE(undecoded || row.emptyIsNull) << "decoded an empty body";
                EXPECT_EQ(result, row.emptyIsNull ? QByteArray("null") : QByteArray());
            } catch (const VRAXError &error) {
                EXPECT_FALSE(undecoded || row.emptyIsNull) << error.what();
                EXPECT_EQ(error.kind(), VRAXError::Kind::decoding);
                EXPECT_TRUE(error.body().isEmpty());
            }
        }

        server.on("*", "/*", ScriptedReply::json(404, R"({"title":"Not Found","status":404})"));
        try {
            syncWait(call(row));
            ADD_FAILURE() << "a 404 succeeded";
        } catch (const VRAXError &error) {
            EXPECT_EQ(error.kind(), VRAXError::Kind::api);
            EXPECT_EQ(error.status(), 404);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, Operations,
                         ::testing::ValuesIn(velko::test::fixtureFiles(QStringLiteral("sdk/endpoints"))),
                         [](const auto &info) { return velko::test::fixtureName(info.param); });

// Each operation that answers with something other than an event stream has
// at least one case, so an operation added to the schema comes with its own.
TEST(OperationFixtures, CoverEveryOperation)
{
    QSet<const catalogue::OperationEntry *> covered;
    for (const FixtureFile &file : velko::test::fixtureFiles(QStringLiteral("sdk/endpoints")))
        for (const OperationCase &c : casesOf(file))
            covered.insert(c.operation);
    for (const catalogue::OperationEntry &operation : catalogue::operations())
        if (operation.invoke) {
            EXPECT_TRUE(covered.contains(&operation)) << operation.group << "." << operation.name << " has no case";
        }
}

class EndpointOperations : public ::testing::Test
{
protected:
    void TearDown() override
    {
        LoopbackServer::releaseClientConnections(manager);
        server.stop();
    }

    LoopbackServer server;
    QNetworkAccessManager manager;
    VRAXClient client{QStringLiteral("key"), server.url(), std::make_shared<QtHTTPTransport>(&manager)};
};

TEST_F(EndpointOperations, WritesKeepOneIdempotencyKeyAcrossRetries)
{
    const QByteArray created =
        R"({"created":true,"tenant_id":"t1","name":"Acme","slug":"acme","role":"owner","user_id":"u1"})";
    const CreateMyTenantRequest request{"Acme", std::nullopt};
    for (const std::optional<QString> &given : {std::optional<QString>("K-1"), std::optional<QString>()}) {
        SCOPED_TRACE(given.value_or("fresh key").toStdString());
        server.clearRequests();
        server.on("POST", "/api/v1/me/tenants/create",
                  {ScriptedReply::empty(503).header("retry-after", "0"), ScriptedReply::json(200, created)});
        RequestOptions options;
        options.idempotencyKey = given;

        const CreateMyTenantResponse reply = syncWait(TenantsAPI{client}.createMyTenant(request, options));

        EXPECT_EQ(reply.tenantId, "t1");
        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), 2);
        const auto key = sent[0].header("idempotency-key");
        ASSERT_TRUE(key);
        EXPECT_EQ(sent[1].header("idempotency-key"), key);
        if (given)
            EXPECT_EQ(*key, given->toUtf8());
        else
            EXPECT_EQ(key->size(), 36);
    }
}

TEST_F(EndpointOperations, ABodyThatDoesNotEncodeFailsBeforeAnyRequest)
{
    server.on("*", "/api/*", ScriptedReply::json(200, "{}"));
    UpdateSessionRequest request;
    request.metadata = JSONObject{{QStringLiteral("score"), JSONValue::fromDouble(std::nan(""))}};

    auto task = SessionsAPI{client}.updateSession("s1", request, {});
    try {
        syncWait(std::move(task));
        ADD_FAILURE() << "a body with NaN was sent";
    } catch (const VRAXError &error) {
        EXPECT_EQ(error.kind(), VRAXError::Kind::encoding);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
