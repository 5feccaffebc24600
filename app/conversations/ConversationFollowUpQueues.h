#pragma once

// The registry of follow-up queues: exactly one live queue per owner,
// workspace and conversation, shared by every conversation model that shows
// the conversation. A person's queues (a principal identifier is known) are
// kept in files under the XDG data folder, "ai.velko.mac/FollowUpQueues",
// named by the SHA-256 of the queue key; other queues live in memory only.
//
// At sign-out releaseAll() suspends every queue; those with a file stay until
// their last write is done, and signing in again as the same person takes
// their messages over. At quit the shell awaits flushForQuit() and, when it
// returns previews, asks the person ("Quit Anyway" terminates, "Cancel" calls
// resumeAfterCancelledQuit()).
//
// Main thread only; nothing here fails. The process uses shared(); tests make
// registries of their own.

#include "app/conversations/ConversationFollowUpQueue.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <memory>
#include <optional>

namespace velko {

class FollowUpStorage;

class ConversationFollowUpQueues
{
public:
    // `storage` defaults to the process-wide follow-up storage worker;
    // `defaultDirectory` to defaultStorageDirectory().
    explicit ConversationFollowUpQueues(FollowUpStorage *storage = nullptr,
                                        std::optional<QString> defaultDirectory = std::nullopt);
    ~ConversationFollowUpQueues();
    ConversationFollowUpQueues(const ConversationFollowUpQueues &) = delete;
    ConversationFollowUpQueues &operator=(const ConversationFollowUpQueues &) = delete;

    // The registry of the process, made on first use and never destroyed.
    static ConversationFollowUpQueues &shared();

    // The shared queue of the key, made on first request. With a principal,
    // any client gets the same queue; without one, only the very client that
    // asked first (a destroyed client's queue is purged and replaced).
    std::shared_ptr<ConversationFollowUpQueue> queue(const std::optional<QString> &principal,
                                                     const QString &workspaceId, const QString &sessionId,
                                                     const vrax::VRAXClient &client,
                                                     const std::optional<QString> &storageDirectory = std::nullopt);
    // The live queue of the key, or none; never makes one.
    std::shared_ptr<ConversationFollowUpQueue> existingQueue(const std::optional<QString> &principal,
                                                             const QString &workspaceId, const QString &sessionId,
                                                             const vrax::VRAXClient &client) const;
    // Forgets the key's queue for good (purged) and deletes its file, also
    // when no queue of it is in memory.
    void discardQueue(const std::optional<QString> &principal, const QString &workspaceId, const QString &sessionId,
                      const vrax::VRAXClient &client, const std::optional<QString> &storageDirectory = std::nullopt);
    // Sign-out: every live queue is suspended; a persistent one stays until its
    // storage work is done with nothing unsaved, or until the key is asked for again.
    void releaseAll();
    // Quit: every queue (released ones included) is prepared and written, the
    // storage worker drained. Previews of the messages that could not be
    // saved, in order; none when everything was written.
    vrax::Task<std::optional<QStringList>> flushForQuit();
    // The person cancelled the quit: delivery may start again.
    void resumeAfterCancelledQuit();

    int liveCount() const { return int(m_live.size()); }
    int releasedCount() const { return int(m_released.size()); }

    // "person:" and the identifier, or, without one (an empty one counts as
    // none), "client:" and the client's identity as text.
    static QString ownerKey(const std::optional<QString> &principalId, const vrax::VRAXClient &client);
    // Owner key, workspace and conversation joined by NUL characters.
    static QString queueKey(const QString &ownerKey, const QString &workspaceId, const QString &sessionId);
    // "<XDG data folder>/ai.velko.mac/FollowUpQueues", or none without a data folder.
    static std::optional<QString> defaultStorageDirectory();
    // The first non-empty line of the text, else the first file's name, cut
    // to 80 characters and "…".
    static QString queuePreview(const QueuedFollowUp &message);

private:
    struct Entry
    {
        std::shared_ptr<ConversationFollowUpQueue> queue;
        // The client a queue without a person belongs to, kept so that its
        // identity cannot pass to another client while the queue lives.
        std::optional<vrax::VRAXClient> client;
    };
    static bool isSameClient(const Entry &entry, const vrax::VRAXClient &client);
    static bool hasPrincipal(const std::optional<QString> &principal);
    // The file of a person's key: the folder, then the SHA-256 of the key and ".json".
    std::optional<QString> storageLocation(const QString &key, const std::optional<QString> &storageDirectory) const;
    vrax::Task<> dropWhenWritten(QString key, std::shared_ptr<Entry> entry);
    // Lets go of the live queues that nobody holds and that have nothing in
    // them or on their way, except `keep`: made again, such a queue is the
    // same. Without this the registry grows with every conversation opened.
    void dropIdleQueues(const QString &keep);
    void keepTask(vrax::TaskHandle<> task);

    FollowUpStorage *m_storage;
    std::optional<QString> m_defaultDirectory;
    std::map<QString, std::shared_ptr<Entry>> m_live;
    std::map<QString, std::shared_ptr<Entry>> m_released;
    std::map<quint64, vrax::TaskHandle<>> m_tasks;
    quint64 m_nextTask = 0;
    std::size_t m_dropIdleAt = 64; // live queues at which idle ones are looked for again
};

} // namespace velko
