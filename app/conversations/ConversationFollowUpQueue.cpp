#include "app/conversations/ConversationFollowUpQueue.h"

#include "app/conversations/FollowUpQueueFile.h"
#include "app/conversations/FollowUpStorage.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>

namespace velko {

using FollowUpState = QueuedFollowUp::State;

bool followUpAllowsRetry(const AppError &error)
{
    const auto recovery = error.recovery.kind();
    return recovery == ErrorRecovery::Kind::retryAfter || recovery == ErrorRecovery::Kind::retry
           || error.kind == AppError::Kind::mfaRequired;
}

// --- Making -------------------------------------------------------------------

ConversationFollowUpQueue::ConversationFollowUpQueue(Made, std::optional<QString> storagePath, StorageProbe probe,
                                                     FollowUpStorage *storage)
    : m_storageURL(std::move(storagePath)), m_storageProbe(probe ? std::move(probe) : StorageProbe([]() {})),
      m_storage(storage ? storage : &FollowUpStorage::shared())
{
}

ConversationFollowUpQueue::~ConversationFollowUpQueue() = default;

std::shared_ptr<ConversationFollowUpQueue> ConversationFollowUpQueue::create(std::optional<QString> storagePath,
                                                                             StorageProbe storageProbe,
                                                                             FollowUpStorage *storage)
{
    auto queue = makeModel<ConversationFollowUpQueue>(Made{}, std::move(storagePath), std::move(storageProbe), storage);
    queue->startLoadingStorage();
    return queue;
}

std::shared_ptr<ConversationFollowUpQueue>
ConversationFollowUpQueue::inheriting(std::shared_ptr<ConversationFollowUpQueue> released)
{
    auto queue = makeModel<ConversationFollowUpQueue>(Made{}, released->m_storageURL, released->m_storageProbe,
                                                      released->m_storage);
    queue->m_isLoadingStorage.set(true);
    const QUuid taskID = QUuid::createUuid();
    queue->addStorageTask(taskID, spawnWeak(queue.get(), &inheritTask, std::move(released), taskID));
    return queue;
}

vrax::Task<> ConversationFollowUpQueue::inheritTask(Self self, std::shared_ptr<ConversationFollowUpQueue> &released,
                                                    QUuid &taskID)
{
    // The file is not read again: the released queue's last write is what it holds.
    co_await released->waitForStorage();
    auto queue = self.lock();
    if (!queue)
        co_return;
    ChangeBatch batch(queue.get());
    queue->removeStorageTask(taskID);
    queue->m_isLoadingStorage.set(false);
    if (!queue->m_isPurged) {
        queue->m_messages.set(released->m_messages.get());
        queue->m_hasUnreadStoredQueue = released->m_hasUnreadStoredQueue;
        queue->m_persistenceError.set(released->m_persistenceError.get());
        queue->m_storageRevision = released->m_storageRevision;
        queue->m_savedStorageRevision = released->m_savedStorageRevision;
    }
    queue->notifyObservers();
}

// --- Derived state --------------------------------------------------------------

bool ConversationFollowUpQueue::isStorageBusy() const
{
    return m_isLoadingStorage || m_pendingStorageWrites >= 1 || m_isRecoveringStorage || m_isTakingForRecovery;
}

bool ConversationFollowUpQueue::canRecoverStorage() const
{
    return m_hasUnreadStoredQueue && !m_isSuspendedForRecovery && !isStorageBusy() && !m_dispatch;
}

bool ConversationFollowUpQueue::hasUnsavedMessages() const
{
    return isPersistent() && !m_isPurged && m_storageRevision != m_savedStorageRevision && !m_messages->isEmpty();
}

AppError ConversationFollowUpQueue::busyError() const
{
    return AppError(AppError::Kind::conflict, ErrorRecovery::retry());
}

AppError ConversationFollowUpQueue::retiredError() const
{
    return AppError(AppError::Kind::notFound, ErrorRecovery::none());
}

qsizetype ConversationFollowUpQueue::indexOf(const QUuid &id) const
{
    const auto &list = m_messages.get();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}

// --- Changing the list ------------------------------------------------------------

void ConversationFollowUpQueue::applyMessages(QList<QueuedFollowUp> messages, bool notify)
{
    if (m_isLoadingStorage || m_isTakingForRecovery)
        throw busyError();
    m_messages.set(std::move(messages));
    save(m_messages);
    if (notify)
        notifyObservers();
}

void ConversationFollowUpQueue::enqueue(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                                        const std::optional<QString> &agentID)
{
    if (m_isLoadingStorage || m_isWaitingForQuit)
        throw busyError();
    if (m_isSuspendedForRecovery)
        throw retiredError();
    if (m_persistenceError.get())
        throw AppError(*m_persistenceError.get());
    QueuedFollowUp record = QueuedFollowUp::make(text, attachments, agentID, vrax::Clock::current().wallNow());
    QList<QueuedFollowUp> list = m_messages;
    list.append(std::move(record));
    ChangeBatch batch(this);
    applyMessages(std::move(list), true);
}

std::optional<ConversationFollowUpQueue::Claim> ConversationFollowUpQueue::claimNext(const QUuid &owner)
{
    if (m_isWaitingForQuit || m_isSuspendedForRecovery || isStorageBusy() || m_persistenceError.get() || m_dispatch
        || m_messages->isEmpty() || !m_messages->first().state.is<FollowUpState::Queued>())
        return std::nullopt;
    ChangeBatch batch(this);
    QList<QueuedFollowUp> list = m_messages;
    if (!list.first().encodedMessageBody) {
        list.first().state = FollowUpState::failed(QueuedFollowUp::bodyMissingError());
        applyMessages(std::move(list), true);
        return std::nullopt;
    }
    Claim claim{QUuid::createUuid(), list.first()};
    list.first().state = FollowUpState::sending();
    applyMessages(std::move(list), false);
    m_dispatch = Dispatch{owner, claim.token, claim.message.id};
    notifyObservers();
    return claim;
}

bool ConversationFollowUpQueue::isCurrent(const Claim &claim, const QUuid &owner) const
{
    return m_dispatch && m_dispatch->owner == owner && m_dispatch->token == claim.token
           && m_dispatch->messageID == claim.message.id;
}

void ConversationFollowUpQueue::completeClaim(const Claim &claim, const QUuid &owner)
{
    if (!isCurrent(claim, owner))
        return;
    ChangeBatch batch(this);
    m_dispatch.reset();
    QList<QueuedFollowUp> list = m_messages;
    list.removeIf([&claim](const QueuedFollowUp &m) { return m.id == claim.message.id; });
    m_messages.set(std::move(list));
    save(m_messages);
    m_persistenceError.set(std::nullopt);
    notifyObservers();
}

void ConversationFollowUpQueue::setMessage(qsizetype index, QueuedFollowUp::State state)
{
    if (index < 0)
        return;
    m_messages.modify([index, &state](QList<QueuedFollowUp> &list) { list[index].state = std::move(state); });
}

void ConversationFollowUpQueue::failClaim(const Claim &claim, const QUuid &owner, const AppError &error)
{
    if (!isCurrent(claim, owner))
        return;
    ChangeBatch batch(this);
    m_dispatch.reset();
    setMessage(indexOf(claim.message.id), FollowUpState::failed(error));
    save(m_messages);
    m_persistenceError.set(std::nullopt);
    notifyObservers();
}

void ConversationFollowUpQueue::interruptClaim(const QUuid &owner)
{
    if (!m_dispatch || m_dispatch->owner != owner)
        return;
    ChangeBatch batch(this);
    const QUuid messageID = m_dispatch->messageID;
    m_dispatch.reset();
    setMessage(indexOf(messageID), FollowUpState::needsReview());
    save(m_messages);
    m_persistenceError.set(std::nullopt);
    notifyObservers();
}

void ConversationFollowUpQueue::retry(const QUuid &messageID)
{
    if (m_isSuspendedForRecovery || m_persistenceError.get())
        return;
    const qsizetype index = indexOf(messageID);
    if (index < 0)
        return;
    QList<QueuedFollowUp> list = m_messages;
    QueuedFollowUp &message = list[index];
    if (message.state.is<FollowUpState::Sending>() || !message.encodedMessageBody)
        return;
    bool freshKey = false;
    if (const auto *failed = message.state.getIf<FollowUpState::Failed>()) {
        if (!followUpAllowsRetry(failed->error))
            return;
        freshKey = failed->error.needsFreshIdempotencyKey();
    }
    message.state = FollowUpState::queued();
    if (freshKey)
        message.requestKey = vrax::newUUIDString();
    ChangeBatch batch(this);
    applyMessages(std::move(list), true);
}

std::optional<ConversationFollowUpQueue::Removal> ConversationFollowUpQueue::remove(const QUuid &messageID)
{
    if (m_isSuspendedForRecovery)
        return std::nullopt;
    const qsizetype index = indexOf(messageID);
    if (index < 0 || m_messages->at(index).state.is<FollowUpState::Sending>())
        return std::nullopt;
    QList<QueuedFollowUp> list = m_messages;
    Removal removal;
    removal.queueID = m_queueID;
    removal.message = list[index];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i < index)
            removal.before.append(list[i].id);
        else if (i > index)
            removal.after.append(list[i].id);
    }
    list.removeAt(index);
    ChangeBatch batch(this);
    applyMessages(std::move(list), true);
    return removal;
}

