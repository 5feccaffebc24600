// The demo platform through the library, as the application uses it: sign in
// with the demo key, start a conversation, send a message, follow the run's
// stream through its approval to its end.
#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/EventStream.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/endpoints/AuthAPI.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/schema/types/GetMeResponse.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/GetSessionMessagesResponse.h"
#include "sdk/schema/types/SendSessionMessageResponse.h"
#include "sdk/schema/types/Session.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

using velko::test::DemoPlatform;
using velko::test::LoopbackServer;

namespace {

class DemoPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override { demo.setStreamPace(std::chrono::milliseconds(5)); }
    void TearDown() override { LoopbackServer::releaseClientConnections(*transport->networkAccessManager()); }

    vrax::VRAXClient client(const QString &key) const
    {
        vrax::Configuration c;
        c.apiKey = key;
        c.baseURL = demo.url();
        c.timeout = 30;
        c.maxRetries = 0;
        return vrax::VRAXClient(c, transport);
    }

    template <class T>
    T run(vrax::Task<T> task)
    {
        auto handle = vrax::spawn(std::move(task));
        QElapsedTimer real;
        real.start();
        while (!handle.isDone() && real.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!handle.isDone())
            throw std::runtime_error("the task did not end");
        return handle.takeResult();
    }

    DemoPlatform demo;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
};

vrax::RequestSpec demoPost(const QString &path, const QByteArray &body)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = path;
    if (!body.isEmpty())
        spec.body = vrax::RequestBody::json(body);
    return spec;
}

vrax::RequestSpec demoGet(const QString &path)
{
    vrax::RequestSpec spec;
    spec.path = path;
    return spec;
}

template <class T>
vrax::Task<T> demoFetch(vrax::VRAXClient client, vrax::RequestSpec spec)
{
    const vrax::HTTPResponse response = co_await client.send(spec);
    co_return vrax::decodeValue<T>(response.body);
}

struct RunStream
{
    QStringList names;
    QString text; // the reply's streamed text, thinking left out
    QString completedOutput;
};

// Reads the run's events to their end, approving the one approval it asks for.
vrax::Task<RunStream> followRun(vrax::VRAXClient client, QString runId)
{
    vrax::RequestOptions options;
    options.stream.terminalEvents = {QStringLiteral("done")};
    const vrax::RunsAPI runs{client};
    vrax::EventStream stream = runs.streamRunEvents(runId, std::nullopt, std::nullopt, options);
    auto it = stream.makeAsyncIterator();
    RunStream seen;
    while (auto event = co_await it.next()) {
        const QString name = event->event;
        seen.names.append(name);
        const vrax::JSONValue data = vrax::parseJSON(event->data.toUtf8());
        const auto payload = data.asObject().value(QStringLiteral("payload"));
        if (name == QLatin1String("llm.chunk") && !payload->asObject().contains(QStringLiteral("chunk_type")))
            seen.text += payload->asObject().value(QStringLiteral("delta"))->stringValue().value_or(QString());
        if (name == QLatin1String("run.completed"))
            seen.completedOutput =
                payload->asObject().value(QStringLiteral("output"))->stringValue().value_or(QString());
        if (name == QLatin1String("run.awaiting_approval")) {
            const vrax::RequestSpec approve =
                demoPost(QStringLiteral("/api/v1/runs/") + runId + QStringLiteral("/approve"), {});
            co_await client.sendVoid(approve);
        }
    }
    co_return seen;
}

TEST_F(DemoPlatformTest, AMessageGetsARunThatAsksOnceAndFinishesWhenApproved)
{
    const vrax::VRAXClient signedIn = client(demo.key());
    const vrax::AuthAPI auth{signedIn};
    const vrax::GetMeResponse me = run(auth.getMe().task());
    EXPECT_EQ(me.tenant.name, "Demo Company");
    EXPECT_EQ(me.scopes, QList<QString>{"*"});

    const auto session = run(demoFetch<vrax::Session>(
        signedIn, demoPost(QStringLiteral("/api/v1/sessions"), R"({"agent_id":"agent-ada"})")));
    EXPECT_EQ(session.agentId, "agent-ada");
    const QString messages = QStringLiteral("/api/v1/sessions/") + session.sessionId + QStringLiteral("/messages");
    const auto sent = run(demoFetch<vrax::SendSessionMessageResponse>(
        signedIn, demoPost(messages, R"({"content":"Plan the launch party"})")));

    const RunStream seen = run(followRun(signedIn, sent.runId));
    EXPECT_EQ(seen.names.first(), "run.started");
    EXPECT_EQ(seen.names.count("run.awaiting_approval"), 1);
    EXPECT_LT(seen.names.indexOf("run.awaiting_approval"), seen.names.indexOf("run.approved"));
    EXPECT_EQ(seen.names.last(), "done");
    EXPECT_TRUE(seen.text.contains("Plan the launch party")) << seen.text.toStdString();
    EXPECT_EQ(seen.text, seen.completedOutput);

    // The state stays: the run is finished and the reply joined the conversation.
    const auto finished =
        run(demoFetch<vrax::GetRunResponse>(signedIn, demoGet(QStringLiteral("/api/v1/runs/") + sent.runId)));
    EXPECT_EQ(finished.status.rawValue(), "completed");
    const auto transcript = run(demoFetch<vrax::GetSessionMessagesResponse>(signedIn, demoGet(messages)));
    ASSERT_EQ(transcript.items.size(), 2);
    EXPECT_EQ(transcript.items[1].content.stringValue(), seen.completedOutput);
}

