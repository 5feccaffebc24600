#include "app/agents/ScheduleDescription.h"

#include <gtest/gtest.h>

namespace {

TEST(ScheduleDescriptionTest, SimpleShapes)
{
    struct Case
    {
        QString cron;
        QString expected;
    };
    const Case cases[] = {
        {"*/15 * * * *", "Every 15 minutes"},     {"0 */2 * * *", "Every 2 hours"},
        {"45 */2 * * *", "Every 2 hours"},        {"5 * * * *", "Every hour at :05"},
        {"  5   * * * *  ", "Every hour at :05"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(velko::scheduleDescription(c.cron, "UTC"), c.expected) << c.cron.toStdString();
}

TEST(ScheduleDescriptionTest, IntervalsSayOneAndMany)
{
    struct Case
    {
        QString cron;
        QString expected;
    };
    const Case cases[] = {
        {"*/1 * * * *", "Every minute"}, {"*/2 * * * *", "Every 2 minutes"}, {"*/59 * * * *", "Every 59 minutes"},
        {"0 */1 * * *", "Every hour"},   {"0 */2 * * *", "Every 2 hours"},   {"0 */23 * * *", "Every 23 hours"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(velko::scheduleDescription(c.cron, "UTC"), c.expected) << c.cron.toStdString();
}

TEST(ScheduleDescriptionTest, EverythingElseIsShownAsItIs)
{
    for (const QString cron :
         {"*/15 9 * * *", "*/x * * * *", "*/10 */2 * * *", "0 9 * * 1-5", "0 9 1 * *", "* * * * *", "0 9,17 * * *",
          "0 9 * * * *", "", "30\t9 * * *",
          // Fields out of their range.
          "75 * * * *", "*/0 * * * *", "*/-5 * * * *", "*/60 * * * *", "0 */0 * * *", "0 */24 * * *", "-1 * * * *",
          "30 24 * * *", "60 9 * * *", "99999999999999999999 * * * *"})
        EXPECT_EQ(velko::scheduleDescription(cron, "UTC"),
                  QStringLiteral("On the schedule \u201C") + cron + QStringLiteral("\u201D"))
            << cron.toStdString();
}

TEST(ScheduleDescriptionTest, DailyTimeInTheScheduleZone)
{
    const QString utc = velko::scheduleDescription("30 9 * * *", "UTC");
    EXPECT_TRUE(utc.startsWith("Every day at ")) << utc.toStdString();
    EXPECT_TRUE(utc.contains("9:30") || utc.contains("09:30")) << utc.toStdString();
    EXPECT_TRUE(utc.endsWith(")")) << utc.toStdString();
    EXPECT_EQ(velko::scheduleDescription("  30   9 * * *  ", "UTC"), utc);

    // The zone's own name, not the identifier.
    const QString kyiv = velko::scheduleDescription("30 9 * * *", "Europe/Kyiv");
    EXPECT_TRUE(kyiv.startsWith("Every day at ")) << kyiv.toStdString();
    EXPECT_FALSE(kyiv.contains("Europe/Kyiv")) << kyiv.toStdString();

    EXPECT_EQ(velko::scheduleDescription("30 9 * * *", "Mars/Olympus"),
              QStringLiteral("On the schedule \u201C30 9 * * *\u201D"));
}

} // namespace
