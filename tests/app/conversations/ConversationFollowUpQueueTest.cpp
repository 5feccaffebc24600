// The follow-up queue: first in, first out, one delivery at a time, the
// person's retries, removals and undo, and a file that follows every change.
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/FollowUpQueueFile.h"
#include "app/conversations/FollowUpStorage.h"
#include "tests/app/conversations/FollowUpTesting.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using velko::AppError;
using velko::ConversationFollowUpQueue;
using velko::ErrorRecovery;
using velko::FollowUpQueueFile;
using velko::QueuedFollowUp;
using velko::TranscriptEntry;
using velkotest::waitUntil;
using FollowUpState = QueuedFollowUp::State;
using K = AppError::Kind;

namespace {

const TranscriptEntry::Attachment fileA{QStringLiteral("file-a"), QStringLiteral("a.png"), QStringLiteral("image/png"),
                                        10};
const TranscriptEntry::Attachment fileB{QStringLiteral("file-b"), QStringLiteral("b.pdf"),
                                        QStringLiteral("application/pdf"), std::nullopt};

// A storage probe that can hold jobs back and make chosen jobs fail. Its
// state outlives the test: jobs still queued on the shared storage worker may
// call it after the test ended.
struct ProbeState
{
    std::mutex mutex;
    std::atomic<int> calls{0};
    std::atomic<bool> hold{false};
    std::set<int> failing; // job numbers (1-based) that fail
};

struct Probe
{
    std::shared_ptr<ProbeState> state = std::make_shared<ProbeState>();
    std::atomic<bool> &hold = state->hold;
    std::atomic<int> &calls = state->calls;

    ~Probe() { hold = false; }
    ConversationFollowUpQueue::StorageProbe make()
    {
        return [state = state]() {
            const int n = ++state->calls;
            while (state->hold.load())
                QThread::msleep(1);
            std::lock_guard lock(state->mutex);
            if (state->failing.count(n))
                throw std::runtime_error("disk full");
        };
    }
    void failJobs(std::initializer_list<int> jobs)
    {
        std::lock_guard lock(state->mutex);
        state->failing.insert(jobs);
    }
};

class FollowUpQueueTest : public ::testing::Test
{
protected:
    // Writes still queued when a test ends run before its folder goes.
    void TearDown() override { velkotest::runTask(velko::FollowUpStorage::shared().drain()); }

    QTemporaryDir dir;
    Probe probe;
    const QUuid owner = QUuid::createUuid();

    QString path() const { return dir.filePath(QStringLiteral("queue.json")); }
    std::shared_ptr<ConversationFollowUpQueue> persistent(const QString &name = QStringLiteral("queue.json"))
    {
        auto queue = ConversationFollowUpQueue::create(dir.filePath(name), probe.make());
        EXPECT_TRUE(settle(*queue));
        return queue;
    }
    static bool settle(ConversationFollowUpQueue &queue)
    {
        return waitUntil([&queue]() { return queue.storageTaskCount() == 0 && !queue.isLoadingStorage(); });
    }
    QList<QueuedFollowUp> onDisk() const { return FollowUpQueueFile::readStorageFile(path()); }
    static QList<FollowUpState> states(const ConversationFollowUpQueue &queue)
    {
        QList<FollowUpState> out;
        for (const auto &m : queue.messages())
            out.append(m.state);
        return out;
    }
};

} // namespace

