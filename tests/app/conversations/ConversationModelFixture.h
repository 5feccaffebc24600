#pragma once

// The conversation model's tests: the loopback platform, a manual clock and
// conversation models made the way the workspace session makes them.

#include "app/conversations/ConversationModel.h"

#include "app/conversations/LiveText.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace convotest {

using namespace std::chrono_literals;
using velko::AppError;
using velko::ConversationModel;
using velko::LiveRun;
using velko::OutgoingMessage;
using velko::PendingDecision;
using velko::RunStatusValue;
using velko::TranscriptEntry;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;
using velko::test::SseChunk;
using velko::test::StreamEnd;
using K = AppError::Kind;
using S = RunStatusValue::Kind;

inline const QByteArray sessionJSON =
    R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"active","created_at":"2026-01-01T00:00:00Z"})";

inline QByteArray page(const QByteArray &items, const QByteArray &extra = {})
{
    return R"({"messages":[],"items":[)" + items + R"(],"total":0)" + extra + "}";
}

inline QByteArray entry(const QByteArray &id, const QByteArray &role, const QByteArray &text, const QByteArray &run)
{
    return R"({"message_id":")" + id + R"(","role":")" + role + R"(","content":")" + text + R"(","run_id":")" + run
           + R"(","timestamp":"2026-01-01T00:00:00Z"})";
}

inline QString header(const velko::test::RecordedRequest &request, const QByteArray &name)
{
    return QString::fromUtf8(request.header(name).value_or(QByteArray()));
}

// The loopback platform, a manual clock and a conversation model made the way
// the workspace session makes one.
class ConversationModelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.on("GET", "/api/v1/runs/*", ScriptedReply::stream({}, StreamEnd::Silent));
        server.onMatch("GET", QRegularExpression("^/api/v1/runs/[^/]+/queue-position$"),
                       {ScriptedReply::json(200, R"({"queue_position":1})")});
        server.onMatch(
            "GET", QRegularExpression("^/api/v1/runs/[^/]+$"),
            {ScriptedReply::json(200, R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"running"})")});
        server.on("GET", "/api/v1/sessions/s1/events", ScriptedReply::stream({}, StreamEnd::Silent));
        server.on("GET", "/api/v1/sessions/s1", ScriptedReply::json(200, sessionJSON));
        server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, page({})));
    }

    void TearDown() override
    {
        for (auto &model : models)
            model->tearDown();
        models.clear();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
    }

    vrax::VRAXClient client() const
    {
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-test");
        c.baseURL = server.url();
        c.timeout = 100000;
        c.maxRetries = 0; // the model's own retries are under test
        return vrax::VRAXClient(c, transport);
    }

    // What the models made next may do with their conversation's tasks.
    bool canManageTasks = false;

    std::shared_ptr<ConversationModel> make(std::optional<QString> sessionId, bool canWrite = true,
                                            bool canChangeAgentRules = false)
    {
        velko::ConversationModelSetup setup;
        setup.sessionId = std::move(sessionId);
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = canWrite;
        setup.canChangeAgentRules = canChangeAgentRules;
        setup.canManageTasks = canManageTasks;
        setup.workspaceID = QStringLiteral("w1");
        auto model = velko::makeModel<ConversationModel>(client(), connectivity, setup);
        models.append(model);
        return model;
    }

    // Turns the event loop until `done` holds; with `advance`, also moves the
    // manual clock to each next wait (recording it) as nothing else happens.
    bool spin(const std::function<bool()> &done, bool advance = false, std::chrono::milliseconds limit = 8s)
    {
        return velkotest::spinUntil(done, limit, [this, &done, advance]() {
            if (!advance || done())
                return;
            const auto due = clock.nextDueIn();
            if (due && *due <= 120s) {
                waits.append(std::chrono::duration_cast<std::chrono::seconds>(*due).count());
                clock.advance(*due);
            }
        });
    }

    QList<velko::test::RecordedRequest> posts(const QByteArray &path) const { return server.requestsTo("POST", path); }

    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    QList<std::shared_ptr<ConversationModel>> models;
    QList<qint64> waits;
};

} // namespace convotest
