// The system's network path, whatever backend this machine has (often none
// in a test environment: then nothing is reported and the machine counts as
// online).
#include "app/platform/linux/SystemNetworkPath.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QSignalSpy>

TEST(SystemNetworkPath, ThePathAsItStandsReachesWhoeverConnectsRightAfterMaking)
{
    velko::SystemNetworkPath path;
    QSignalSpy reports(&path, &velko::NetworkPath::pathChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), path.isWatching() ? 1 : 0);
}
