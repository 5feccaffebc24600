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