bool ConversationFollowUpQueue::restore(const Removal &removal)
{
    if (removal.queueID != m_queueID || m_isSuspendedForRecovery || m_hasUnreadStoredQueue
        || indexOf(removal.message.id) >= 0)
        return false;
    QList<QueuedFollowUp> list = m_messages;
    qsizetype position = -1;
    for (const QUuid &id : removal.after) {
        if (const qsizetype at = indexOf(id); at >= 0) {
            position = at;
            break;
        }
    }
    if (position < 0) {
        for (auto it = removal.before.crbegin(); it != removal.before.crend(); ++it) {
            if (const qsizetype at = indexOf(*it); at >= 0) {
                position = at + 1;
                break;
            }
        }
    }
    if (position < 0) {
        const auto later = std::find_if(list.cbegin(), list.cend(), [&removal](const QueuedFollowUp &m) {
            return m.createdAt > removal.message.createdAt;
        });
        position = later - list.cbegin();
    }
    list.insert(position, removal.message);
    ChangeBatch batch(this);
    applyMessages(std::move(list), true);
    return true;
}

// --- Storage --------------------------------------------------------------------------

void ConversationFollowUpQueue::addStorageTask(const QUuid &id, vrax::TaskHandle<> task)
{
    // A task that already ended (its result was there at once) has removed itself.
    if (!task.isDone())
        m_storageTasks.emplace(id, std::move(task));
}

