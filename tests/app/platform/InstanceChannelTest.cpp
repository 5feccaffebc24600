#include "app/platform/linux/InstanceChannel.h"
#include "tests/support/app/SecondLaunch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using velko::InstanceChannel;

namespace {

TEST(InstanceChannelTest, HandsAVelkoAddressToTheRunningInstance)
{
    QTemporaryDir runtime;
    const QString path = InstanceChannel::defaultSocketPath(runtime.path());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & 0x0077, 0) << "the folder is private to this user";

    InstanceChannel running(path);
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &InstanceChannel::addressReceived, [&](const QString &a) { received.append(a); });

    const QString callback = QStringLiteral("velko://auth/callback?code=abc&state=x");
    EXPECT_TRUE(velko::test::forwardFromSecondLaunch(callback, path));
    EXPECT_EQ(received, QStringList{callback});

    // Anything but our own scheme is refused.
    EXPECT_FALSE(velko::test::forwardFromSecondLaunch(QStringLiteral("https://example.com/"), path));
    EXPECT_EQ(received.size(), 1);

    // A second instance does not take over the door.
    InstanceChannel second(path);
    QString why;
    EXPECT_FALSE(second.listen(&why));
    EXPECT_FALSE(why.isEmpty());
}

// A peer that speaks to the running instance byte by byte, as any program of
// this user could.
struct InstancePeer
{
    QLocalSocket socket;
    QByteArray answer;

    explicit InstancePeer(const QString &path)
    {
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] { answer += socket.readAll(); });
        socket.connectToServer(path);
    }
    bool closedByTheInstance(int limit = 5000)
    {
        return QTest::qWaitFor([this] { return socket.state() == QLocalSocket::UnconnectedState; }, limit);
    }
};

TEST(InstanceChannelTest, AConnectionCarriesOneWholeMessageAndNoMore)
{
    QTemporaryDir runtime;
    const QString path = InstanceChannel::defaultSocketPath(runtime.path());
    InstanceChannel running(path);
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &InstanceChannel::addressReceived, [&](const QString &a) { received.append(a); });

    const QByteArray head = "velko://auth/callback?code=";
    const struct
    {
        QByteArray sent;
        QStringList delivered;
        QByteArray answer;
        const char *why;
    } cases[] = {
        {head + "a\n" + head + "b\n", {QString::fromLatin1(head + "a")}, "ok\n", "a second line is not read"},
        {head + QByteArray(InstanceChannel::maxMessageBytes - head.size(), 'x') + "\n",
         {QString::fromLatin1(head + QByteArray(InstanceChannel::maxMessageBytes - head.size(), 'x'))},
         "ok\n",
         "the longest message is taken"},
        {head + QByteArray(InstanceChannel::maxMessageBytes, 'x') + "\n", {}, "", "a longer line is never cut"},
        {head + QByteArray(InstanceChannel::maxMessageBytes - head.size() + 1, 'x') + "\n",
         {},
         "no\n",
         "one byte too many"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        received.clear();
        InstancePeer peer(path);
        ASSERT_TRUE(peer.socket.waitForConnected(2000));
        peer.socket.write(c.sent);
        ASSERT_TRUE(peer.closedByTheInstance());
        EXPECT_EQ(received, c.delivered);
        if (!c.answer.isEmpty()) {
            EXPECT_EQ(peer.answer, c.answer);
        }
    }
}

TEST(InstanceChannelTest, APeerThatSaysNothingIsCutOff)
{
    QTemporaryDir runtime;
    const QString path = InstanceChannel::defaultSocketPath(runtime.path());
    InstanceChannel running(path);
    running.setPeerTimeLimit(200);
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &InstanceChannel::addressReceived, [&](const QString &a) { received.append(a); });

    InstancePeer silent(path);
    InstancePeer halfway(path);
    ASSERT_TRUE(silent.socket.waitForConnected(2000));
    ASSERT_TRUE(halfway.socket.waitForConnected(2000));
    halfway.socket.write("velko://auth/callback?code=a"); // never ends its line
    EXPECT_TRUE(silent.closedByTheInstance());
    EXPECT_TRUE(halfway.closedByTheInstance());
    EXPECT_TRUE(received.isEmpty());

    // The door stays open for the next launch.
    EXPECT_TRUE(velko::test::forwardFromSecondLaunch(QStringLiteral("velko://auth/callback?code=b"), path));
    EXPECT_EQ(received.size(), 1);
}

TEST(InstanceChannelTest, NoRunningInstanceMeansNothingIsHandedOver)
{
    QTemporaryDir runtime;
    const QString path = InstanceChannel::defaultSocketPath(runtime.path());
    EXPECT_FALSE(InstanceChannel::forward(QStringLiteral("velko://auth/callback?code=x"), path, 200));
}

TEST(InstanceChannelTest, AFolderOfAnotherShapeIsNotUsed)
{
    QTemporaryDir runtime;
    QFile file(runtime.filePath(QStringLiteral("velko")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder should be
    file.close();
    EXPECT_TRUE(InstanceChannel::defaultSocketPath(runtime.path()).isEmpty());
    InstanceChannel channel(QString{});
    EXPECT_FALSE(channel.listen());
}

} // namespace