TEST_F(FollowUpQueueTest, AQueuedMessageCarriesItsOwnKeyAndAFixedBody)
{
    auto queue = ConversationFollowUpQueue::create();
    queue->enqueue(QStringLiteral("first"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("second"), {fileA, fileB}, QStringLiteral("agent-1"));
    ASSERT_EQ(queue->messages().size(), 2);
    const QueuedFollowUp &plain = queue->messages()[0];
    const QueuedFollowUp &withFiles = queue->messages()[1];
    EXPECT_EQ(plain.requestKey, vrax::uuidString(plain.id));
    EXPECT_TRUE(vrax::isCanonicalUUIDString(plain.requestKey));
    EXPECT_EQ(plain.state, FollowUpState::queued());
    EXPECT_EQ(plain.encodedMessageBody, QByteArray(R"({"content":"first"})"));
    EXPECT_EQ(withFiles.encodedMessageBody, QByteArray(R"({"content":"second","file_ids":["file-a","file-b"]})"));
    EXPECT_EQ(withFiles.agentID, QStringLiteral("agent-1"));
    EXPECT_NE(plain.id, withFiles.id);

    QueuedFollowUp rekeyed = plain;
    rekeyed.requestKey = vrax::newUUIDString();
    EXPECT_NE(rekeyed, plain);
    QueuedFollowUp failedOnce = plain, failedTwice = plain;
    failedOnce.state = FollowUpState::failed(AppError(K::timeout, ErrorRecovery::retry(), QStringLiteral("one")));
    failedTwice.state = FollowUpState::failed(AppError(K::timeout, ErrorRecovery::retry(), QStringLiteral("two")));
    EXPECT_EQ(failedOnce, failedTwice); // errors compare without their id and detail
    EXPECT_NE(failedOnce.state, FollowUpState::queued());
}

TEST_F(FollowUpQueueTest, OneDeliveryAtATimeHoldsTheHead)
{
    auto queue = ConversationFollowUpQueue::create();
    int notified = 0;
    queue->addObserver([&notified]() { ++notified; });
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("two"), {}, std::nullopt);
    notified = 0;

    auto claim = queue->claimNext(owner);
    ASSERT_TRUE(claim);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(claim->message.state, FollowUpState::queued());
    EXPECT_EQ(states(*queue), (QList<FollowUpState>{FollowUpState::sending(), FollowUpState::queued()}));
    EXPECT_FALSE(queue->claimNext(owner));
    EXPECT_FALSE(queue->claimNext(QUuid::createUuid()));

    ConversationFollowUpQueue::Claim stale = *claim;
    stale.token = QUuid::createUuid();
    queue->completeClaim(stale, owner);
    queue->completeClaim(*claim, QUuid::createUuid());
    queue->interruptClaim(QUuid::createUuid());
    EXPECT_EQ(queue->messages().size(), 2);
    EXPECT_TRUE(queue->isCurrent(*claim, owner));

    queue->completeClaim(*claim, owner);
    ASSERT_EQ(queue->messages().size(), 1);
    EXPECT_EQ(queue->messages()[0].text, QStringLiteral("two"));

    // An owner ends whatever claim it holds, whatever token it kept.
    auto second = queue->claimNext(owner);
    ASSERT_TRUE(second);
    queue->interruptClaim(owner);
    EXPECT_EQ(states(*queue), QList<FollowUpState>{FollowUpState::needsReview()});
    EXPECT_FALSE(queue->isCurrent(*second, owner));
    EXPECT_FALSE(queue->claimNext(owner)); // a head that needs review holds back the rest
}

TEST_F(FollowUpQueueTest, AFailedPostStaysAndHoldsBackTheRest)
{
    auto queue = ConversationFollowUpQueue::create();
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("two"), {}, std::nullopt);
    auto claim = queue->claimNext(owner);
    const AppError error(K::serverUnavailable, ErrorRecovery::retry(), std::nullopt, std::nullopt, 503);
    queue->failClaim(*claim, owner, error);
    EXPECT_EQ(states(*queue), (QList<FollowUpState>{FollowUpState::failed(error), FollowUpState::queued()}));
    EXPECT_FALSE(queue->claimNext(owner));
}

