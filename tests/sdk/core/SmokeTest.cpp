#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>

TEST(Smoke, ApplicationExists) { EXPECT_NE(QCoreApplication::instance(), nullptr); }
