#pragma once

// WorkspaceFeed: follows the platform's activity feed of one workspace and
// keeps the conversations in which an agent's run has started and not yet
// ended. Every run start or end it takes in is also posted inside the process
// as "ai.velko.mac.workspaceRunEvent".
//
// Owned by the workspace inbox; main thread only. A stream that ends is
// opened again 15 seconds later (continuous clock) with the set emptied,
// unless the platform refused it or the sign-in ended.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace vrax {
class EventStream;
struct ServerEvent;
} // namespace vrax

namespace velko {

class NotificationBus;

class WorkspaceFeed : public Model
{
    Q_OBJECT

public:
    static constexpr int restartDelaySeconds = 15;
    // The run event types the feed asks for and takes in.
    static const QStringList &runEventTypes();
    // The options of the workspace's long-lived streams (this feed and the
    // inbox's notification stream): up to 5 reconnects 2 to 8 seconds apart,
    // a connection silent for 2 minutes counts as lost.
    static vrax::RequestOptions workspaceStreamOptions();

    // Made with makeModel<WorkspaceFeed>(client, bus); `bus` may be null.
    WorkspaceFeed(vrax::VRAXClient client, std::shared_ptr<NotificationBus> bus);
    ~WorkspaceFeed() override;

    const QSet<QString> &workingSessions() const { return m_workingSessions; }
    bool isStarted() const { return m_isStarted; }
    bool isStreaming() const { return m_hasStream; }

    // Starts with that agent filter, unless a stream is open.
    void start(std::optional<QString> agentId);
    // Closes the stream, drops a pending restart and empties the set.
    void stop();

private:
    void openStream();
    void apply(const vrax::ServerEvent &event, bool firstOfStream);
    void post(const QString &type, const std::optional<QString> &sessionId);
    static vrax::Task<> runStream(WeakModel<WorkspaceFeed> self, vrax::EventStream stream);
    static vrax::Task<> scheduleRestart(WeakModel<WorkspaceFeed> self);

    Observed<QSet<QString>> m_workingSessions{this};
    vrax::VRAXClient m_client;
    std::shared_ptr<NotificationBus> m_bus;
    vrax::TaskHandle<> m_task;
    vrax::TaskHandle<> m_restartTask;
    std::optional<QString> m_agentId;
    bool m_isStarted = false;
    bool m_hasStream = false; // the reading task runs (its handle is kept once it ended)
    QDateTime m_openedAt;
};

} // namespace velko
