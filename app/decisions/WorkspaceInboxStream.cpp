// WorkspaceInbox: the notification stream and its restarts, polling where
// there is no stream, and marking resolved notifications read.

#include "app/decisions/WorkspaceInbox.h"
#include "app/decisions/WorkspaceInboxSupport.h"

#include "app/decisions/WorkspaceFeed.h"
#include "app/platform/Log.h"
#include "sdk/core/EventStream.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/endpoints/NotificationsAPI.h"
#include "sdk/schema/types/ListNotificationsResponse.h"

namespace velko {

void WorkspaceInbox::setLiveUpdates(LiveUpdates value)
{
    m_liveUpdates.set(value);
}

void WorkspaceInbox::openStream()
{
    if (!m_isRunning)
        return;
    m_restartTask.cancel();
    const QUuid token = QUuid::createUuid();
    m_streamToken = token;
    if (m_liveUpdates.get() == LiveUpdates::live || m_liveUpdates.get() == LiveUpdates::unavailable)
        setLiveUpdates(LiveUpdates::reconnecting);
    const vrax::NotificationsAPI api{m_client};
    vrax::EventStream stream =
        api.streamNotifications(std::nullopt, std::nullopt, WorkspaceFeed::workspaceStreamOptions());
    m_hasStream = true;
    // An earlier reader stops by itself: its token is no longer current.
    m_decisionTasks.push_back(std::move(m_streamTask));
    m_streamTask = spawnWeak(this, &WorkspaceInbox::readStream, std::move(stream), token);
}

vrax::Task<> WorkspaceInbox::readStream(WeakModel<WorkspaceInbox> self, vrax::EventStream stream, QUuid token)
{
    vrax::AsyncStream<vrax::ServerEvent> events = stream.makeAsyncIterator();
    std::optional<AppError> failure;
    try {
        for (;;) {
            std::optional<vrax::ServerEvent> event = co_await events.next();
            if (!event)
                break;
            auto inbox = self.lock();
            if (!inbox || !inbox->m_isRunning || inbox->m_streamToken != token)
                co_return;
            inbox->handle(*event);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto inbox = self.lock();
    if (!inbox || inbox->m_streamToken != token)
        co_return;
    inbox->streamEnded(failure);
}

void WorkspaceInbox::streamEnded(const std::optional<AppError> &failure)
{
    m_hasStream = false;
    qCInfo(Log::streams()).noquote() << "Notification stream ended:"
                                     << (failure ? AppError::kindName(failure->kind) : QStringLiteral("nil"));
    if (failure && failure->kind == AppError::Kind::sessionEnded) {
        if (onSessionEnded)
            onSessionEnded();
        return;
    }
    if (failure && failure->kind == AppError::Kind::noPermission) {
        setLiveUpdates(LiveUpdates::unavailable);
        return;
    }
    if (failure && failure->kind == AppError::Kind::cancelled)
        return;
    setLiveUpdates(LiveUpdates::reconnecting);
    m_restartTask = spawnWeak(this, &WorkspaceInbox::restartStreamLater);
}

vrax::Task<> WorkspaceInbox::restartStreamLater(WeakModel<WorkspaceInbox> self)
{
    co_await vrax::sleep(std::chrono::seconds(streamRestartSeconds), vrax::ClockKind::continuous);
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    // The stream task that scheduled this has ended; opening a new one here
    // must not destroy this very task's handle.
    inbox->m_decisionTasks.push_back(std::move(inbox->m_restartTask));
    inbox->openStream();
}

void WorkspaceInbox::handle(const vrax::ServerEvent &event)
{
    if (event.event == QLatin1String("ready")) {
        setLiveUpdates(LiveUpdates::live);
        refresh();
        if (onWorkspaceEvent)
            onWorkspaceEvent(QStringLiteral("stream.ready"));
        return;
    }
    std::optional<vrax::JSONObject> object;
    try {
        object = event.decodeJSON().objectValue();
    } catch (...) {
        return;
    }
    const auto type = inboxString(object, "type");
    if (!type)
        return;
    if (onWorkspaceEvent)
        onWorkspaceEvent(*type);
    const auto dataValue = object->value(QStringLiteral("data"));
    const std::optional<vrax::JSONObject> data = dataValue ? dataValue->objectValue() : std::nullopt;
    const auto sourceValue = object->value(QStringLiteral("source"));
    const std::optional<vrax::JSONObject> source = sourceValue ? sourceValue->objectValue() : std::nullopt;
    std::optional<QString> run = inboxString(data, "run_id");
    if (!run && inboxString(source, "kind") == QStringLiteral("run"))
        run = inboxString(source, "id");
    const auto taskOf = [&]() -> std::optional<QString> {
        if (inboxString(source, "kind") == QStringLiteral("task")) {
            if (const auto id = inboxString(source, "id"))
                return id;
        }
        return inboxString(data, "task_id");
    };

    if (decisionEventTypes().contains(*type)) {
        if (run && m_known && m_known->contains(*run) && m_learnedAt.contains(*run)) {
            const auto age = vrax::Clock::current().continuousNow() - m_learnedAt.value(*run);
            if (age > std::chrono::seconds(reannounceAfterSeconds))
                m_reannounce.insert(*run);
        }
        refresh();
    } else if (*type == QLatin1String("task.confirmation_required")) {
        if (const auto task = taskOf(); task && onTaskConfirmation)
            onTaskConfirmation(TaskConfirmation{*task, inboxString(data, "session_id")});
    } else if (*type == QLatin1String("task.completed")) {
        if (const auto task = taskOf(); task && onTaskCompleted)
            onTaskCompleted(*task);
    } else if (run && ((m_known && m_known->contains(*run)) || finishedRunEventTypes().contains(*type))) {
        refresh();
    }
}

void WorkspaceInbox::startPolling()
{
    m_pollTask = spawnWeak(this, &WorkspaceInbox::pollLoop);
}

vrax::Task<> WorkspaceInbox::pollLoop(WeakModel<WorkspaceInbox> self)
{
    for (;;) {
        co_await vrax::sleep(std::chrono::seconds(pollSeconds), vrax::ClockKind::continuous);
        auto inbox = self.lock();
        if (!inbox || !inbox->m_isRunning)
            co_return;
        inbox->refresh();
    }
}

vrax::Task<> WorkspaceInbox::markResolvedNotificationsRead(QSet<QString> runIds, vrax::VRAXClient client)
{
    const vrax::NotificationsAPI api{client};
    std::optional<vrax::ListNotificationsResponse> list;
    try {
        auto listing = api.listNotifications(readMarkLimit, true);
        list = co_await std::move(listing);
    } catch (...) {
        co_return;
    }
    for (const auto &notification : list->notifications) {
        if (!decisionEventTypes().contains(notification.type))
            continue;
        const auto run = notification.data ? notification.data->value(QStringLiteral("run_id")) : std::nullopt;
        if (!run || !run->stringValue() || !runIds.contains(*run->stringValue()))
            continue;
        try {
            auto marking = api.markRead(notification.id);
            co_await std::move(marking);
        } catch (...) {
            const AppError error = AppError::fromCurrentException();
            if (error.kind == AppError::Kind::cancelled)
                co_return;
            qCInfo(Log::notifications()).noquote()
                << "Marking notification" << Log::escaped(notification.id) << "read failed:" << error.title();
        }
    }
}

} // namespace velko
