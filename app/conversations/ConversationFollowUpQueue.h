#pragma once

// The follow-up messages of one conversation, in strict first-in, first-out
// order, until they are posted. One queue exists per owner, workspace and
// conversation (ConversationFollowUpQueues hands the same object to every
// conversation model that shows the conversation); a queue with a storage
// path writes its whole list to its file after every change.
//
// Delivery follows the claim protocol, one message at a time:
//
//   auto claim = queue->claimNext(owner);          // the head, now `sending`
//   if (!claim) return;                            // nothing to send now
//   co_await queue->waitForStorage();              // `sending` is on disk ("review")
//   if (queue->persistenceError() || !queue->isCurrent(*claim, owner))
//       { queue->interruptClaim(owner); return; }
//   ... post claim->message.encodedMessageBody under claim->message.requestKey ...
//   queue->completeClaim(*claim, owner);           // or failClaim(..., error)
//
// A message whose delivery was claimed when the process died comes back as
// `needsReview`, never resent on its own. Operations that refuse return their
// empty result and change nothing; those documented to throw throw AppError.
//
// Main thread only. Views redraw on changed(); the conversation models that
// share the queue register observers (addObserver), called synchronously
// after every change once the queue's state is complete.

#include "app/conversations/QueuedFollowUp.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"

#include "sdk/core/async/Promise.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velko {

class FollowUpStorage;

// A failed message the person may send again: the error says to try again
// (now or after a wait), or asks for a second factor first.
bool followUpAllowsRetry(const AppError &error);

class ConversationFollowUpQueue : public Model
{
    Q_OBJECT

public:
    using Claim = FollowUpClaim;
    using Removal = FollowUpRemoval;
    using Observer = std::function<void()>;
    // Runs on the storage worker before every load, write and backup of this queue.
    using StorageProbe = std::function<void()>;

    // The open claim: who took the head, the hand-out's token, which message.
    struct Dispatch
    {
        QUuid owner;
        QUuid token;
        QUuid messageID;
        friend bool operator==(const Dispatch &, const Dispatch &) = default;
    };

    // A queue kept at `storagePath` (it starts loading the file at once), or,
    // without a path, in memory only. `storage` defaults to the process-wide worker.
    static std::shared_ptr<ConversationFollowUpQueue> create(std::optional<QString> storagePath = std::nullopt,
                                                             StorageProbe storageProbe = {},
                                                             FollowUpStorage *storage = nullptr);
    // A queue that takes over the state of a queue of the same key released at
    // sign-out, once that queue's storage work has ended; loading until then.
    static std::shared_ptr<ConversationFollowUpQueue> inheriting(std::shared_ptr<ConversationFollowUpQueue> released);

    ~ConversationFollowUpQueue() override;

    // --- Published state (changed() on a real change) -------------------------
    const QList<QueuedFollowUp> &messages() const { return m_messages; }
    const std::optional<AppError> &persistenceError() const { return m_persistenceError; }
    bool isSuspendedForRecovery() const { return m_isSuspendedForRecovery; }
    bool isRecoveringStorage() const { return m_isRecoveringStorage; }
    bool isLoadingStorage() const { return m_isLoadingStorage; }
    int pendingStorageWrites() const { return m_pendingStorageWrites; }
    bool isTakingForRecovery() const { return m_isTakingForRecovery; }
    // Where the last storage recovery kept the unreadable file; a view may clear it.
    const std::optional<QString> &recoveredStorageBackup() const { return m_recoveredStorageBackup; }
    void setRecoveredStorageBackup(std::optional<QString> path) { m_recoveredStorageBackup.set(std::move(path)); }

    // --- Plain state ------------------------------------------------------------
    bool isPersistent() const { return m_storageURL.has_value(); }
    const std::optional<QString> &storageURL() const { return m_storageURL; }
    const std::optional<Dispatch> &dispatch() const { return m_dispatch; }
    bool hasUnreadStoredQueue() const { return m_hasUnreadStoredQueue; }
    bool isPurged() const { return m_isPurged; }
    qint64 storageRevision() const { return m_storageRevision; }
    qint64 savedStorageRevision() const { return m_savedStorageRevision; }
    bool isWaitingForQuit() const { return m_isWaitingForQuit; }
    QUuid queueID() const { return m_queueID; }
    int storageTaskCount() const { return int(m_storageTasks.size()); }

    bool isStorageBusy() const;
    bool canRecoverStorage() const;
    // Persistent, not purged, the newest change not known to be on disk, and not empty.
    bool hasUnsavedMessages() const;

    // --- Queueing and delivery ------------------------------------------------
    // Appends a new `queued` message. Throws AppError: busy (conflict, retry)
    // while loading or quitting or during a recovery take; retired (notFound,
    // none) once suspended; a copy of persistenceError() while storage fails.
    // Throws vrax::EncodingError when the body cannot be encoded.
    void enqueue(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                 const std::optional<QString> &agentID);
    // Hands out the head when it is `queued` and nothing holds the queue back.
    // A head without a body becomes `failed` (QUEUED_MESSAGE_BODY_MISSING) instead.
    std::optional<Claim> claimNext(const QUuid &owner);
    bool isCurrent(const Claim &claim, const QUuid &owner) const;
    void completeClaim(const Claim &claim, const QUuid &owner);
    void failClaim(const Claim &claim, const QUuid &owner, const AppError &error);
    // Ends whatever claim `owner` holds; its message needs review.
    void interruptClaim(const QUuid &owner);

