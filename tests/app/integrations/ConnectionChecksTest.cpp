// Trying and removing a connection against the loopback platform: the
// requests sent, their keys, and the verdict read from a test reply.

#include "app/integrations/ConnectionChecks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

TEST(ConnectionTestResultTest, VerdictOfATestReply)
{
    const struct
    {
        const char *reply;
        bool success;
        const char *message;
    } cases[] = {
        {R"({"success":true,"message":"Connected as ana"})", true, "Connected as ana"},
        {R"({"success":true})", true, ""},
        {R"({"success":"true","message":7})", false, ""},
        {R"({"success":false,"message":"Bad token"})", false, "Bad token"},
        {R"([{"success":true}])", false, ""},
        {R"("ok")", false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectionTestResult::fromReply(vrax::parseJSON(c.reply)),
                  (ConnectionTestResult{c.success, QString::fromUtf8(c.message)}))
            << c.reply;
}

class ConnectionChecksTest : public ModelClientTest
{
};

TEST_F(ConnectionChecksTest, EachTestAndRemovalIsOneWriteUnderItsOwnKey)
{
    server.on("POST", "/api/v1/integrations/a%2Fb/test", ScriptedReply::json(200, R"({"success":true})"));
    server.on("DELETE", "/api/v1/integrations/a%2Fb", ScriptedReply::empty(204));
    const QString id = QStringLiteral("a/b");
    for (int i = 0; i < 2; ++i) {
        const auto tried = drive<AppError>(sendDecoding<vrax::JSONValue>(makeClient(), connectionTestRequest(id)));
        ASSERT_TRUE(tried.value);
        EXPECT_TRUE(ConnectionTestResult::fromReply(*tried.value).success);
    }
    const auto removed = drive<AppError>(sendDecoding<NoContent>(makeClient(), connectionRemovalRequest(id)));
    EXPECT_TRUE(removed.value);

    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].method, "DELETE");
    QSet<QByteArray> keys;
    for (const auto &request : sent)
        keys.insert(request.header("idempotency-key").value_or(QByteArray()));
    EXPECT_FALSE(keys.contains(QByteArray()));
    EXPECT_EQ(keys.size(), 3);
}

TEST_F(ConnectionChecksTest, AResendOfAWriteStillInFlightKeepsItsKey)
{
    server.on("DELETE", "/api/v1/integrations/c1",
              {ScriptedReply::json(202, R"({"error":"Accepted","retry_after_seconds":1})"), ScriptedReply::empty(204)});
    const auto removed =
        drive<AppError>(sendDecoding<NoContent>(makeClient(), connectionRemovalRequest(QStringLiteral("c1"))));
    EXPECT_TRUE(removed.value);
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
}

} // namespace
} // namespace velko::test