TEST_F(FollowUpQueueTest, RetryFollowsTheErrorAndRenewsTheKeyOnlyWhenTheErrorAsks)
{
    const struct
    {
        const char *name;
        AppError error;
        bool retried;
        bool freshKey;
    } cases[] = {
        {"invalid input", AppError(K::invalidInput, ErrorRecovery::none()), false, false},
        {"rate limited", AppError(K::rateLimited, ErrorRecovery::retryAfter(30), std::nullopt, std::nullopt, 429), true,
         false},
        {"conflict without code", AppError(K::conflict, ErrorRecovery::retry(), std::nullopt, std::nullopt, 409), true,
         true},
        {"reused key",
         AppError(K::conflict, ErrorRecovery::retry(), std::nullopt, std::nullopt, 409,
                  QStringLiteral("IDEMPOTENCY_KEY_REUSED")),
         true, false},
        {"second factor",
         AppError(K::mfaRequired, ErrorRecovery::openSettings(velko::SettingsPane{}), std::nullopt, std::nullopt, 401),
         true, true},
    };
    for (const auto &c : cases) {
        auto queue = ConversationFollowUpQueue::create();
        queue->enqueue(QStringLiteral("hello"), {}, std::nullopt);
        const QString key = queue->messages()[0].requestKey;
        queue->failClaim(*queue->claimNext(owner), owner, c.error);
        queue->retry(queue->messages()[0].id);
        const QueuedFollowUp &m = queue->messages()[0];
        EXPECT_EQ(m.state, c.retried ? FollowUpState::queued() : FollowUpState::failed(c.error)) << c.name;
        EXPECT_EQ(m.requestKey != key, c.freshKey) << c.name;
        EXPECT_TRUE(vrax::isCanonicalUUIDString(m.requestKey)) << c.name;
    }

    // A message being sent is left alone.
    auto queue = ConversationFollowUpQueue::create();
    queue->enqueue(QStringLiteral("hello"), {}, std::nullopt);
    queue->claimNext(owner);
    queue->retry(queue->messages()[0].id);
    EXPECT_FALSE(queue->remove(queue->messages()[0].id));
    EXPECT_EQ(states(*queue), QList<FollowUpState>{FollowUpState::sending()});
}

TEST_F(FollowUpQueueTest, AnUndoneRemovalReturnsBetweenItsNeighbours)
{
    vrax::ManualClock clock;
    vrax::ClockOverride useClock(clock);
    auto queue = ConversationFollowUpQueue::create();
    for (const char *text : {"one", "two", "three"}) {
        queue->enqueue(QString::fromLatin1(text), {}, std::nullopt);
        clock.setWallTime(clock.wallNow().addSecs(1));
    }
    const auto ids = [&queue]() {
        QStringList out;
        for (const auto &m : queue->messages())
            out.append(m.text);
        return out;
    };
    auto second = queue->remove(queue->messages()[1].id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->before.size(), 1);
    EXPECT_EQ(second->after.size(), 1);
    auto first = queue->remove(queue->messages()[0].id);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->before.isEmpty());

    EXPECT_TRUE(queue->restore(*second));
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_FALSE(queue->restore(*second)); // already back

    // With every neighbour gone, the time of queueing places it.
    auto third = queue->remove(queue->messages()[1].id);
    queue->remove(queue->messages()[0].id);
    queue->enqueue(QStringLiteral("four"), {}, std::nullopt);
    EXPECT_TRUE(queue->restore(*first));
    EXPECT_TRUE(queue->restore(*third));
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("four")}));

    // Only the queue object it came from takes a removal back.
    auto other = ConversationFollowUpQueue::create();
    auto removed = queue->remove(queue->messages()[0].id);
    EXPECT_FALSE(other->restore(*removed));
    EXPECT_TRUE(other->messages().isEmpty());
}

TEST_F(FollowUpQueueTest, QueueingIsRefusedWhileLoadingRetiredOrUnsaved)
{
    probe.hold = true;
    auto loading = ConversationFollowUpQueue::create(path(), probe.make());
    try {
        loading->enqueue(QStringLiteral("early"), {}, std::nullopt);
        FAIL() << "queued while loading";
    } catch (const AppError &error) {
        EXPECT_EQ(error.kind, K::conflict);
        EXPECT_EQ(error.recovery, ErrorRecovery::retry());
    }
    EXPECT_FALSE(loading->claimNext(owner));
    probe.hold = false;
    ASSERT_TRUE(settle(*loading));
    EXPECT_NO_THROW(loading->enqueue(QStringLiteral("now"), {}, std::nullopt));
    ASSERT_TRUE(settle(*loading));

    auto retired = ConversationFollowUpQueue::create();
    retired->suspendForRecovery();
    try {
        retired->enqueue(QStringLiteral("late"), {}, std::nullopt);
        FAIL() << "queued into a retired queue";
    } catch (const AppError &error) {
        EXPECT_EQ(error.kind, K::notFound);
        EXPECT_EQ(error.recovery, ErrorRecovery::none());
    }

    probe.failJobs({probe.calls + 1});
    loading->enqueue(QStringLiteral("not saved"), {}, std::nullopt);
    ASSERT_TRUE(settle(*loading));
    ASSERT_TRUE(loading->persistenceError());
    try {
        loading->enqueue(QStringLiteral("blocked"), {}, std::nullopt);
        FAIL() << "queued past a save error";
    } catch (const AppError &error) {
        EXPECT_EQ(error, *loading->persistenceError());
    }
    EXPECT_EQ(loading->messages().size(), 2);
}