void ConversationFollowUpQueue::removeStorageTask(const QUuid &id)
{
    auto it = m_storageTasks.find(id);
    if (it != m_storageTasks.end()) {
        // The handle belongs to the task running now: let it go once this step is over.
        vrax::TaskHandle<> running = std::move(it->second);
        m_storageTasks.erase(it);
        if (m_storageTasks.empty())
            wakeWaiters();
        (void)running;
        return;
    }
    if (m_storageTasks.empty())
        wakeWaiters();
}

vrax::Pending<void> ConversationFollowUpQueue::nextWake()
{
    auto made = vrax::makePromise<void>();
    m_waiters.push_back(std::move(made.first));
    return std::move(made.second);
}

void ConversationFollowUpQueue::wakeWaiters()
{
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto &waiter : waiters)
        waiter.fulfil();
}

void ConversationFollowUpQueue::save(const QList<QueuedFollowUp> &messages)
{
    if (!m_storageURL)
        return;
    FollowUpQueueFile::Envelope envelope = FollowUpQueueFile::envelope(messages); // the snapshot
    const qint64 revision = ++m_storageRevision;
    const QUuid taskID = QUuid::createUuid();
    m_pendingStorageWrites.set(m_pendingStorageWrites + 1);
    auto made = vrax::makePromise<void>();
    addStorageTask(taskID, spawnWeak(this, &writeTask, std::move(made.second), revision, taskID));
    const QString path = *m_storageURL;
    const StorageProbe probe = m_storageProbe;
    m_storage->perform<void>(
        [envelope, path, probe]() {
            probe();
            FollowUpQueueFile::writeStorageFile(envelope, path);
        },
        std::move(made.first));
}

vrax::Task<> ConversationFollowUpQueue::writeTask(Self self, vrax::Pending<void> &result, qint64 &revision,
                                                  QUuid &taskID)
{
    std::optional<AppError> error;
    try {
        co_await std::move(result);
    } catch (const vrax::CancellationError &) {
        co_return; // the queue is going away
    } catch (...) {
        error = AppError::fromCurrentException();
    }
    auto queue = self.lock();
    if (!queue)
        co_return;
    ChangeBatch batch(queue.get());
    queue->m_pendingStorageWrites.set(queue->m_pendingStorageWrites - 1);
    queue->removeStorageTask(taskID);
    // Only the newest write decides: an older failure is forgotten once a
    // newer write succeeds, and an older success never hides a newer failure.
    if (queue->m_storageRevision == revision && !queue->m_isPurged) {
        if (error) {
            queue->m_persistenceError.set(error);
        } else {
            queue->m_savedStorageRevision = revision;
            queue->m_persistenceError.set(std::nullopt);
        }
    }
    queue->notifyObservers();
}

