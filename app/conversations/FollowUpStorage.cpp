#include "app/conversations/FollowUpStorage.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

namespace velko {

FollowUpStorage &FollowUpStorage::shared()
{
    // Never destroyed: jobs still queued at exit must not be cut short by a
    // static destructor racing the last writes.
    static auto *storage = new FollowUpStorage();
    return *storage;
}

FollowUpStorage::FollowUpStorage(const QString &name) : m_queue(name) {}

void FollowUpStorage::post(std::function<void()> job)
{
    if (QObject *context = m_queue.context())
        QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
    // A stopped worker drops the job; its promise breaks and the waiter hears of it.
}

void FollowUpStorage::submit(std::function<void()> job)
{
    post([job = std::move(job)]() {
        try {
            job();
        } catch (...) {
        }
    });
}

vrax::Task<> FollowUpStorage::drain()
{
    auto pending = perform<void>([]() {});
    co_await std::move(pending);
}

} // namespace velko
