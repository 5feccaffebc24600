// The soak platform seen from a plain Qt client: writes applied once per key,
// a run's events from where the client left off, decisions only while the run
// waits for them, and faults that repeat with the seed.
#include "tests/support/soak/SoakPlatform.h"

#include <gtest/gtest.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QTest>

using velko::test::LoopbackServer;
using velko::test::SoakAppliedWrite;
using velko::test::SoakPlatform;
using velko::test::SoakPlatformOptions;

namespace {

struct SoakExchange
{
    int status = 0;
    QByteArray body;
    bool failed = false;
};

class SoakPlatformTest : public ::testing::Test
{
protected:
    ~SoakPlatformTest() override { LoopbackServer::releaseClientConnections(manager); }

    SoakExchange call(SoakPlatform &platform, const QByteArray &method, const QString &path,
                      const QByteArray &body = {}, const QByteArray &key = {}, const QByteArray &lastEventId = {})
    {
        QNetworkRequest request(platform.url(path));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!key.isEmpty())
            request.setRawHeader("Idempotency-Key", key);
        if (!lastEventId.isEmpty())
            request.setRawHeader("Last-Event-ID", lastEventId);
        QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        SoakExchange exchange;
        exchange.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        exchange.body = reply->readAll();
        exchange.failed = reply->error() != QNetworkReply::NoError && exchange.status == 0;
        reply->deleteLater();
        return exchange;
    }

    static QByteArray member(const QByteArray &json, const QByteArray &name)
    {
        const qsizetype at = json.indexOf('"' + name + "\":\"");
        if (at < 0)
            return {};
        const qsizetype from = at + name.size() + 4;
        return json.mid(from, json.indexOf('"', from) - from);
    }

    QNetworkAccessManager manager;
};

SoakPlatformOptions quiet()
{
    SoakPlatformOptions options;
    options.faultRate = 0;
    return options;
}

TEST_F(SoakPlatformTest, AppliesAWriteOncePerKeyAndAnswersRepeatsWithTheFirstOutcome)
{
    SoakPlatform platform(quiet());
    const SoakExchange first = call(platform, "POST", "/api/v1/sessions", R"({"agent_id":"a1"})", "K1");
    const SoakExchange again = call(platform, "POST", "/api/v1/sessions", R"({"agent_id":"a1"})", "K1");
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.body, first.body);
    const QByteArray session = member(first.body, "session_id");

    const QString messages = "/api/v1/sessions/" + QString::fromUtf8(session) + "/messages";
    const SoakExchange sent = call(platform, "POST", messages, R"({"content":"hello"})", "K2");
    EXPECT_EQ(call(platform, "POST", messages, R"({"content":"hello"})", "K2").body, sent.body);
    // The same key with another body is refused and counted, never applied.
    EXPECT_EQ(call(platform, "POST", messages, R"({"content":"other"})", "K2").status, 422);
    EXPECT_EQ(platform.keyReusedWithOtherBody(), 1);

    const auto writes = platform.appliedWrites();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes.at(0).kind, SoakAppliedWrite::Kind::session);
    EXPECT_EQ(writes.at(1).kind, SoakAppliedWrite::Kind::message);
    EXPECT_EQ(writes.at(1).text, QStringLiteral("hello"));
    EXPECT_EQ(writes.at(1).key, QStringLiteral("K2"));
}

TEST_F(SoakPlatformTest, ServesARunsEventsFromTheLastOneSeenAndTakesDecisionsOnlyWhileItWaits)
{
    SoakPlatformOptions options = quiet();
    options.approvalRate = 1;
    options.questionRate = 0;
    SoakPlatform platform(options);
    const QByteArray session = member(call(platform, "POST", "/api/v1/sessions", "{}", "K1").body, "session_id");
    const QByteArray run = member(call(platform, "POST", "/api/v1/sessions/" + QString::fromUtf8(session) + "/messages",
                                       R"({"content":"go"})", "K2")
                                      .body,
                                  "run_id");
    ASSERT_FALSE(run.isEmpty());
    EXPECT_EQ(platform.runStatus(QString::fromUtf8(run)), QStringLiteral("awaiting_approval"));

    const QString events = "/api/v1/runs/" + QString::fromUtf8(run) + "/events";
    const SoakExchange all = call(platform, "GET", events);
    EXPECT_TRUE(all.body.contains("run.started"));
    EXPECT_TRUE(all.body.contains("run.awaiting_approval"));
    // After the last event only that event again, so a poll still delivers.
    const SoakExchange rest = call(platform, "GET", events, {}, {}, run + ":3");
    EXPECT_FALSE(rest.body.contains("run.started"));
    EXPECT_TRUE(rest.body.contains("run.awaiting_approval"));

    const QString respond = "/api/v1/runs/" + QString::fromUtf8(run) + "/respond";
    EXPECT_EQ(call(platform, "POST", respond, R"({"response":"no"})", "K3").status, 409);
    const QString approve = "/api/v1/runs/" + QString::fromUtf8(run) + "/approve";
    EXPECT_EQ(call(platform, "POST", approve, R"({"response":"yes call1"})", "K4").status, 200);
    EXPECT_EQ(platform.runStatus(QString::fromUtf8(run)), QStringLiteral("completed"));
    EXPECT_EQ(call(platform, "POST", approve, "{}", "K5").status, 409);

    const auto writes = platform.appliedWrites();
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes.at(2).kind, SoakAppliedWrite::Kind::approve);
    EXPECT_FALSE(writes.at(2).pendingId.isEmpty());
    EXPECT_TRUE(call(platform, "GET", events, {}, {}, run + ":3").body.contains("\"completed\""));
}

TEST_F(SoakPlatformTest, TheSameSeedInjectsTheSameFaults)
{
    const auto faultsOf = [this](quint64 seed) {
        SoakPlatformOptions options;
        options.seed = seed;
        options.faultRate = 0.5;
        options.lateReply = std::chrono::milliseconds(1);
        options.silence = std::chrono::milliseconds(1);
        SoakPlatform platform(options);
        for (int i = 0; i < 40; ++i)
            call(platform, "POST", "/api/v1/sessions", "{}", "K" + QByteArray::number(i));
        return platform.faultCounts();
    };
    const auto first = faultsOf(7);
    EXPECT_EQ(faultsOf(7), first);
    EXPECT_GE(first.size(), 4);
}

} // namespace
