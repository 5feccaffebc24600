#include "app/conversations/ConversationDateGroup.h"
#include "app/conversations/DayChangeWatcher.h"

#include "sdk/core/async/Clock.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

using namespace velko;
using namespace std::chrono_literals;
using DateGroupKind = ConversationDateGroup::Kind;

namespace {

const QTimeZone berlin("Europe/Berlin");

Calendar englishInBerlin()
{
    return {QLocale(QLocale::English, QLocale::UnitedStates), berlin};
}

QDateTime berlinTime(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), berlin);
}

ConversationSummary updated(const QString &id, std::optional<QDateTime> updatedAt,
                            std::optional<QDateTime> createdAt = std::nullopt)
{
    ConversationSummary s;
    s.id = id;
    s.updatedAt = std::move(updatedAt);
    s.createdAt = std::move(createdAt);
    return s;
}

QStringList sectionIds(const QList<ConversationDateSection> &sections)
{
    QStringList ids;
    for (const auto &section : sections) {
        QStringList items;
        for (const auto &item : section.items)
            items.append(item.id);
        ids.append(section.group.id() + ":" + items.join(','));
    }
    return ids;
}

} // namespace

TEST(ConversationDateGroup, CountsCalendarDaysInTheGivenCalendar)
{
    const QDateTime now = berlinTime(2026, 3, 20, 0, 1);
    const struct
    {
        QDateTime moment;
        DateGroupKind kind;
    } cases[] = {
        {berlinTime(2026, 3, 20, 0, 0), DateGroupKind::today},
        {berlinTime(2026, 3, 25), DateGroupKind::today}, // the future
        {berlinTime(2026, 3, 19, 23, 59), DateGroupKind::yesterday},
        {berlinTime(2026, 3, 18), DateGroupKind::previousSevenDays},
        {berlinTime(2026, 3, 13), DateGroupKind::previousSevenDays},
        {berlinTime(2026, 3, 12), DateGroupKind::previousThirtyDays},
        {berlinTime(2026, 2, 18), DateGroupKind::previousThirtyDays},
        {berlinTime(2026, 2, 17), DateGroupKind::month},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConversationDateGroup::of(c.moment, now, englishInBerlin()).kind(), c.kind)
            << c.moment.toString(Qt::ISODate).toStdString();
    // 23:30 UTC on the 19th is already the 20th in Berlin.
    EXPECT_EQ(ConversationDateGroup::of(QDateTime(QDate(2026, 3, 19), QTime(23, 30), Qt::UTC), now, englishInBerlin()),
              ConversationDateGroup::today());
    EXPECT_EQ(ConversationDateGroup::of(berlinTime(2026, 2, 17, 15), now, englishInBerlin()),
              ConversationDateGroup::month(QDateTime(QDate(2026, 2, 1), QTime(0, 0), berlin)));
}

// Identifiers name the month in the person's current calendar; these tests
// group in it too.
TEST(ConversationDateGroup, GroupsRunsInInputOrder)
{
    const Calendar calendar{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::systemTimeZone()};
    const auto at = [](int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };
    const QDateTime now = at(2026, 3, 20);
    const QList<ConversationSummary> rows = {
        updated("a", at(2026, 3, 20, 9)), updated("b", std::nullopt, at(2026, 3, 20, 8)), // placed by its creation
        updated("c", at(2026, 1, 10)),    updated("d", at(2026, 3, 20, 7)), // today again: a section of its own
        updated("e", at(2025, 12, 5)),    updated("f", at(2025, 12, 1)),
        updated("g", std::nullopt), // the distant past
    };
    EXPECT_EQ(sectionIds(ConversationDateGroup::grouped(rows, now, calendar)),
              (QStringList{"today:a,b", "month-2026-1:c", "today:d", "month-2025-12:e,f", "month-1-1:g"}));
    EXPECT_TRUE(ConversationDateGroup::grouped({}, now, calendar).isEmpty());
    const auto october = ConversationDateGroup::of(at(2025, 10, 15), now, calendar);
    EXPECT_EQ(october.id(), "month-2025-10");
    EXPECT_NE(qHash(october), qHash(ConversationDateGroup::of(at(2025, 9, 15), now, calendar)));
}

