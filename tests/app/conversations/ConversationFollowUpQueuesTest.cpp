// The registry of follow-up queues: one queue per owner, workspace and
// conversation, a person's queues in files named by their key, sign-out and
// the flush at quit.
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/conversations/FollowUpQueueFile.h"
#include "app/conversations/FollowUpStorage.h"
#include "tests/app/conversations/FollowUpTesting.h"

#include "sdk/core/Formats.h"
#include "sdk/core/HTTPTransport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using velko::AppError;
using velko::ConversationFollowUpQueue;
using velko::ConversationFollowUpQueues;
using velko::FollowUpQueueFile;
using velko::QueuedFollowUp;
using velkotest::waitUntil;
using FollowUpState = QueuedFollowUp::State;

namespace {

vrax::VRAXClient makeClient()
{
    return vrax::VRAXClient(QStringLiteral("sk-test"), QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr);
}

class FollowUpQueuesTest : public ::testing::Test
{
protected:
    // Writes still queued when a test ends run before its folder goes.
    void TearDown() override { velkotest::runTask(velko::FollowUpStorage::shared().drain()); }

    QTemporaryDir dir;
    ConversationFollowUpQueues registry{nullptr, dir.filePath(QStringLiteral("ai.velko.mac/FollowUpQueues"))};
    vrax::VRAXClient client = makeClient();
    const std::optional<QString> person = QStringLiteral("p1");

    QString fileOf(const QString &principal, const QString &workspace, const QString &session) const
    {
        const QByteArray key = "person:" + principal.toUtf8() + '\0' + workspace.toUtf8() + '\0' + session.toUtf8();
        return dir.filePath(QStringLiteral("ai.velko.mac/FollowUpQueues/"))
               + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex())
               + QStringLiteral(".json");
    }
    static bool settle(const std::shared_ptr<ConversationFollowUpQueue> &queue)
    {
        return waitUntil([&queue]() { return queue->storageTaskCount() == 0; });
    }
};

} // namespace

TEST_F(FollowUpQueuesTest, APersonsQueueLivesInTheFileNamedByItsKey)
{
    const QString file = fileOf(QStringLiteral("p1"), QStringLiteral("w1"), QStringLiteral("s1"));
    EXPECT_EQ(
        QByteArray("person:p1\0w1\0s1", 15),
        ConversationFollowUpQueues::queueKey(QStringLiteral("person:p1"), QStringLiteral("w1"), QStringLiteral("s1"))
            .toUtf8());
    auto queue = registry.queue(person, QStringLiteral("w1"), QStringLiteral("s1"), client);
    ASSERT_TRUE(queue->isPersistent());
    EXPECT_EQ(*queue->storageURL(), file);
    ASSERT_TRUE(settle(queue));
    queue->enqueue(QStringLiteral("hello"), {}, std::nullopt);
    ASSERT_TRUE(settle(queue));
    EXPECT_EQ(FollowUpQueueFile::readStorageFile(file).size(), 1);
    EXPECT_EQ(velkotest::modeOf(QFileInfo(file).path()), 0700u);
    EXPECT_EQ(velkotest::modeOf(file), 0600u);

    // Asked again, with another folder too: the same queue and place.
    EXPECT_EQ(registry.queue(person, QStringLiteral("w1"), QStringLiteral("s1"), makeClient(),
                             dir.filePath(QStringLiteral("x"))),
              queue);
    EXPECT_EQ(registry.existingQueue(person, QStringLiteral("w1"), QStringLiteral("s1"), makeClient()), queue);
    EXPECT_FALSE(registry.existingQueue(person, QStringLiteral("w1"), QStringLiteral("s2"), client));
}

TEST_F(FollowUpQueuesTest, WithoutAPersonAQueueBelongsToItsClientAndStaysInMemory)
{
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_TRUE(ConversationFollowUpQueues::ownerKey(none, client).startsWith(QStringLiteral("client:")));
        auto queue = registry.queue(none, QStringLiteral("w"), QStringLiteral("s"), client);
        EXPECT_FALSE(queue->isPersistent());
        EXPECT_EQ(registry.queue(none, QStringLiteral("w"), QStringLiteral("s"), client), queue);
        const vrax::VRAXClient copy = client; // copies are the same client
        EXPECT_EQ(registry.queue(none, QStringLiteral("w"), QStringLiteral("s"), copy), queue);
        EXPECT_NE(registry.queue(none, QStringLiteral("w"), QStringLiteral("s"), makeClient()), queue);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ai.velko.mac"))));
}