TEST_F(FollowUpQueueTest, OnlyTheNewestWriteDecidesTheSaveError)
{
    auto queue = persistent();
    const int before = probe.calls;
    probe.hold = true;
    probe.failJobs({before + 1, before + 2});
    int notified = 0;
    queue->addObserver([&notified]() { ++notified; });
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("two"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("three"), {}, std::nullopt);
    EXPECT_EQ(queue->pendingStorageWrites(), 3);
    EXPECT_TRUE(queue->isStorageBusy());
    notified = 0;
    probe.hold = false;
    ASSERT_TRUE(settle(*queue));
    EXPECT_EQ(notified, 3);
    EXPECT_FALSE(queue->persistenceError());
    EXPECT_EQ(queue->savedStorageRevision(), queue->storageRevision());
    EXPECT_EQ(onDisk().size(), 3);

    // A success followed by a newer failure leaves the failure.
    probe.failJobs({probe.calls + 2});
    queue->enqueue(QStringLiteral("four"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("five"), {}, std::nullopt);
    ASSERT_TRUE(settle(*queue));
    ASSERT_TRUE(queue->persistenceError());
    EXPECT_EQ(queue->persistenceError()->kind, K::unknown);
    EXPECT_EQ(queue->persistenceError()->recovery, ErrorRecovery::retry());
    EXPECT_TRUE(queue->hasUnsavedMessages());
    EXPECT_FALSE(queue->claimNext(owner));

    queue->retryPersistence();
    ASSERT_TRUE(settle(*queue));
    EXPECT_FALSE(queue->persistenceError());
    EXPECT_FALSE(queue->hasUnsavedMessages());
    EXPECT_EQ(onDisk().size(), 5);
}

TEST_F(FollowUpQueueTest, AClaimedMessageComesBackForReviewAfterARestart)
{
    {
        auto queue = persistent();
        queue->enqueue(QStringLiteral("one"), {fileA}, std::nullopt);
        queue->enqueue(QStringLiteral("two"), {}, std::nullopt);
        ASSERT_TRUE(settle(*queue));
        auto claim = queue->claimNext(owner);
        ASSERT_TRUE(claim);
        velkotest::runTask(queue->waitForStorage());
        EXPECT_EQ(queue->pendingStorageWrites(), 0);
        // The process stops here, in the middle of the post.
    }
    auto reopened = persistent();
    EXPECT_EQ(states(*reopened), (QList<FollowUpState>{FollowUpState::needsReview(), FollowUpState::queued()}));
    EXPECT_EQ(reopened->messages()[0].attachments, QList<TranscriptEntry::Attachment>{fileA});
    EXPECT_FALSE(reopened->claimNext(owner));
}

TEST_F(FollowUpQueueTest, AHeadWithoutBodyFailsInsteadOfGoingOut)
{
    QueuedFollowUp m = QueuedFollowUp::make(QStringLiteral("x"), {}, std::nullopt, QDateTime::currentDateTimeUtc());
    m.encodedMessageBody.reset();
    // The body check already marks it on reading; a claim never sends it either way.
    FollowUpQueueFile::writeStorageFile(FollowUpQueueFile::envelope({m}), path());
    auto queue = persistent();
    EXPECT_EQ(states(*queue), QList<FollowUpState>{FollowUpState::failed(QueuedFollowUp::bodyMissingError())});
    queue->retry(m.id);
    EXPECT_FALSE(queue->claimNext(owner));
    EXPECT_EQ(states(*queue), QList<FollowUpState>{FollowUpState::failed(QueuedFollowUp::bodyMissingError())});
}

TEST_F(FollowUpQueueTest, AnUnreadableFileIsKeptAsABackupAndTheQueueStartsAgain)
{
    const QByteArray garbage("{\"version\":1,\"messages\":[{\"id\":");
    ASSERT_TRUE(velkotest::writeBytes(path(), garbage));
    auto queue = persistent();
    ASSERT_TRUE(queue->persistenceError());
    EXPECT_TRUE(queue->hasUnreadStoredQueue());
    EXPECT_TRUE(queue->canRecoverStorage());
    EXPECT_THROW(queue->enqueue(QStringLiteral("x"), {}, std::nullopt), AppError);

    velkotest::runTask(queue->recoverStorage(QUuid::createUuid())); // not the error shown
    EXPECT_TRUE(queue->hasUnreadStoredQueue());
    EXPECT_EQ(velkotest::readBytes(path()), garbage);

    velkotest::runTask(queue->recoverStorage(queue->persistenceError()->id));
    EXPECT_FALSE(queue->persistenceError());
    EXPECT_FALSE(queue->hasUnreadStoredQueue());
    EXPECT_FALSE(queue->isRecoveringStorage());
    ASSERT_TRUE(queue->recoveredStorageBackup());
    EXPECT_EQ(velkotest::readBytes(*queue->recoveredStorageBackup()), garbage);
    EXPECT_EQ(velkotest::modeOf(*queue->recoveredStorageBackup()), 0600u);
    EXPECT_TRUE(onDisk().isEmpty());
    EXPECT_NO_THROW(queue->enqueue(QStringLiteral("x"), {}, std::nullopt));
}

TEST_F(FollowUpQueueTest, APurgeDeletesTheFileBehindTheWritesBeforeIt)
{
    auto queue = persistent();
    probe.hold = true;
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->purge();
    EXPECT_TRUE(queue->messages().isEmpty());
    EXPECT_TRUE(queue->isSuspendedForRecovery());
    probe.hold = false;
    ASSERT_TRUE(settle(*queue));
    ASSERT_TRUE(waitUntil([this]() { return !QFileInfo::exists(path()); }));
    EXPECT_FALSE(queue->hasUnsavedMessages());
}

TEST_F(FollowUpQueueTest, PreparingToQuitWritesOnlyWhatIsNotOnDisk)
{
    auto queue = persistent();
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->enqueue(QStringLiteral("two"), {}, std::nullopt);
    ASSERT_TRUE(settle(*queue));
    const qint64 revision = queue->storageRevision();
    queue->prepareForQuit();
    EXPECT_EQ(queue->storageRevision(), revision);
    EXPECT_THROW(queue->enqueue(QStringLiteral("x"), {}, std::nullopt), AppError);
    queue->resumeAfterCancelledQuit();

    auto claim = queue->claimNext(owner);
    ASSERT_TRUE(claim);
    ASSERT_TRUE(settle(*queue));
    queue->prepareForQuit();
    EXPECT_FALSE(queue->dispatch());
    ASSERT_TRUE(settle(*queue));
    EXPECT_EQ(onDisk()[0].state, FollowUpState::needsReview());
    EXPECT_FALSE(queue->hasUnsavedMessages());

    // An emptied queue never counts as unsaved, even when its write failed.
    auto empty = persistent(QStringLiteral("empty.json"));
    probe.failJobs({probe.calls + 1});
    empty->retryPersistence();
    ASSERT_TRUE(settle(*empty));
    EXPECT_TRUE(empty->persistenceError());
    EXPECT_FALSE(empty->hasUnsavedMessages());
}

TEST_F(FollowUpQueueTest, WaitingForStorageEndsOnceTheWriteIsApplied)
{
    auto memory = ConversationFollowUpQueue::create();
    auto idle = vrax::spawn(memory->waitForStorage());
    EXPECT_TRUE(idle.isDone());

    auto queue = persistent();
    probe.hold = true;
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    auto waiting = vrax::spawn(queue->waitForStorage());
    QCoreApplication::processEvents();
    EXPECT_FALSE(waiting.isDone());
    probe.hold = false;
    ASSERT_TRUE(waitUntil([&waiting]() { return waiting.isDone(); }));
    EXPECT_EQ(queue->pendingStorageWrites(), 0);
    EXPECT_EQ(queue->savedStorageRevision(), queue->storageRevision());
}

// --- Taking messages for a new draft ------------------------------------------------------

TEST_F(FollowUpQueueTest, ATakeChangesTheFileFirstAndTheListOnlyOnceAccepted)
{
    auto queue = persistent();
    for (const char *text : {"one", "two", "three"})
        queue->enqueue(QString::fromLatin1(text), {}, std::nullopt);
    ASSERT_TRUE(settle(*queue));
    const QUuid one = queue->messages()[0].id, three = queue->messages()[2].id;
    const auto accept = [](bool answer) {
        return std::function<bool(const QList<QueuedFollowUp> &)>(
            [answer](const QList<QueuedFollowUp> &) { return answer; });
    };

    // Not suspended: nothing happens.
    EXPECT_FALSE(velkotest::runTask(queue->takeForRecovery({one}, accept(true))));
    queue->suspendForRecovery();
    ASSERT_TRUE(settle(*queue));
    const qint64 revision = queue->storageRevision();
    EXPECT_FALSE(velkotest::runTask(queue->takeForRecovery({one, one}, accept(true))));
    EXPECT_FALSE(velkotest::runTask(queue->takeForRecovery({QUuid::createUuid()}, accept(true))));
    EXPECT_EQ(queue->storageRevision(), revision);

    // Declined: the file holds the whole list again.
    QList<QString> seenOnDisk;
    auto declined = velkotest::runTask(
        queue->takeForRecovery({one, three}, [this, &seenOnDisk](const QList<QueuedFollowUp> &taken) {
            for (const auto &m : onDisk())
                seenOnDisk.append(m.text);
            EXPECT_EQ(taken.size(), 2);
            return false;
        }));
    EXPECT_FALSE(declined);
    EXPECT_EQ(seenOnDisk, QList<QString>{QStringLiteral("two")});
    EXPECT_EQ(queue->messages().size(), 3);
    EXPECT_EQ(onDisk().size(), 3);

    // Accepted: the list becomes what the file already holds.
    auto taken = velkotest::runTask(queue->takeForRecovery({three, one}, accept(true)));
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 2);
    EXPECT_EQ((*taken)[0].text, QStringLiteral("one"));
    EXPECT_EQ((*taken)[1].text, QStringLiteral("three"));
    ASSERT_EQ(queue->messages().size(), 1);
    EXPECT_EQ(queue->messages()[0].text, QStringLiteral("two"));
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_FALSE(queue->isTakingForRecovery());
}

