#include "app/conversations/ConversationFollowUpQueues.h"

#include "app/conversations/FollowUpQueueFile.h"
#include "app/conversations/FollowUpStorage.h"

#include "sdk/core/Formats.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextBoundaryFinder>

namespace velko {

ConversationFollowUpQueues::ConversationFollowUpQueues(FollowUpStorage *storage,
                                                       std::optional<QString> defaultDirectory)
    : m_storage(storage ? storage : &FollowUpStorage::shared()),
      m_defaultDirectory(defaultDirectory ? std::move(defaultDirectory) : defaultStorageDirectory())
{
}

ConversationFollowUpQueues::~ConversationFollowUpQueues() = default;

ConversationFollowUpQueues &ConversationFollowUpQueues::shared()
{
    static auto *registry = new ConversationFollowUpQueues();
    return *registry;
}

// --- Keys and locations ------------------------------------------------------------

bool ConversationFollowUpQueues::hasPrincipal(const std::optional<QString> &principal)
{
    return principal && !principal->isEmpty();
}

QString ConversationFollowUpQueues::ownerKey(const std::optional<QString> &principalId, const vrax::VRAXClient &client)
{
    if (hasPrincipal(principalId))
        return QStringLiteral("person:") + *principalId;
    // Copies of a client share one state: its address is the client's identity.
    const void *identity = &client.configuration();
    return QStringLiteral("client:") + QString::number(quintptr(identity), 16);
}

QString ConversationFollowUpQueues::queueKey(const QString &ownerKey, const QString &workspaceId,
                                             const QString &sessionId)
{
    return ownerKey + QChar(u'\0') + workspaceId + QChar(u'\0') + sessionId;
}

std::optional<QString> ConversationFollowUpQueues::defaultStorageDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/ai.velko.mac/FollowUpQueues");
}

std::optional<QString> ConversationFollowUpQueues::storageLocation(const QString &key,
                                                                   const std::optional<QString> &storageDirectory) const
{
    const std::optional<QString> folder = storageDirectory ? storageDirectory : m_defaultDirectory;
    if (!folder || folder->isEmpty())
        return std::nullopt;
    return QDir(*folder).filePath(vrax::sha256Hex(key.toUtf8()) + QStringLiteral(".json"));
}

bool ConversationFollowUpQueues::isSameClient(const Entry &entry, const vrax::VRAXClient &client)
{
    return entry.client && &entry.client->configuration() == &client.configuration();
}

// --- Handing out queues -------------------------------------------------------------

std::shared_ptr<ConversationFollowUpQueue>
ConversationFollowUpQueues::queue(const std::optional<QString> &principal, const QString &workspaceId,
                                  const QString &sessionId, const vrax::VRAXClient &client,
                                  const std::optional<QString> &storageDirectory)
{
    const QString key = queueKey(ownerKey(principal, client), workspaceId, sessionId);
    dropIdleQueues(key);
    if (auto it = m_live.find(key); it != m_live.end()) {
        if (hasPrincipal(principal) || isSameClient(*it->second, client))
            return it->second->queue;
        // Another client under the same owner key: never hand it a queue it does not own.
        it->second->queue->purge();
    }
    std::shared_ptr<ConversationFollowUpQueue> made;
    if (!hasPrincipal(principal)) {
        made = ConversationFollowUpQueue::create(std::nullopt, {}, m_storage);
    } else {
        const auto location = storageLocation(key, storageDirectory);
        if (auto released = m_released.find(key); released != m_released.end()) {
            auto entry = released->second;
            m_released.erase(released);
            made = ConversationFollowUpQueue::inheriting(entry->queue);
        } else {
            made = ConversationFollowUpQueue::create(location, {}, m_storage);
        }
    }
    std::optional<vrax::VRAXClient> owner;
    if (!hasPrincipal(principal))
        owner = client;
    m_live[key] = std::make_shared<Entry>(Entry{made, std::move(owner)});
    return made;
}

void ConversationFollowUpQueues::dropIdleQueues(const QString &keep)
{
    if (m_live.size() < m_dropIdleAt)
        return;
    for (auto it = m_live.begin(); it != m_live.end();) {
        const auto &queue = it->second->queue;
        const bool idle = queue.use_count() == 1 && queue->messages().isEmpty() && !queue->isStorageBusy()
                          && queue->storageTaskCount() == 0 && !queue->hasUnreadStoredQueue()
                          && !queue->persistenceError() && !queue->isSuspendedForRecovery() && !queue->dispatch()
                          && !queue->isWaitingForQuit() && queue->storageRevision() == queue->savedStorageRevision();
        if (idle && it->first != keep)
            it = m_live.erase(it);
        else
            ++it;
    }
    // Looked for again once the live ones have doubled: the cost stays
    // proportional to the queues made.
    m_dropIdleAt = std::max<std::size_t>(64, m_live.size() * 2);
}