TEST_F(FollowUpQueuesTest, AGoneClientsQueueIsNeverHandedToAnotherClient)
{
    std::shared_ptr<ConversationFollowUpQueue> old;
    {
        vrax::VRAXClient gone = makeClient();
        old = registry.queue(std::nullopt, QStringLiteral("w"), QStringLiteral("s"), gone);
        old->enqueue(QStringLiteral("theirs"), {}, std::nullopt);
    }
    for (int i = 0; i < 8; ++i) {
        vrax::VRAXClient next = makeClient();
        auto queue = registry.queue(std::nullopt, QStringLiteral("w"), QStringLiteral("s"), next);
        EXPECT_NE(queue, old);
        EXPECT_TRUE(queue->messages().isEmpty());
    }
}

TEST_F(FollowUpQueuesTest, SigningInAgainTakesOverTheReleasedQueue)
{
    auto queue = registry.queue(person, QStringLiteral("w1"), QStringLiteral("s1"), client);
    ASSERT_TRUE(settle(queue));
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("two"), {}, std::nullopt);
    ASSERT_TRUE(settle(queue));
    ASSERT_TRUE(queue->claimNext(QUuid::createUuid()));

    registry.releaseAll();
    EXPECT_EQ(registry.liveCount(), 0);
    EXPECT_EQ(registry.releasedCount(), 1);
    EXPECT_TRUE(queue->isSuspendedForRecovery());
    EXPECT_GT(queue->pendingStorageWrites(), 0); // its last write is still on its way

    auto again = registry.queue(person, QStringLiteral("w1"), QStringLiteral("s1"), makeClient());
    EXPECT_NE(again, queue);
    EXPECT_TRUE(again->isLoadingStorage());
    EXPECT_EQ(registry.releasedCount(), 0);
    ASSERT_TRUE(waitUntil([&again]() { return !again->isLoadingStorage(); }));
    ASSERT_EQ(again->messages().size(), 2);
    EXPECT_EQ(again->messages()[0].state, FollowUpState::needsReview());
    EXPECT_EQ(again->messages()[1].state, FollowUpState::queued());
    EXPECT_FALSE(again->isSuspendedForRecovery());
    EXPECT_EQ(again->storageURL(), queue->storageURL());
}

TEST_F(FollowUpQueuesTest, AReleasedQueueGoesOnceWrittenAndAMemoryQueueAtOnce)
{
    auto memory = registry.queue(std::nullopt, QStringLiteral("w"), QStringLiteral("s"), client);
    auto saved = registry.queue(person, QStringLiteral("w"), QStringLiteral("s"), client);
    ASSERT_TRUE(settle(saved));
    saved->enqueue(QStringLiteral("kept"), {}, std::nullopt);
    registry.releaseAll();
    EXPECT_TRUE(memory->isSuspendedForRecovery());
    EXPECT_EQ(registry.liveCount(), 0);
    ASSERT_TRUE(waitUntil([this]() { return registry.releasedCount() == 0; }));
    EXPECT_EQ(FollowUpQueueFile::readStorageFile(*saved->storageURL()).size(), 1);
}

TEST_F(FollowUpQueuesTest, DiscardingDeletesTheFileEvenWithNoQueueInMemory)
{
    const QString file = fileOf(QStringLiteral("p1"), QStringLiteral("w"), QStringLiteral("gone"));
    FollowUpQueueFile::writeStorageFile(FollowUpQueueFile::envelope({QueuedFollowUp::make(
                                            QStringLiteral("x"), {}, std::nullopt, QDateTime::currentDateTimeUtc())}),
                                        file);
    registry.discardQueue(person, QStringLiteral("w"), QStringLiteral("gone"), client);
    ASSERT_TRUE(waitUntil([&file]() { return !QFileInfo::exists(file); }));

    auto live = registry.queue(person, QStringLiteral("w"), QStringLiteral("live"), client);
    registry.discardQueue(person, QStringLiteral("w"), QStringLiteral("live"), client);
    EXPECT_TRUE(live->isPurged());
    EXPECT_EQ(registry.liveCount(), 0);
}