    // --- The person's changes -------------------------------------------------
    // Puts a `failed` (when its error allows), `queued` or `needsReview`
    // message back to `queued`, with a fresh request key when the error demands
    // one. Throws AppError (busy) when the list cannot change now.
    void retry(const QUuid &messageID);
    std::optional<Removal> remove(const QUuid &messageID);
    // Undoes a removal of this very queue object; false when it cannot.
    bool restore(const Removal &removal);
    // Reads the file again after a failed read, or writes the list again.
    void retryPersistence();
    // Keeps a byte-identical backup of the unreadable file and starts an empty
    // queue, when `errorID` is still the error the person looks at. Throws AppError.
    vrax::Task<> recoverStorage(QUuid errorID);
    // Ends when no load, write or take-over is in flight and no recovery take
    // runs. Never fails; ends at once when the queue goes away.
    vrax::Task<> waitForStorage();

    // --- Observers ------------------------------------------------------------
    QUuid addObserver(Observer observer);
    void removeObserver(const QUuid &id);

    // --- Retiring, quitting, recovery ------------------------------------------
    // Suspends the queue for good: no more hand-outs or new messages; a
    // `sending` message needs review; the list is written. Returns the messages.
    QList<QueuedFollowUp> suspendForRecovery();
    // Retires the queue for good, empties it and deletes its file.
    void purge();
    // Stops hand-outs until resumeAfterCancelledQuit(); `sending` becomes
    // `needsReview`; writes when the file is not current.
    void prepareForQuit();
    void resumeAfterCancelledQuit();
    // Takes the messages `ids` out of a suspended queue for a new draft: the
    // file is changed first, the list only once `accept` took them. None when
    // the take did not happen. Throws AppError (the queue's persistenceError).
    vrax::Task<std::optional<QList<QueuedFollowUp>>>
    takeForRecovery(QList<QUuid> ids, std::function<bool(const QList<QueuedFollowUp> &)> accept);

    // Calls every observer once (those present now).
    void notifyObservers();

private:
    struct Made // only create() and inheriting() make queues
    {
        explicit Made() = default;
    };

public:
    ConversationFollowUpQueue(Made, std::optional<QString> storagePath, StorageProbe probe, FollowUpStorage *storage);

private:
    using Self = WeakModel<ConversationFollowUpQueue>;

    AppError busyError() const;
    AppError retiredError() const;
    // Stores the list, writes it, notifies when asked. Throws the busy error
    // while loading or during a recovery take.
    void applyMessages(QList<QueuedFollowUp> messages, bool notify);
    void setMessage(qsizetype index, QueuedFollowUp::State state);
    qsizetype indexOf(const QUuid &id) const;
    // Submits a write of `messages` (nothing without a storage path).
    void save(const QList<QueuedFollowUp> &messages);
    void startLoadingStorage();
    void addStorageTask(const QUuid &id, vrax::TaskHandle<> task);
    void removeStorageTask(const QUuid &id);
    void wakeWaiters();
    void endStorageRecovery();
    void endTakingForRecovery();
    vrax::Pending<void> nextWake();

    static vrax::Task<> writeTask(Self self, vrax::Pending<void> &result, qint64 &revision, QUuid &taskID);
    static vrax::Task<> loadTask(Self self, vrax::Pending<QList<QueuedFollowUp>> &result, QUuid &taskID);
    static vrax::Task<> inheritTask(Self self, std::shared_ptr<ConversationFollowUpQueue> &released, QUuid &taskID);
    static vrax::Task<> waitBody(Self self, bool includeTake);
    // Writes `messages` for a take and waits for the write: whether the wait
    // was cancelled, none when the queue is gone; AppError (the take ended)
    // when the write failed. `revision`, when given, gets the write's revision.
    // Waits for the storage on behalf of a take; true when the wait was
    // cancelled (reported, not thrown: every way out must end the take).
    static vrax::Task<bool> waitBeforeTake(Self self);
    static vrax::Task<std::optional<bool>> saveForTake(Self self, QList<QueuedFollowUp> messages, qint64 *revision);
    static vrax::Task<> recoverBody(Self self, QUuid errorID);
    static vrax::Task<std::optional<QList<QueuedFollowUp>>>
    takeBody(Self self, QList<QUuid> ids, std::function<bool(const QList<QueuedFollowUp> &)> accept);

    Observed<QList<QueuedFollowUp>> m_messages{this};
    Observed<std::optional<AppError>> m_persistenceError{this};
    Observed<bool> m_isSuspendedForRecovery{this, false};
    Observed<bool> m_isRecoveringStorage{this, false};
    Observed<bool> m_isLoadingStorage{this, false};
    Observed<int> m_pendingStorageWrites{this, 0};
    Observed<bool> m_isTakingForRecovery{this, false};
    Observed<std::optional<QString>> m_recoveredStorageBackup{this};

    std::optional<QString> m_storageURL;
    StorageProbe m_storageProbe;
    FollowUpStorage *m_storage;
    std::optional<Dispatch> m_dispatch;
    std::vector<std::pair<QUuid, Observer>> m_observers;
    bool m_hasUnreadStoredQueue = false;
    bool m_isPurged = false;
    qint64 m_storageRevision = 0;
    qint64 m_savedStorageRevision = 0;
    bool m_isWaitingForQuit = false;
    std::map<QUuid, vrax::TaskHandle<>> m_storageTasks;
    // Callers of the storage waits; all woken whenever the storage work or a
    // recovery take ends, then each looks again.
    std::vector<vrax::Promise<void>> m_waiters;
    const QUuid m_queueID = QUuid::createUuid();
};

} // namespace velko
