// A queue file survives the process being killed in the middle of a write: a
// child process (a fork of the test, so it starts in a millisecond) rewrites
// the file in a loop and is killed with SIGKILL at a random moment, again and
// again; every time, the file left behind is one whole queue the child wrote,
// never a torn one.
#include "app/conversations/FollowUpQueueFile.h"
#include "tests/app/conversations/FollowUpTesting.h"

#include <QtCore/QDir>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using velko::FollowUpQueueFile;
using velko::QueuedFollowUp;

namespace {

constexpr int killPoints = 200;

// Generation g holds 1 + g % 17 messages whose text names g; sizes differ from
// one generation to the next, so a mix of two would show.
FollowUpQueueFile::Envelope generation(int g)
{
    QList<QueuedFollowUp> messages;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1800000000 + g, Qt::UTC);
    for (int i = 0; i < 1 + g % 17; ++i) {
        const QString text =
            QStringLiteral("generation %1 message %2 ").arg(g).arg(i) + QString(200 + 37 * (g % 11), u'x');
        messages.append(QueuedFollowUp::make(text, {}, QStringLiteral("agent"), at));
    }
    return FollowUpQueueFile::envelope(messages);
}

// The generation a whole file holds, or -1 when its messages disagree.
int generationOf(const QList<QueuedFollowUp> &messages)
{
    if (messages.isEmpty())
        return -1;
    const int g = messages.first().text.section(QLatin1Char(' '), 1, 1).toInt();
    if (messages.size() != 1 + g % 17)
        return -1;
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (!messages[i].text.startsWith(QStringLiteral("generation %1 message %2 ").arg(g).arg(i))
            || messages[i].text.size()
                   != QStringLiteral("generation %1 message %2 ").arg(g).arg(i).size() + 200 + 37 * (g % 11)
            || messages[i].state != QueuedFollowUp::State::queued())
            return -1;
    return g;
}

} // namespace

// Runs in the forked child: writes generation after generation until killed,
// telling the parent through `ready` once the first one is whole.
[[noreturn]] static void writeForever(const QString &path, int first, int ready)
{
    try {
        for (int g = first;; ++g) {
            FollowUpQueueFile::writeStorageFile(generation(g), path);
            if (g == first && ::write(ready, "w", 1) != 1)
                ::_exit(2);
        }
    } catch (...) {
    }
    ::_exit(3);
}

TEST(FollowUpQueueCrash, SurvivesBeingKilledWhileWritingAtRandomPoints)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FollowUpQueues/queue.json"));
    int checked = 0;
    for (int run = 0; run < killPoints; ++run) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const int first = QRandomGenerator::global()->bounded(100000);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            writeForever(path, first, pipe[1]);
        }
        ::close(pipe[1]);
        pollfd ready{pipe[0], POLLIN, 0};
        char byte = 0;
        const bool wrote = ::poll(&ready, 1, 10000) == 1 && ::read(pipe[0], &byte, 1) == 1;
        ::close(pipe[0]);
        if (wrote)
            ::usleep(QRandomGenerator::global()->bounded(4000)); // somewhere in a later write
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(wrote) << "the child never finished its first write";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;

        QList<QueuedFollowUp> messages;
        ASSERT_NO_THROW(messages = FollowUpQueueFile::readStorageFile(path)) << "torn file after kill " << run;
        const int g = generationOf(messages);
        ASSERT_GE(g, first) << "mixed file after kill " << run;
        EXPECT_EQ(velkotest::modeOf(path), 0600u);
        ++checked;
    }
    EXPECT_EQ(checked, killPoints);
    std::printf("checked the queue file after %d kills at random points\n", checked);
}