TEST_F(DemoPlatformTest, AnotherKeyIsRefusedAndAnUnknownRunCannotBeApproved)
{
    const vrax::AuthAPI wrong{client(QStringLiteral("vk_demo_other"))};
    try {
        run(wrong.getMe().task());
        ADD_FAILURE() << "another key signed in";
    } catch (const vrax::VRAXError &error) {
        EXPECT_EQ(error.status(), 401);
    }
    try {
        run(client(demo.key()).sendVoid(demoPost(QStringLiteral("/api/v1/runs/run-x/approve"), {})));
        ADD_FAILURE() << "an unknown run was approved";
    } catch (const vrax::VRAXError &error) {
        EXPECT_EQ(error.status(), 404);
    }
}

vrax::Task<QByteArray> demoBody(vrax::VRAXClient client, vrax::RequestSpec spec)
{
    co_return (co_await client.send(spec)).body;
}

// The inspector lists one conversation's runs, titled by the message that
// started each: the demo answers as the platform does, not with every run.
TEST_F(DemoPlatformTest, RunsAreListedForTheAskedConversationWithTheirMessage)
{
    const vrax::VRAXClient signedIn = client(demo.key());
    QStringList sessions;
    for (const QByteArray &text : {QByteArray("Plan the launch party"), QByteArray("Book the venue")}) {
        const auto session = run(demoFetch<vrax::Session>(
            signedIn, demoPost(QStringLiteral("/api/v1/sessions"), R"({"agent_id":"agent-ada"})")));
        run(demoFetch<vrax::SendSessionMessageResponse>(
            signedIn, demoPost(QStringLiteral("/api/v1/sessions/") + session.sessionId + QStringLiteral("/messages"),
                               R"({"content":")" + text + R"("})")));
        sessions.append(session.sessionId);
    }

    vrax::RequestSpec list = demoGet(QStringLiteral("/api/v1/runs"));
    list.query.append({QStringLiteral("session_id"), sessions[0]});
    const vrax::JSONValue body = vrax::parseJSON(run(demoBody(signedIn, list)));
    QStringList messages;
    for (const vrax::JSONValue &item : body.asObject().value(QStringLiteral("items"))->asArray()) {
        EXPECT_EQ(item.asObject().value(QStringLiteral("session_id"))->stringValue(), sessions[0]);
        messages.append(item.asObject()
                            .value(QStringLiteral("input"))
                            ->asObject()
                            .value(QStringLiteral("message"))
                            ->stringValue()
                            .value_or(QString()));
    }
    EXPECT_EQ(messages, QStringList{"Plan the launch party"});
}

#ifdef VELKO_DEMO_PROGRAM

TEST(DemoProgram, NamesItsAddressAndKeyFirstAndServesThem)
{
    QProcess process;
    process.start(QStringLiteral(VELKO_DEMO_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n') && clock.elapsed() < 5000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        line += process.readAllStandardOutput();
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    ASSERT_EQ(words.size(), 4) << line.constData();
    EXPECT_EQ(words[0], "velko-demo");
    EXPECT_TRUE(words[1].startsWith("http://127.0.0.1:"));
    EXPECT_EQ(words[2], "key");

    auto transport = std::make_shared<vrax::QtHTTPTransport>();
    vrax::Configuration c;
    c.apiKey = QString::fromUtf8(words[3]);
    c.baseURL = QUrl(QString::fromUtf8(words[1]));
    c.maxRetries = 0;
    const vrax::AuthAPI auth{vrax::VRAXClient(c, transport)};
    auto handle = vrax::spawn(auth.getMe());
    while (!handle.isDone() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.takeResult().tenant.tenantId, "demo-company");

    LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0);
}

#endif

} // namespace
