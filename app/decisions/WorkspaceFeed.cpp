#include "app/decisions/WorkspaceFeed.h"

#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/text/DateText.h"
#include "app/platform/Log.h"
#include "sdk/core/EventStream.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/endpoints/FeedAPI.h"

#include <chrono>

namespace velko {

const QStringList &WorkspaceFeed::runEventTypes()
{
    static const QStringList types{QStringLiteral("run.started"), QStringLiteral("run.completed"),
                                   QStringLiteral("run.failed"), QStringLiteral("run.cancelled"),
                                   QStringLiteral("run.timeout")};
    return types;
}

vrax::RequestOptions WorkspaceFeed::workspaceStreamOptions()
{
    vrax::RequestOptions options;
    options.stream.reconnect = true;
    options.stream.maxReconnects = 5;
    options.stream.inactivityTimeoutMillis = 120000;
    options.stream.baseRetryMillis = 2000;
    options.stream.maxBackoffMillis = 8000;
    options.stream.stabilityResetMillis = 60000;
    return options;
}

WorkspaceFeed::WorkspaceFeed(vrax::VRAXClient client, std::shared_ptr<NotificationBus> bus)
    : m_client(std::move(client)), m_bus(std::move(bus))
{
}

WorkspaceFeed::~WorkspaceFeed() = default;

void WorkspaceFeed::start(std::optional<QString> agentId)
{
    if (m_hasStream)
        return;
    m_agentId = std::move(agentId);
    m_isStarted = true;
    m_openedAt = vrax::Clock::current().wallNow();
    openStream();
}

void WorkspaceFeed::stop()
{
    m_hasStream = false;
    m_task = {};
    m_restartTask = {};
    m_workingSessions.set(QSet<QString>());
    m_isStarted = false;
}

void WorkspaceFeed::openStream()
{
    if (!m_isStarted)
        return;
    const vrax::FeedAPI api{m_client};
    vrax::EventStream stream = api.streamFeed(1, m_agentId, std::nullopt, std::nullopt,
                                              runEventTypes().join(QLatin1Char(',')), workspaceStreamOptions());
    m_hasStream = true;
    m_task = spawnWeak(this, &WorkspaceFeed::runStream, std::move(stream));
}

vrax::Task<> WorkspaceFeed::runStream(WeakModel<WorkspaceFeed> self, vrax::EventStream stream)
{
    vrax::AsyncStream<vrax::ServerEvent> events = stream.makeAsyncIterator();
    std::optional<AppError> failure;
    bool first = true;
    try {
        for (;;) {
            std::optional<vrax::ServerEvent> event = co_await events.next();
            if (!event)
                break;
            auto feed = self.lock();
            if (!feed)
                co_return;
            feed->apply(*event, first);
            first = false;
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && failure->kind == AppError::Kind::cancelled)
        co_return;
    auto feed = self.lock();
    if (!feed || !feed->m_hasStream)
        co_return;
    feed->m_hasStream = false;
    qCInfo(Log::streams()).noquote() << "Activity feed ended:"
                                     << (failure ? AppError::kindName(failure->kind) : QStringLiteral("nil"));
    if (failure && (failure->kind == AppError::Kind::noPermission || failure->kind == AppError::Kind::sessionEnded))
        co_return;
    feed->m_restartTask = spawnWeak(feed.get(), &WorkspaceFeed::scheduleRestart);
}

vrax::Task<> WorkspaceFeed::scheduleRestart(WeakModel<WorkspaceFeed> self)
{
    co_await vrax::sleep(std::chrono::seconds(restartDelaySeconds), vrax::ClockKind::continuous);
    auto feed = self.lock();
    if (!feed || feed->m_hasStream || !feed->m_isStarted)
        co_return;
    feed->m_workingSessions.set(QSet<QString>());
    feed->post(QStringLiteral("run.completed"), std::nullopt);
    feed->openStream();
}

void WorkspaceFeed::apply(const vrax::ServerEvent &event, bool firstOfStream)
{
    if (!runEventTypes().contains(event.event))
        return;
    std::optional<vrax::JSONObject> object;
    try {
        object = event.decodeJSON().objectValue();
    } catch (...) {
        return;
    }
    if (!object)
        return;
    const auto session = object->value(QStringLiteral("session_id"));
    const std::optional<QString> sessionId = session ? session->stringValue() : std::nullopt;
    if (!sessionId)
        return;
    // The platform opens the feed with the latest past event (the stream asks
    // for one). Only that replay is dropped: it is the first event of a
    // stream, stamped before the feed started. Later events are taken in
    // whatever their stamps say, so a machine whose clock runs ahead of the
    // platform's loses nothing.
    if (firstOfStream) {
        if (const auto stamp = object->value(QStringLiteral("timestamp")); stamp && stamp->stringValue()) {
            const auto at = parseISO8601Date(stamp->stringValue());
            if (at && *at < m_openedAt)
                return;
        }
    }
    if (event.event == QLatin1String("run.started"))
        m_workingSessions.modify([&](QSet<QString> &set) { set.insert(*sessionId); });
    else
        m_workingSessions.modify([&](QSet<QString> &set) { set.remove(*sessionId); });
    post(event.event, sessionId);
}

void WorkspaceFeed::post(const QString &type, const std::optional<QString> &sessionId)
{
    if (m_bus)
        m_bus->postWorkspaceRunEvent(WorkspaceRunEventInfo{type, sessionId});
}

} // namespace velko