std::shared_ptr<ConversationFollowUpQueue>
ConversationFollowUpQueues::existingQueue(const std::optional<QString> &principal, const QString &workspaceId,
                                          const QString &sessionId, const vrax::VRAXClient &client) const
{
    const QString key = queueKey(ownerKey(principal, client), workspaceId, sessionId);
    const auto it = m_live.find(key);
    if (it == m_live.end() || !(hasPrincipal(principal) || isSameClient(*it->second, client)))
        return nullptr;
    return it->second->queue;
}

void ConversationFollowUpQueues::discardQueue(const std::optional<QString> &principal, const QString &workspaceId,
                                              const QString &sessionId, const vrax::VRAXClient &client,
                                              const std::optional<QString> &storageDirectory)
{
    const QString key = queueKey(ownerKey(principal, client), workspaceId, sessionId);
    if (auto it = m_live.find(key);
        it != m_live.end() && (hasPrincipal(principal) || isSameClient(*it->second, client))) {
        auto entry = it->second;
        m_live.erase(it);
        entry->queue->purge();
    }
    if (auto it = m_released.find(key); it != m_released.end()) {
        auto entry = it->second;
        m_released.erase(it);
        entry->queue->purge();
    }
    if (hasPrincipal(principal)) {
        if (const auto location = storageLocation(key, storageDirectory)) {
            const QString path = *location;
            m_storage->submit([path]() { FollowUpQueueFile::removeStorageFile(path); });
        }
    }
}

// --- Sign-out ---------------------------------------------------------------------

void ConversationFollowUpQueues::keepTask(vrax::TaskHandle<> task)
{
    if (task.isDone())
        return;
    const quint64 id = ++m_nextTask;
    // A handle may be let go from its task's own end.
    task.onDone([this, id]() { m_tasks.erase(id); });
    m_tasks.emplace(id, std::move(task));
}

void ConversationFollowUpQueues::releaseAll()
{
    auto taken = std::move(m_live);
    m_live.clear();
    for (auto &[key, entry] : taken) {
        entry->queue->suspendForRecovery();
        if (!entry->queue->isPersistent())
            continue;
        m_released[key] = entry;
        keepTask(vrax::spawn(dropWhenWritten(key, entry)));
    }
}

vrax::Task<> ConversationFollowUpQueues::dropWhenWritten(QString key, std::shared_ptr<Entry> entry)
{
    co_await entry->queue->waitForStorage();
    const auto it = m_released.find(key);
    if (it != m_released.end() && it->second == entry && !entry->queue->hasUnsavedMessages())
        m_released.erase(it);
}

// --- Quit -------------------------------------------------------------------------

vrax::Task<std::optional<QStringList>> ConversationFollowUpQueues::flushForQuit()
{
    QList<std::shared_ptr<ConversationFollowUpQueue>> queues;
    for (const auto &entry : m_live)
        queues.append(entry.second->queue);
    for (const auto &entry : m_released)
        queues.append(entry.second->queue);
    for (const auto &queue : queues)
        queue->prepareForQuit();
    for (const auto &queue : queues)
        co_await queue->waitForStorage();
    co_await m_storage->drain();

    QStringList previews;
    for (const auto &queue : queues) {
        if (!queue->hasUnsavedMessages())
            continue;
        for (const auto &message : queue->messages())
            previews.append(queuePreview(message));
    }
    if (previews.isEmpty())
        co_return std::nullopt;
    co_return previews;
}

void ConversationFollowUpQueues::resumeAfterCancelledQuit()
{
    QList<std::shared_ptr<ConversationFollowUpQueue>> queues;
    for (const auto &entry : m_live)
        queues.append(entry.second->queue);
    for (const auto &entry : m_released)
        queues.append(entry.second->queue);
    for (const auto &queue : queues)
        queue->resumeAfterCancelledQuit();
}

QString ConversationFollowUpQueues::queuePreview(const QueuedFollowUp &message)
{
    QString line;
    const QString &text = message.text;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const char16_t c = end ? u'\n' : text.at(i).unicode();
        const bool separator =
            c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
        if (!separator)
            continue;
        if (i > start) {
            line = text.mid(start, i - start);
            break;
        }
        start = i + 1;
    }
    if (line.isEmpty() && !message.attachments.isEmpty())
        line = message.attachments.first().filename;

    // Cut at 80 user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == 80) {
            const qsizetype cut = finder.position();
            if (cut < line.size())
                return line.left(cut) + QChar(u'\u2026');
            break;
        }
    }
    return line;
}

} // namespace velko
