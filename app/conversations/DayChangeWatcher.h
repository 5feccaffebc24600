#pragma once

// Tells the sidebar when the calendar day changes, so its date sections move
// on at local midnight and after the machine wakes from sleep on a later day.
//
//   auto day = makeModel<DayChangeWatcher>(Calendar::current());
//   connect(day.get(), &Model::changed, sidebar, &Sidebar::regroup);
//
// It waits on the continuous clock, which keeps counting while the machine
// sleeps: a wait that ran out during sleep ends as the machine wakes. Waits
// last at most a quarter of an hour, so a clock set by hand or a new time
// zone is noticed soon as well. changed() is emitted only when the day
// differs from the one seen last.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/async/Clock.h"

#include <QtCore/QDate>

#include <chrono>
#include <memory>

namespace velko {

class DayChangeWatcher : public Model
{
    Q_OBJECT

public:
    static constexpr std::chrono::minutes longestWait{15};

    explicit DayChangeWatcher(Calendar calendar);
    ~DayChangeWatcher() override;

    // The current day in the calendar, as last seen.
    QDate today() const { return m_today; }
    const Calendar &calendar() const { return m_calendar; }

    // Looks at the clock now (for a caller that knows the time changed).
    void check();

private:
    void schedule();

    Calendar m_calendar;
    QDate m_today;
    std::unique_ptr<vrax::ClockTimer> m_timer;
};

} // namespace velko