void ConversationFollowUpQueue::startLoadingStorage()
{
    if (!m_storageURL || m_isLoadingStorage)
        return;
    m_isLoadingStorage.set(true);
    const QUuid taskID = QUuid::createUuid();
    auto made = vrax::makePromise<QList<QueuedFollowUp>>();
    addStorageTask(taskID, spawnWeak(this, &loadTask, std::move(made.second), taskID));
    const QString path = *m_storageURL;
    const StorageProbe probe = m_storageProbe;
    m_storage->perform<QList<QueuedFollowUp>>(
        [path, probe]() {
            probe();
            if (!QFileInfo::exists(path))
                return QList<QueuedFollowUp>();
            return FollowUpQueueFile::readStorageFile(path);
        },
        std::move(made.first));
}

vrax::Task<> ConversationFollowUpQueue::loadTask(Self self, vrax::Pending<QList<QueuedFollowUp>> &result, QUuid &taskID)
{
    std::optional<QList<QueuedFollowUp>> loaded;
    std::optional<AppError> error;
    try {
        loaded = co_await std::move(result);
    } catch (const vrax::CancellationError &) {
        co_return;
    } catch (...) {
        error = AppError::fromCurrentException();
    }
    auto queue = self.lock();
    if (!queue)
        co_return;
    ChangeBatch batch(queue.get());
    queue->removeStorageTask(taskID);
    queue->m_isLoadingStorage.set(false);
    if (queue->m_isPurged)
        co_return;
    if (error) {
        queue->m_hasUnreadStoredQueue = true;
        queue->m_persistenceError.set(error);
    } else {
        queue->m_messages.set(std::move(*loaded));
        queue->m_hasUnreadStoredQueue = false;
        queue->m_persistenceError.set(std::nullopt);
    }
    queue->notifyObservers();
}

void ConversationFollowUpQueue::retryPersistence()
{
    if (isStorageBusy())
        return;
    if (m_hasUnreadStoredQueue) {
        startLoadingStorage();
        return;
    }
    ChangeBatch batch(this);
    save(m_messages);
    m_persistenceError.set(std::nullopt);
    notifyObservers();
}

vrax::Task<> ConversationFollowUpQueue::waitForStorage()
{
    return waitBody(Self(weak_from_this()), true);
}

vrax::Task<> ConversationFollowUpQueue::waitBody(Self self, bool includeTake)
{
    for (;;) {
        auto queue = self.lock();
        if (!queue)
            co_return;
        if (queue->m_storageTasks.empty() && !(includeTake && queue->m_isTakingForRecovery))
            co_return;
        vrax::Pending<void> wake = queue->nextWake();
        queue.reset();
        try {
            co_await std::move(wake);
        } catch (const vrax::BrokenPromise &) {
            co_return; // the queue went away
        }
    }
}

vrax::Task<> ConversationFollowUpQueue::recoverStorage(QUuid errorID)
{
    return recoverBody(Self(weak_from_this()), errorID);
}

void ConversationFollowUpQueue::endStorageRecovery()
{
    m_isRecoveringStorage.set(false);
    notifyObservers();
}

