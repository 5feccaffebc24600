#include "app/platform/linux/InstanceChannel.h"
#include "tests/support/app/SecondLaunch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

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