TEST_F(FollowUpQueuesTest, TheQuitFlushWritesEveryQueueAndReportsWhatCouldNotBeSaved)
{
    auto saved = registry.queue(person, QStringLiteral("w"), QStringLiteral("saved"), client);
    auto empty = registry.queue(person, QStringLiteral("w"), QStringLiteral("empty"), client);
    ASSERT_TRUE(settle(saved) && settle(empty));
    saved->enqueue(QStringLiteral("fine"), {}, std::nullopt);
    EXPECT_FALSE(velkotest::runTask(registry.flushForQuit()));
    EXPECT_EQ(FollowUpQueueFile::readStorageFile(*saved->storageURL())[0].state, FollowUpState::queued());

    registry.resumeAfterCancelledQuit();
    EXPECT_FALSE(saved->isWaitingForQuit());
    ASSERT_TRUE(settle(saved));
    ASSERT_TRUE(saved->claimNext(QUuid::createUuid()));
    EXPECT_FALSE(velkotest::runTask(registry.flushForQuit()));
    EXPECT_EQ(FollowUpQueueFile::readStorageFile(*saved->storageURL())[0].state, FollowUpState::needsReview());
}

TEST_F(FollowUpQueuesTest, PreviewsOfUnsavedMessages)
{
    // A folder where the file cannot be written: every write fails.
    ASSERT_TRUE(velkotest::writeBytes(dir.filePath(QStringLiteral("blocked")), "a file, not a folder"));
    ConversationFollowUpQueues blocked{nullptr, dir.filePath(QStringLiteral("blocked/FollowUpQueues"))};
    auto queue = blocked.queue(person, QStringLiteral("w"), QStringLiteral("s"), client);
    ASSERT_TRUE(settle(queue));
    const QString line81 = QString(81, QLatin1Char('a'));
    const velko::TranscriptEntry::Attachment report{QStringLiteral("f1"), QStringLiteral("report.pdf"),
                                                    QStringLiteral("application/pdf"), std::nullopt};
    queue->enqueue(QString(), {report}, std::nullopt);
    ASSERT_TRUE(settle(queue));
    ASSERT_TRUE(queue->persistenceError());
    queue->retryPersistence();
    ASSERT_TRUE(settle(queue));

    const QueuedFollowUp base = QueuedFollowUp::make(QString(), {}, std::nullopt, QDateTime::currentDateTimeUtc());
    const struct
    {
        QString text;
        QList<velko::TranscriptEntry::Attachment> files;
        QString preview;
    } cases[] = {
        {QString(), {report}, QStringLiteral("report.pdf")},
        {line81 + QStringLiteral("\nmore"), {}, QString(80, QLatin1Char('a')) + QChar(u'\u2026')},
        {QStringLiteral("\r\n\n\u2028  \nsecond"), {}, QStringLiteral("  ")},
        {QStringLiteral("\nfirst\u2029second"), {report}, QStringLiteral("first")},
        {QString(), {}, QString()},
    };
    for (const auto &c : cases) {
        QueuedFollowUp m = base;
        m.text = c.text;
        m.attachments = c.files;
        EXPECT_EQ(ConversationFollowUpQueues::queuePreview(m), c.preview) << qPrintable(c.text);
    }
    const auto previews = velkotest::runTask(blocked.flushForQuit());
    ASSERT_TRUE(previews);
    EXPECT_EQ(*previews, QStringList{QStringLiteral("report.pdf")});
}

TEST_F(FollowUpQueuesTest, AnEmptyQueueNobodyHoldsIsLetGoAndOneHeldOrHoldingMessagesStays)
{
    auto held = registry.queue(person, QStringLiteral("w1"), QStringLiteral("held"), client);
    {
        auto waiting = registry.queue(person, QStringLiteral("w1"), QStringLiteral("waiting"), client);
        ASSERT_TRUE(settle(waiting));
        waiting->enqueue(QStringLiteral("hello"), {}, std::nullopt);
        ASSERT_TRUE(settle(waiting));
    }
    // A person who opens conversation after conversation in one session.
    for (int i = 0; i < 300; ++i) {
        auto queue = registry.queue(person, QStringLiteral("w1"), QStringLiteral("s%1").arg(i), client);
        ASSERT_TRUE(settle(queue));
    }
    EXPECT_LT(registry.liveCount(), 150);
    EXPECT_EQ(registry.existingQueue(person, QStringLiteral("w1"), QStringLiteral("held"), client), held);
    const auto waiting = registry.existingQueue(person, QStringLiteral("w1"), QStringLiteral("waiting"), client);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->messages().size(), 1);
    EXPECT_EQ(waiting->messages().first().text, QStringLiteral("hello"));
    // One let go comes back as it was: empty, in its own file.
    const auto again = registry.queue(person, QStringLiteral("w1"), QStringLiteral("s0"), client);
    ASSERT_TRUE(settle(again));
    EXPECT_TRUE(again->messages().isEmpty());
    EXPECT_EQ(*again->storageURL(), fileOf(QStringLiteral("p1"), QStringLiteral("w1"), QStringLiteral("s0")));
}