vrax::Task<> ConversationFollowUpQueue::recoverBody(Self self, QUuid errorID)
{
    auto queue = self.lock();
    if (!queue || !queue->canRecoverStorage() || !queue->m_persistenceError.get()
        || queue->m_persistenceError.get()->id != errorID || !queue->m_storageURL)
        co_return;
    queue->m_isRecoveringStorage.set(true);
    const QString path = *queue->m_storageURL;
    const StorageProbe probe = queue->m_storageProbe;
    auto job = [path, probe]() {
        probe();
        return FollowUpQueueFile::backUpStorageFile(path);
    };
    vrax::Pending<QString> pending = queue->m_storage->perform<QString>(job);
    queue.reset();

    std::optional<QString> backup;
    std::optional<AppError> error;
    bool cancelled = false;
    try {
        backup = co_await std::move(pending);
    } catch (const vrax::CancellationError &) {
        cancelled = true;
    } catch (...) {
        error = AppError::fromCurrentException();
    }
    queue = self.lock();
    if (!queue)
        co_return;
    if (cancelled) {
        queue->endStorageRecovery();
        throw vrax::CancellationError();
    }
    const bool unchanged = !queue->m_isSuspendedForRecovery && queue->m_hasUnreadStoredQueue
                           && queue->m_persistenceError.get() && queue->m_persistenceError.get()->id == errorID;
    if (error) {
        if (unchanged) {
            queue->m_persistenceError.set(error);
            queue->endStorageRecovery();
            throw AppError(*error);
        }
        queue->endStorageRecovery();
        co_return;
    }
    ChangeBatch batch(queue.get());
    queue->m_recoveredStorageBackup.set(backup);
    if (unchanged) {
        queue->m_messages.set(QList<QueuedFollowUp>());
        queue->m_hasUnreadStoredQueue = false;
        queue->m_persistenceError.set(std::nullopt);
    }
    queue->endStorageRecovery();
}

// --- Observers ----------------------------------------------------------------------------

