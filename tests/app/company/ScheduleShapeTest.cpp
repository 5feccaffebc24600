#include "app/company/ScheduleShape.h"

#include <gtest/gtest.h>

#include "sdk/core/JSONReader.h"

#include <QtCore/QTimeZone>

using velko::Calendar;
using velko::ScheduleShape;

namespace {

Calendar newYorkMachineCalendar()
{
    return {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("America/New_York")};
}

Calendar berlinMachineCalendar()
{
    return {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("Europe/Berlin")};
}

TEST(ScheduleShapeTest, CronExpressionsInWords)
{
    const Calendar calendar = newYorkMachineCalendar();
    const QString nine = calendar.locale.toString(QTime(9, 0), QLocale::ShortFormat);
    const QString nineThirty = calendar.locale.toString(QTime(9, 30), QLocale::ShortFormat);
    struct Case
    {
        const char *cron;
        QString words;
    };
    const Case cases[] = {
        {"*/15 * * * *", "Every 15 min"},
        {"*/0 * * * *", "*/0 * * * *"},
        {"*/x * * * *", "*/x * * * *"},
        {"*/15 9 * * *", "*/15 9 * * *"},
        {"0 */2 * * *", "Every 2h"},
        {"*/5 */2 * * *", "*/5 */2 * * *"},
        {"5 * * * *", "Hourly at :05"},
        {"75 * * * *", "Hourly at :75"},
        {"5 * * * 1", "5 * * * 1"},
        {"0 9 * * *", "Daily at " + nine},
        {"0  9\t* * *", "Daily at " + nine},
        {"0 24 * * *", "0 24 * * *"},
        {"60 9 * * *", "60 9 * * *"},
        {"30 9 * * 1", "Weekly on Monday at " + nineThirty},
        {"30 9 * * 7", "30 9 * * 7"},
        {"30 9 * * 1-5", "Weekdays at " + nineThirty},
        {"30 9 * * MON-FRI", "Weekdays at " + nineThirty},
        {"30 9 * * mon-fri", "Weekdays at " + nineThirty},
        {"30 9 * * 2-4", "Tuesday\u2013Thursday at " + nineThirty},
        {"30 9 * * 5-1", "Friday\u2013Monday at " + nineThirty},
        {"30 9 * * 1-7", "30 9 * * 1-7"},
        {"30 9 * * 5,1,3",
         "On " + calendar.locale.createSeparatedList({"Friday", "Monday", "Wednesday"}) + " at " + nineThirty},
        {"30 9 * * 1,", "30 9 * * 1,"},
        {"30 9 * * 1,9", "30 9 * * 1,9"},
        {"0 9 15 * *", "Monthly on day 15 at " + nine},
        {"0 9 15 6 *", "0 9 15 6 *"},
        {"0 9 * 6 *", "0 9 * 6 *"},
        {"0 9 * *", "0 9 * *"},
        {"0 9 * * * *", "0 9 * * * *"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cron);
        EXPECT_EQ(ScheduleShape::describe(QString::fromUtf8(c.cron), std::nullopt, false, calendar), c.words);
    }
    EXPECT_EQ(ScheduleShape::describe("*/30 * * * *", std::nullopt, true, calendar), "every 30 min");
    EXPECT_EQ(ScheduleShape::describe("30 9 * * 1,3", std::nullopt, true, calendar),
              "weekly on " + calendar.locale.createSeparatedList({"Monday", "Wednesday"}) + " at " + nineThirty);
}

TEST(ScheduleShapeTest, AnotherZoneIsNamedAfterTheWords)
{
    const QString note = " ("
                         + QTimeZone("America/New_York")
                               .displayName(QTimeZone::GenericTime, QTimeZone::LongName,
                                            QLocale(QLocale::English, QLocale::UnitedStates))
                         + ")";
    ASSERT_GT(note.size(), 3);
    EXPECT_EQ(ScheduleShape::describe("*/15 * * * *", "America/New_York", false, berlinMachineCalendar()),
              "Every 15 min" + note);
    EXPECT_EQ(ScheduleShape::describe("not cron", "America/New_York", false, berlinMachineCalendar()),
              "not cron" + note);
    EXPECT_EQ(ScheduleShape::describe("*/15 * * * *", "America/New_York", false, newYorkMachineCalendar()),
              "Every 15 min");
    EXPECT_EQ(ScheduleShape::describe("*/15 * * * *", "Mars/Olympus", false, berlinMachineCalendar()), "Every 15 min");
    // "UTC" and "Etc/UTC" are one zone.
    const Calendar utcMachine{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("Etc/UTC")};
    EXPECT_EQ(ScheduleShape::describe("*/15 * * * *", "UTC", false, utcMachine), "Every 15 min");
}

TEST(ScheduleShapeTest, ShapesGiveCronExpressions)
{
    const auto shape = [](QString every, std::optional<qint64> minute, std::optional<qint64> interval,
                          std::optional<QString> time, QList<qint64> weekdays, std::optional<qint64> day) {
        return ScheduleShape{std::move(every), minute, interval, std::move(time), std::move(weekdays), day};
    };
    struct Case
    {
        ScheduleShape shape;
        std::optional<QString> cron;
    };
    const Case cases[] = {
        {shape("hour", 15, {}, {}, {}, {}), "15 * * * *"},
        {shape("hour", 15, 3, "9:30", {1}, 4), "15 */3 * * *"},
        {shape("hour", {}, 3, {}, {}, {}), std::nullopt},
        {shape("day", {}, {}, "09:05", {}, {}), "5 9 * * *"},
        {shape("day", {}, {}, "9:30:00", {}, {}), std::nullopt},
        {shape("week", {}, {}, "9:30", {5, 1, 3}, {}), "30 9 * * 1,3,5"},
        {shape("week", {}, {}, "9:30", {1, 2, 3, 4, 5}, {}), "30 9 * * 1-5"},
        {shape("week", {}, {}, "9:30", {7, 1}, {}), "30 9 * * 0-1"},
        {shape("week", {}, {}, "9:30", {1, 1}, {}), "30 9 * * 1,1"},
        {shape("week", {}, {}, "9:30", {}, {}), std::nullopt},
        {shape("month", {}, {}, "8:00", {}, 31), "0 8 31 * *"},
        {shape("month", {}, {}, "8:00", {}, {}), std::nullopt},
        {shape("Day", {}, {}, "8:00", {}, {}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape.every.toStdString() + " " + c.shape.time.value_or("-").toStdString());
        EXPECT_EQ(c.shape.cron(), c.cron);
    }
}

} // namespace

namespace {

TEST(ScheduleShapeTest, ShapesReadFromJSON)
{
    const auto read = [](const char *json) { return ScheduleShape::fromJSON(vrax::parseJSON(json).asObject()); };
    EXPECT_FALSE(ScheduleShape::fromJSON(std::nullopt));
    EXPECT_FALSE(read(R"({"minute":5})"));
    EXPECT_FALSE(read(R"({"every":3})"));
    const auto shape =
        read(R"({"every":"week","minute":7.9,"interval":"2","time":"9:30","weekdays":[1,"2",3],"day":true})");
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->minute, 7);
    EXPECT_FALSE(shape->interval);
    EXPECT_EQ(shape->time, "9:30");
    EXPECT_EQ(shape->weekdays, (QList<qint64>{1, 3}));
    EXPECT_EQ(shape->day, 1);
    EXPECT_EQ(shape->cron(), "30 9 * * 1,3");
    EXPECT_FALSE(read(R"({"every":"hour","minute":1e300})")->minute);
}

} // namespace