TEST(ConversationDateGroup, NamesSectionsInTheLocale)
{
    const QDateTime now = berlinTime(2026, 3, 20);
    const Calendar calendar = englishInBerlin();
    EXPECT_EQ(ConversationDateGroup::today().title(now, calendar), "Today");
    EXPECT_EQ(ConversationDateGroup::yesterday().title(now, calendar), "Yesterday");
    EXPECT_EQ(ConversationDateGroup::previousSevenDays().title(now, calendar), "Previous 7 Days");
    EXPECT_EQ(ConversationDateGroup::previousThirtyDays().title(now, calendar), "Previous 30 Days");
    const auto january = ConversationDateGroup::of(berlinTime(2026, 1, 15), now, calendar);
    const auto december = ConversationDateGroup::of(berlinTime(2025, 12, 15), now, calendar);
    EXPECT_EQ(january.title(now, calendar), "January");
    EXPECT_EQ(december.title(now, calendar), "December 2025");
    EXPECT_EQ(ConversationDateGroup::today().id(), "today");
    EXPECT_EQ(ConversationDateGroup::previousSevenDays().id(), "previous7");
    EXPECT_EQ(ConversationDateGroup::previousThirtyDays().id(), "previous30");
    // A locale that writes months in small letters still starts the header with a capital.
    const Calendar russian{QLocale(QLocale::Russian, QLocale::Russia), berlin};
    const QString title = ConversationDateGroup::of(berlinTime(2026, 1, 15), now, russian).title(now, russian);
    ASSERT_FALSE(title.isEmpty());
    EXPECT_TRUE(title.at(0).isUpper()) << title.toStdString();
    // Titles once made are kept: asked again, another year or another locale still gets its own.
    EXPECT_EQ(january.title(now, calendar), "January");
    EXPECT_EQ(january.title(berlinTime(2027, 3, 20), calendar), "January 2026");
    const Calendar german{QLocale(QLocale::German, QLocale::Germany), berlin};
    EXPECT_EQ(ConversationDateGroup::of(berlinTime(2026, 1, 15), now, german).title(now, german), "Januar");
}

TEST(DayChangeWatcher, MovesOnAtLocalMidnightAndAfterTheMachineWakes)
{
    vrax::ManualClock clock(QDateTime(QDate(2026, 3, 20), QTime(22, 0), Qt::UTC)); // 23:00 in Berlin
    vrax::ClockOverride useClock(clock);
    auto watcher = makeModel<DayChangeWatcher>(englishInBerlin());
    QSignalSpy changed(watcher.get(), &Model::changed);
    EXPECT_EQ(watcher->today(), QDate(2026, 3, 20));

    clock.advance(59min);
    EXPECT_EQ(changed.count(), 0);
    clock.advance(1min);
    EXPECT_EQ(watcher->today(), QDate(2026, 3, 21));
    EXPECT_EQ(changed.count(), 1);

    // Asleep for two days: the day has moved by the time the machine wakes.
    changed.clear();
    clock.advanceSuspended(48h);
    EXPECT_EQ(watcher->today(), QDate(2026, 3, 23));
    EXPECT_GE(changed.count(), 1);

    // A clock set back by hand is noticed within the longest wait.
    changed.clear();
    clock.setWallTime(QDateTime(QDate(2026, 3, 22), QTime(10, 0), Qt::UTC));
    clock.advance(DayChangeWatcher::longestWait);
    EXPECT_EQ(watcher->today(), QDate(2026, 3, 22));
    EXPECT_EQ(changed.count(), 1);
    // Within one day nothing is announced.
    clock.advance(2h);
    EXPECT_EQ(changed.count(), 1);
}