QUuid ConversationFollowUpQueue::addObserver(Observer observer)
{
    const QUuid id = QUuid::createUuid();
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void ConversationFollowUpQueue::removeObserver(const QUuid &id)
{
    std::erase_if(m_observers, [&id](const auto &entry) { return entry.first == id; });
}

void ConversationFollowUpQueue::notifyObservers()
{
    // An observer may let go of the queue: keep it until the pass is over.
    const auto keep = weak_from_this().lock();
    std::vector<Observer> pass;
    pass.reserve(m_observers.size());
    for (const auto &entry : m_observers)
        pass.push_back(entry.second);
    for (const auto &observer : pass)
        if (observer)
            observer();
}

// --- Retiring and quitting ----------------------------------------------------------------

QList<QueuedFollowUp> ConversationFollowUpQueue::suspendForRecovery()
{
    ChangeBatch batch(this);
    m_isSuspendedForRecovery.set(true);
    m_dispatch.reset();
    m_messages.modify([](QList<QueuedFollowUp> &list) {
        for (auto &m : list)
            if (m.state.is<FollowUpState::Sending>())
                m.state = FollowUpState::needsReview();
    });
    if (!m_hasUnreadStoredQueue && !m_isLoadingStorage) {
        save(m_messages);
        m_persistenceError.set(std::nullopt);
    }
    notifyObservers();
    return m_messages;
}

void ConversationFollowUpQueue::purge()
{
    ChangeBatch batch(this);
    m_isPurged = true;
    ++m_storageRevision; // no write still on its way counts any more
    m_dispatch.reset();
    m_isSuspendedForRecovery.set(true);
    m_messages.set(QList<QueuedFollowUp>());
    m_persistenceError.set(std::nullopt);
    if (m_storageURL) {
        // Behind every job handed in before it: an earlier write cannot bring the file back.
        const QString path = *m_storageURL;
        m_storage->submit([path]() { FollowUpQueueFile::removeStorageFile(path); });
    }
    notifyObservers();
}

void ConversationFollowUpQueue::prepareForQuit()
{
    ChangeBatch batch(this);
    m_isWaitingForQuit = true;
    m_dispatch.reset();
    bool hadSending = false;
    m_messages.modify([&hadSending](QList<QueuedFollowUp> &list) {
        for (auto &m : list) {
            if (m.state.is<FollowUpState::Sending>()) {
                m.state = FollowUpState::needsReview();
                hadSending = true;
            }
        }
    });
    if (!m_hasUnreadStoredQueue && !m_isLoadingStorage && isPersistent() && !m_isPurged
        && (hadSending || m_storageRevision != m_savedStorageRevision)) {
        save(m_messages);
        m_persistenceError.set(std::nullopt);
    }
}

void ConversationFollowUpQueue::resumeAfterCancelledQuit()
{
    m_isWaitingForQuit = false;
    notifyObservers();
}

// --- Taking messages for recovery -----------------------------------------------------------

void ConversationFollowUpQueue::endTakingForRecovery()
{
    m_isTakingForRecovery.set(false);
    wakeWaiters();
    notifyObservers();
}

vrax::Task<std::optional<QList<QueuedFollowUp>>>
ConversationFollowUpQueue::takeForRecovery(QList<QUuid> ids, std::function<bool(const QList<QueuedFollowUp> &)> accept)
{
    return takeBody(Self(weak_from_this()), std::move(ids), std::move(accept));
}

vrax::Task<bool> ConversationFollowUpQueue::waitBeforeTake(Self self)
{
    bool cancelled = false;
    try {
        co_await waitBody(self, false);
    } catch (const vrax::CancellationError &) {
        cancelled = true;
    }
    co_return cancelled;
}

vrax::Task<std::optional<bool>> ConversationFollowUpQueue::saveForTake(Self self, QList<QueuedFollowUp> messages,
                                                                       qint64 *revision)
{
    {
        auto queue = self.lock();
        if (!queue)
            co_return std::nullopt;
        queue->save(messages);
        if (revision)
            *revision = queue->m_storageRevision;
    }
    bool cancelled = co_await waitBeforeTake(self);
    auto queue = self.lock();
    if (!queue)
        co_return std::nullopt;
    if (queue->m_persistenceError.get()) {
        const AppError error = *queue->m_persistenceError.get();
        queue->endTakingForRecovery();
        throw AppError(error);
    }
    co_return cancelled;
}

vrax::Task<std::optional<QList<QueuedFollowUp>>>
ConversationFollowUpQueue::takeBody(Self self, QList<QUuid> ids,
                                    std::function<bool(const QList<QueuedFollowUp> &)> accept)
{
    {
        auto queue = self.lock();
        if (!queue || queue->m_isTakingForRecovery || queue->m_isWaitingForQuit)
            co_return std::nullopt;
        queue->m_isTakingForRecovery.set(true);
    }
    // From here every way out ends the take.
    bool cancelled = co_await waitBeforeTake(self);
    auto queue = self.lock();
    if (!queue)
        co_return std::nullopt;
    const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
    if (cancelled || !queue->m_isSuspendedForRecovery || queue->m_hasUnreadStoredQueue || queue->m_isPurged
        || queue->m_dispatch || ids.isEmpty() || wanted.size() != ids.size()) {
        queue->endTakingForRecovery();
        co_return std::nullopt;
    }
    if (queue->m_persistenceError.get()) {
        // Write the whole list again first: a take starts from a file that holds it.
        const QList<QueuedFollowUp> whole = queue->m_messages;
        queue.reset();
        const auto written = co_await saveForTake(self, whole, nullptr);
        if (!written)
            co_return std::nullopt;
        cancelled = *written;
        queue = self.lock();
        if (cancelled || queue->m_isPurged || queue->m_isWaitingForQuit) {
            queue->endTakingForRecovery();
            co_return std::nullopt;
        }
    }
    QList<QueuedFollowUp> taken;
    QList<QueuedFollowUp> remaining;
    for (const auto &m : queue->m_messages.get())
        (wanted.contains(m.id) ? taken : remaining).append(m);
    const bool anySending = std::any_of(taken.cbegin(), taken.cend(),
                                        [](const QueuedFollowUp &m) { return m.state.is<FollowUpState::Sending>(); });
    if (taken.size() != ids.size() || anySending) {
        queue->endTakingForRecovery();
        co_return std::nullopt;
    }
    // The file first: from now on it holds only what stays.
    qint64 revision = 0;
    queue.reset();
    const auto written = co_await saveForTake(self, remaining, &revision);
    if (!written)
        co_return std::nullopt;
    cancelled = cancelled || *written;
    queue = self.lock();
    if (!queue->m_isPurged && !queue->m_isWaitingForQuit && queue->m_storageRevision == revision && !cancelled) {
        if (accept && accept(taken)) {
            queue->m_messages.set(remaining);
            queue->endTakingForRecovery();
            co_return taken;
        }
    }
    if (queue->m_isPurged || queue->m_storageRevision != revision) {
        queue->endTakingForRecovery();
        co_return std::nullopt;
    }
    // Declined, cancelled or overtaken by the quit: the file holds everything again.
    queue->save(queue->m_messages);
    if (cancelled) {
        queue->endTakingForRecovery();
        co_return std::nullopt;
    }
    queue.reset();
    co_await waitBody(self, false);
    queue = self.lock();
    if (!queue)
        co_return std::nullopt;
    queue->endTakingForRecovery();
    if (queue->m_persistenceError.get())
        throw AppError(*queue->m_persistenceError.get());
    co_return std::nullopt;
}

} // namespace velko