TEST_F(FollowUpQueueTest, StorageWaitsEndOnlyAfterATake)
{
    auto queue = persistent();
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    queue->suspendForRecovery();
    ASSERT_TRUE(settle(*queue));
    probe.hold = true;
    bool waitEndedDuringTake = false;
    auto take = vrax::spawn(
        queue->takeForRecovery({queue->messages()[0].id}, [&](const QList<QueuedFollowUp> &) { return true; }));
    EXPECT_TRUE(queue->isTakingForRecovery());
    // A second take is refused at once.
    auto second = vrax::spawn(
        queue->takeForRecovery({queue->messages()[0].id}, [](const QList<QueuedFollowUp> &) { return true; }));
    ASSERT_TRUE(second.isDone());
    EXPECT_FALSE(second.takeResult());
    auto wait = vrax::spawn(queue->waitForStorage());
    wait.onDone([&]() { waitEndedDuringTake = queue->isTakingForRecovery(); });
    probe.hold = false;
    ASSERT_TRUE(waitUntil([&]() { return take.isDone() && wait.isDone(); }));
    EXPECT_FALSE(waitEndedDuringTake);
    EXPECT_TRUE(take.takeResult());
    EXPECT_TRUE(queue->messages().isEmpty());
}

TEST_F(FollowUpQueueTest, ATakeFailsWithTheSaveErrorAndTakesNothing)
{
    auto queue = persistent();
    queue->enqueue(QStringLiteral("one"), {}, std::nullopt);
    ASSERT_TRUE(settle(*queue));
    probe.failJobs({probe.calls + 1, probe.calls + 2});
    queue->suspendForRecovery(); // its write fails
    ASSERT_TRUE(settle(*queue));
    ASSERT_TRUE(queue->persistenceError());
    bool asked = false;
    EXPECT_THROW(velkotest::runTask(queue->takeForRecovery(
                     {queue->messages()[0].id}, [&asked](const QList<QueuedFollowUp> &) { return asked = true; })),
                 AppError);
    EXPECT_FALSE(asked);
    EXPECT_EQ(queue->messages().size(), 1);
    EXPECT_FALSE(queue->isTakingForRecovery());
}
