// The diagnostic categories: one scheme, one definition each.
#include "app/platform/Log.h"

#include <gtest/gtest.h>

using namespace velko;

TEST(Log, EachCategoryIsNamedAfterTheSubsystem)
{
    EXPECT_STREQ(Log::notifications().categoryName(), "ai.velko.mac.notifications");
    EXPECT_STREQ(Log::streams().categoryName(), "ai.velko.mac.streams");
    EXPECT_STREQ(Log::agents().categoryName(), "ai.velko.mac.agents");
    EXPECT_STREQ(Log::files().categoryName(), "ai.velko.mac.files");
    EXPECT_STREQ(Log::settings().categoryName(), "ai.velko.mac.settings");
    EXPECT_STREQ(Log::tasks().categoryName(), "ai.velko.mac.tasks");
    EXPECT_STREQ(Log::preferences().categoryName(), "ai.velko.mac.preferences");
    EXPECT_EQ(&Log::settings(), &Log::settings());
}

TEST(Log, OutsideTextCannotForgeALogLine)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("run_01HX"), QStringLiteral("run_01HX")},
        {QStringLiteral("r1\nERROR forged line"), QStringLiteral("r1\\nERROR forged line")},
        {QStringLiteral("a\r\tb\\n"), QStringLiteral("a\\r\\tb\\\\n")},
        {QStringLiteral("x") + QChar(0x1b) + QStringLiteral("[2J"), QStringLiteral("x\\u001b[2J")},
        {QStringLiteral("a") + QChar(0x85) + QChar(0x2028) + QChar(0x202e) + QStringLiteral("b"),
         QStringLiteral("a\\u0085\\u2028\\u202eb")},
        {QStringLiteral("Agent ünïcode 日本"), QStringLiteral("Agent ünïcode 日本")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Log::escaped(c.in), c.out) << c.in.toStdString();
}
