// A queue file survives the process being killed in the middle of a write:
// a child process rewrites the file in a loop and is killed (SIGKILL) at a
// random moment, again and again; every time, the file left behind is one
// whole queue the child wrote, never a torn one.
#include "app/conversations/FollowUpQueueFile.h"
#include "tests/app/conversations/FollowUpTesting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <cstdio>

using velko::FollowUpQueueFile;
using velko::QueuedFollowUp;

namespace {

constexpr char childVariable[] = "VELKO_FOLLOW_UP_CRASH_FILE";
constexpr int killPoints = 200;

// Generation g holds 1 + g % 17 messages whose text names g; sizes differ from
// one generation to the next, so a mix of two would show.
FollowUpQueueFile::Envelope generation(int g)
{
    QList<QueuedFollowUp> messages;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1800000000 + g, Qt::UTC);
    for (int i = 0; i < 1 + g % 17; ++i) {
        const QString text = QStringLiteral("generation %1 message %2 ").arg(g).arg(i) + QString(200 + 37 * (g % 11), u'x');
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
            || messages[i].text.size() != QStringLiteral("generation %1 message %2 ").arg(g).arg(i).size() + 200 + 37 * (g % 11)
            || messages[i].state != QueuedFollowUp::State::queued())
            return -1;
    return g;
}

} // namespace

// The child: writes generation after generation until it is killed.
TEST(FollowUpQueueCrash, ChildWriter)
{
    const QString path = qEnvironmentVariable(childVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of SurvivesBeingKilledWhileWriting";
    const int first = QRandomGenerator::global()->bounded(1000);
    for (int g = first;; ++g) {
        FollowUpQueueFile::writeStorageFile(generation(g), path);
        if (g == first) {
            std::fputs("written\n", stdout);
            std::fflush(stdout);
        }
    }
}

TEST(FollowUpQueueCrash, SurvivesBeingKilledWhileWritingAtRandomPoints)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FollowUpQueues/queue.json"));
    int checked = 0;
    for (int run = 0; run < killPoints; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), path);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FollowUpQueueCrash.ChildWriter")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Wait for its first whole write, then let it write on for a random while.
        QByteArray out;
        while (!out.contains("written\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("written\n")) << child.readAllStandardError().constData();
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        QList<QueuedFollowUp> messages;
        ASSERT_NO_THROW(messages = FollowUpQueueFile::readStorageFile(path)) << "torn file after kill " << run;
        ASSERT_GE(generationOf(messages), 0) << "mixed file after kill " << run;
        EXPECT_EQ(velkotest::modeOf(path), 0600u);
        ++checked;
    }
    EXPECT_EQ(checked, killPoints);
    std::printf("checked the queue file after %d kills at random points\n", checked);
}
