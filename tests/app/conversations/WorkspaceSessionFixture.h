#pragma once

// The workspace session's tests: the loopback platform with a request log, a
// manual clock, an in-memory preferences store and a session made as the
// main window makes one.

#include "app/conversations/WorkspaceSession.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ReadState.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "app/platform/Preferences.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>

namespace sessiontest {

using velko::AppError;
using velko::ConversationModel;
using velko::ConversationSelection;
using velko::WorkspaceSession;
using velko::test::ScriptedReply;
using velko::test::StreamEnd;
using namespace std::chrono_literals;

// One conversation of the platform's list.
inline QByteArray listedConversation(const QByteArray &id, const QByteArray &agent = "a1",
                                     const QByteArray &status = "active",
                                     const QByteArray &updated = "2026-01-01T10:00:00Z")
{
    return R"({"session_id":")" + id + R"(","tenant_id":"t1","agent_id":")" + agent + R"(","status":")" + status
           + R"(","updated_at":")" + updated + R"(","created_at":"2026-01-01T09:00:00Z","metadata":{"title":"Chat )"
           + id + R"("}})";
}

inline QByteArray createdSession(const QByteArray &id, const QByteArray &agent = "head")
{
    return R"({"session_id":")" + id + R"(","tenant_id":"t1","agent_id":")" + agent
           + R"(","status":"active","created_at":"2026-01-01T00:00:00Z"})";
}

class WorkspaceSessionTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override
    {
        workspaceId = QStringLiteral("w-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        server.on("GET", "/api/v1/sessions", [this](const velko::test::RecordedRequest &request) {
            if (request.queryItem(QStringLiteral("pinned")) || request.queryItem(QStringLiteral("archived")))
                return ScriptedReply::json(200, R"({"items":[],"has_more":false})");
            if (listFails)
                return ScriptedReply::json(500, R"({"error":"down"})");
            return ScriptedReply::json(200, R"({"items":[)" + listItems.join(',') + R"(],"has_more":false})");
        });
        server.onMatch("GET", QRegularExpression("^/api/v1/sessions/[^/]+/events$"),
                       {ScriptedReply::stream({}, StreamEnd::Silent)});
        server.onMatch("GET", QRegularExpression("^/api/v1/sessions/[^/]+/messages$"),
                       {ScriptedReply::json(200, R"({"messages":[],"items":[],"total":0})")});
        server.onMatch("GET", QRegularExpression("^/api/v1/runs/.*"), {ScriptedReply::stream({}, StreamEnd::Silent)});
    }

    void onTearDown() override
    {
        for (const auto &session : sessions)
            session->tearDown();
        for (const auto &session : sessions) {
            for (const auto &id : session->models().keys())
                velko::ConversationFollowUpQueues::shared().discardQueue(std::nullopt, workspaceId, id, theClient);
        }
        sessions.clear();
    }

    velko::Identity identity(velko::WorkspaceRole role = velko::WorkspaceRole::developer(),
                             QSet<QString> scopes = {QStringLiteral("sessions:write"), QStringLiteral("runs:create"),
                                                     QStringLiteral("files:read")}) const
    {
        velko::Identity id;
        id.workspace.id = workspaceId;
        id.workspace.headAgentId = QStringLiteral("head");
        id.role = role;
        id.scopes = std::move(scopes);
        return id;
    }

    std::shared_ptr<WorkspaceSession> make(const velko::Identity &who)
    {
        auto session = velko::makeModel<WorkspaceSession>(
            who, theClient, connectivity, nullptr, std::nullopt, preferences, [this]() { ++sessionEndedCalls; }, bus);
        sessions.append(session);
        return session;
    }
    std::shared_ptr<WorkspaceSession> make() { return make(identity()); }

    // Starts the session and waits until start has finished.
    void start(const std::shared_ptr<WorkspaceSession> &session,
               std::optional<ConversationSelection> selecting = std::nullopt)
    {
        auto outcome = drive<AppError>(session->start(selecting));
        ASSERT_TRUE(outcome.value) << "start ended";
    }

    std::shared_ptr<velko::ConversationFollowUpQueue> queueOf(const QString &conversationId) const
    {
        return velko::ConversationFollowUpQueues::shared().queue(std::nullopt, workspaceId, conversationId, theClient);
    }

    qsizetype listRequests() const
    {
        qsizetype count = 0;
        for (const auto &request : server.requestsTo("GET", "/api/v1/sessions")) {
            if (!request.queryItem(QStringLiteral("pinned")) && !request.queryItem(QStringLiteral("archived")))
                ++count;
        }
        return count;
    }

    QString workspaceId;
    QStringList listItemsText;
    QList<QByteArray> listItems;
    bool listFails = false;
    int sessionEndedCalls = 0;
    vrax::VRAXClient theClient = makeClient();
    std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    std::shared_ptr<velko::Preferences> preferences =
        std::make_shared<velko::Preferences>(std::make_unique<velko::test::PreferencesStorageDouble>());
    std::shared_ptr<velko::NotificationBus> bus = std::make_shared<velko::NotificationBus>();
    QList<std::shared_ptr<WorkspaceSession>> sessions;
};

} // namespace sessiontest
