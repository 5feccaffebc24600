#pragma once

// The clocks of the program, behind one injectable object.
//
//   monotonic   never jumps, stops while the machine is suspended (time-outs, back-offs)
//   continuous  never jumps, keeps counting through suspend (CLOCK_BOOTTIME)
//   wall        the calendar time, may jump
//
// Clock::current() is what sleep() and time-outs use. It is one process-wide
// object: the system clock, unless a test installs a ManualClock with a
// ClockOverride for its duration. Install it before starting the tasks that
// should use it, on the main thread.

#include <QtCore/QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vrax {

enum class ClockKind { monotonic, continuous, wall };

// A scheduled callback; destroying it cancels the callback if it has not run.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
};

class Clock
{
public:
    virtual ~Clock() = default;

    // Nanoseconds since an arbitrary start (monotonic, continuous) or since the
    // Unix epoch (wall).
    virtual std::chrono::nanoseconds now(ClockKind kind) const = 0;

    // Calls fire once, on the calling thread, after `delay` has passed on the
    // given clock (monotonic or continuous).
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> schedule(ClockKind kind, std::chrono::nanoseconds delay,
                                                               std::function<void()> fire) = 0;

    std::chrono::nanoseconds monotonicNow() const { return now(ClockKind::monotonic); }
    std::chrono::nanoseconds continuousNow() const { return now(ClockKind::continuous); }
    QDateTime wallNow() const;

    static Clock &current();
    static Clock &system();
};

// The real clocks: QTimer for monotonic waits, a CLOCK_BOOTTIME timerfd for
// continuous ones (a wait that spans a suspend ends on time, not late).
class SystemClock final : public Clock
{
public:
    std::chrono::nanoseconds now(ClockKind kind) const override;
    std::unique_ptr<ClockTimer> schedule(ClockKind kind, std::chrono::nanoseconds delay,
                                         std::function<void()> fire) override;
};

// A clock that moves only when told. advance() runs every callback that falls
// due within the step, in order of due time (equal times in the order they were
// scheduled), each at its own moment: a task woken by one can schedule another
// that is still due within the same step. Callbacks run synchronously inside
// advance(), so a task woken there runs up to its next suspension before the
// next callback.
class ManualClock final : public Clock
{
public:
    // Starts at 1,000 s on both steady clocks and at `wall` (2026-01-01 UTC by default).
    explicit ManualClock(QDateTime wall = {});
    ~ManualClock() override;

    std::chrono::nanoseconds now(ClockKind kind) const override;
    std::unique_ptr<ClockTimer> schedule(ClockKind kind, std::chrono::nanoseconds delay,
                                         std::function<void()> fire) override;

    // All three clocks move forward together.
    void advance(std::chrono::nanoseconds step);
    // The machine sleeps for `step`: continuous and wall time move, monotonic does not.
    void advanceSuspended(std::chrono::nanoseconds step);
    // Sets the wall clock (it may jump backwards); the steady clocks stay.
    void setWallTime(const QDateTime &time);

    // How many callbacks are waiting; lets a test check that a task is asleep.
    int pendingCount() const;
    // Time until the earliest pending monotonic or continuous callback.
    std::optional<std::chrono::nanoseconds> nextDueIn() const;

private:
    struct State;
    class Timer;
    void step(std::chrono::nanoseconds monotonicStep, std::chrono::nanoseconds continuousStep);

    // Shared with the timers, so a timer may outlive its clock.
    std::shared_ptr<State> m_state;
};

// Installs a clock as Clock::current() while it lives (nests).
class ClockOverride
{
public:
    explicit ClockOverride(Clock &clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride &) = delete;
    ClockOverride &operator=(const ClockOverride &) = delete;

private:
    Clock *m_previous;
};

} // namespace vrax
