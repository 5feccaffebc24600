#include "app/conversations/DayChangeWatcher.h"

namespace velko {

namespace {

QDate dayNow(const Calendar &calendar)
{
    return vrax::Clock::current().wallNow().toTimeZone(calendar.timeZone).date();
}

} // namespace

DayChangeWatcher::DayChangeWatcher(Calendar calendar) : m_calendar(std::move(calendar)), m_today(dayNow(m_calendar))
{
    schedule();
}

DayChangeWatcher::~DayChangeWatcher() = default;

void DayChangeWatcher::check()
{
    const QDate today = dayNow(m_calendar);
    schedule();
    setIfChanged(m_today, today);
}

void DayChangeWatcher::schedule()
{
    vrax::Clock &clock = vrax::Clock::current();
    const QDateTime now = clock.wallNow().toTimeZone(m_calendar.timeZone);
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0), m_calendar.timeZone);
    std::chrono::nanoseconds wait = longestWait;
    if (midnight.isValid()) {
        // A little past midnight, so the wall clock reads the new day.
        const auto untilMidnight = std::chrono::milliseconds(now.msecsTo(midnight)) + std::chrono::milliseconds(1);
        if (untilMidnight < wait)
            wait = std::max<std::chrono::nanoseconds>(untilMidnight, std::chrono::milliseconds(1));
    }
    m_timer = clock.schedule(vrax::ClockKind::continuous, wait, [this]() { check(); });
}

} // namespace velko
