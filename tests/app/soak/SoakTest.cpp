// The short soak: a few hundred conversations written by seeded simulated
// people against the fault-injecting platform, then the oracle.
#include "tests/support/app/soak/SoakDriver.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Soak, ShortSeededRunKeepsEveryPromise)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ::setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);
    velko::test::SoakOptions options;
    options.conversations = 200;
    options.seed = 41;
    const auto report = velko::test::runSoak(options);
    SCOPED_TRACE(report.summary().toStdString());
    EXPECT_TRUE(report.violations.isEmpty());
    // A conversation that has not settled after 20 s of real time is listed
    // in the summary and still checked by the oracle at the end; on a loaded
    // machine a few do, so the count alone does not fail the run.
    EXPECT_GT(report.invariants.value(QStringLiteral("messages applied once")), 200);
    EXPECT_GT(report.faults.size(), 8);
}
