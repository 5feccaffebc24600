#include "sdk/core/async/Clock.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace std::chrono;

namespace vrax {

namespace {

std::atomic<Clock *> g_current{nullptr};

nanoseconds readClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

// now + delay, held at the far end of the clock's range: a wait "for ever"
// (nanoseconds::max()) must not wrap round into the past and end at once.
nanoseconds deadlineAfter(nanoseconds now, nanoseconds delay)
{
    delay = std::max(delay, nanoseconds(0));
    return delay > nanoseconds::max() - now ? nanoseconds::max() : now + delay;
}

// A QTimer holds at most INT_MAX ms; longer waits re-arm until the deadline.
class MonotonicTimer final : public ClockTimer
{
public:
    MonotonicTimer(nanoseconds delay, std::function<void()> fire)
        : m_deadline(deadlineAfter(readClock(CLOCK_MONOTONIC), delay)), m_fire(std::move(fire))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() { onTimeout(); });
        arm();
    }

private:
    void arm()
    {
        auto left = m_deadline - readClock(CLOCK_MONOTONIC);
        auto ms = ceil<milliseconds>(left).count();
        m_timer.start(int(std::clamp<long long>(ms, 0, INT_MAX)));
    }
    void onTimeout()
    {
        if (readClock(CLOCK_MONOTONIC) < m_deadline) {
            arm();
            return;
        }
        auto fire = std::move(m_fire);
        m_fire = nullptr;
        if (fire)
            fire(); // may destroy this timer
    }

    nanoseconds m_deadline;
    std::function<void()> m_fire;
    QTimer m_timer;
};

// CLOCK_BOOTTIME counts through suspend; a timerfd on it wakes the event loop
// when the deadline passes, even if the machine slept in between.
class ContinuousTimer final : public ClockTimer
{
public:
    ContinuousTimer(nanoseconds delay, std::function<void()> fire) : m_fire(std::move(fire))
    {
        m_fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0) {
            m_fallback = std::make_unique<MonotonicTimer>(delay, std::move(m_fire));
            return;
        }
        if (delay <= nanoseconds(0))
            delay = nanoseconds(1); // a zero it_value disarms the timer
        itimerspec spec{};
        spec.it_value.tv_sec = duration_cast<seconds>(delay).count();
        spec.it_value.tv_nsec = (delay - duration_cast<seconds>(delay)).count();
        timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this]() { onReady(); });
    }
    ~ContinuousTimer() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void onReady()
    {
        uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return;
        m_notifier->setEnabled(false);
        auto fire = std::move(m_fire);
        m_fire = nullptr;
        if (fire)
            fire(); // may destroy this timer
    }

    int m_fd = -1;
    std::function<void()> m_fire;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<MonotonicTimer> m_fallback;
};

} // namespace

QDateTime Clock::wallNow() const
{
    auto ms = duration_cast<milliseconds>(now(ClockKind::wall)).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock &Clock::current()
{
    Clock *c = g_current.load(std::memory_order_acquire);
    return c ? *c : system();
}

nanoseconds SystemClock::now(ClockKind kind) const
{
    switch (kind) {
    case ClockKind::monotonic:
        return readClock(CLOCK_MONOTONIC);
    case ClockKind::continuous:
        return readClock(CLOCK_BOOTTIME);
    case ClockKind::wall:
        break;
    }
    return readClock(CLOCK_REALTIME);
}

std::unique_ptr<ClockTimer> SystemClock::schedule(ClockKind kind, nanoseconds delay, std::function<void()> fire)
{
    if (kind == ClockKind::continuous)
        return std::make_unique<ContinuousTimer>(delay, std::move(fire));
    return std::make_unique<MonotonicTimer>(delay, std::move(fire));
}

// ---- ManualClock

namespace {
struct ManualEntry
{
    std::uint64_t id;
    ClockKind kind;
    nanoseconds deadline;
    std::function<void()> fire;
    QObject *context; // lives on the thread that scheduled the entry
};
} // namespace

// Tasks on other threads may sleep on the clock while a test advances it from
// its own: the entries are guarded, and an entry is fired on the thread that
// scheduled it.
struct ManualClock::State
{
    mutable std::mutex mutex;
    nanoseconds monotonic{seconds(1000)};
    nanoseconds continuous{seconds(1000)};
    nanoseconds wall{0};
    std::uint64_t nextId = 0;
    std::vector<ManualEntry> entries;

    // With the mutex held.
    nanoseconds now(ClockKind kind) const
    {
        return kind == ClockKind::monotonic ? monotonic : kind == ClockKind::continuous ? continuous : wall;
    }
    void remove(std::uint64_t id)
    {
        std::erase_if(entries, [id](const ManualEntry &e) { return e.id == id; });
    }
};

class ManualClock::Timer final : public ClockTimer
{
public:
    Timer(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
    ~Timer() override
    {
        if (auto s = m_state.lock()) {
            std::lock_guard lock(s->mutex);
            s->remove(m_id);
        }
        // Drops a firing posted to this thread that has not run yet.
        m_context.reset();
    }
    QObject *context() const { return m_context.get(); }

private:
    std::weak_ptr<State> m_state;
    std::uint64_t m_id;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

ManualClock::ManualClock(QDateTime wall) : m_state(std::make_shared<State>())
{
    if (!wall.isValid())
        wall = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    m_state->wall = milliseconds(wall.toMSecsSinceEpoch());
}

ManualClock::~ManualClock() = default;

nanoseconds ManualClock::now(ClockKind kind) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->now(kind);
}

std::unique_ptr<ClockTimer> ManualClock::schedule(ClockKind kind, nanoseconds delay, std::function<void()> fire)
{
    if (kind == ClockKind::wall)
        kind = ClockKind::monotonic;
    std::lock_guard lock(m_state->mutex);
    auto id = ++m_state->nextId;
    auto timer = std::make_unique<Timer>(m_state, id);
    m_state->entries.push_back(
        ManualEntry{id, kind, deadlineAfter(m_state->now(kind), delay), std::move(fire), timer->context()});
    return timer;
}

int ManualClock::pendingCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->entries.size());
}

std::optional<nanoseconds> ManualClock::nextDueIn() const
{
    std::lock_guard lock(m_state->mutex);
    std::optional<nanoseconds> best;
    for (const auto &e : m_state->entries) {
        auto left = std::max(e.deadline - m_state->now(e.kind), nanoseconds(0));
        if (!best || left < *best)
            best = left;
    }
    return best;
}

void ManualClock::advance(nanoseconds d)
{
    step(d, d);
}

void ManualClock::advanceSuspended(nanoseconds d)
{
    step(nanoseconds(0), d);
}

void ManualClock::setWallTime(const QDateTime &time)
{
    std::lock_guard lock(m_state->mutex);
    m_state->wall = milliseconds(time.toMSecsSinceEpoch());
}

void ManualClock::step(nanoseconds monotonicStep, nanoseconds continuousStep)
{
    auto state = m_state; // a callback may destroy the clock
    const bool monotonicMoves = monotonicStep > nanoseconds(0);
    const auto total = std::max(continuousStep, nanoseconds(0));
    nanoseconds moved(0);
    std::unique_lock lock(state->mutex);
    for (;;) {
        // The entry due first within what is left of the step; ties by age.
        ManualEntry *best = nullptr;
        nanoseconds bestLeft(0);
        for (auto &e : state->entries) {
            auto left = std::max(e.deadline - state->now(e.kind), nanoseconds(0));
            if (e.kind == ClockKind::monotonic && !monotonicMoves && left > nanoseconds(0))
                continue;
            if (left > total - moved)
                continue;
            if (!best || left < bestLeft || (left == bestLeft && e.id < best->id)) {
                best = &e;
                bestLeft = left;
            }
        }
        if (!best)
            break;
        if (monotonicMoves)
            state->monotonic += bestLeft;
        state->continuous += bestLeft;
        state->wall += bestLeft;
        moved += bestLeft;
        auto fire = std::move(best->fire);
        QObject *context = best->context;
        state->remove(best->id);
        if (!fire)
            continue;
        if (context->thread() != QThread::currentThread()) {
            // Posted while the entry's timer cannot be destroyed (that takes
            // the lock), and dropped with the timer if it goes first.
            QMetaObject::invokeMethod(context, std::move(fire), Qt::QueuedConnection);
            continue;
        }
        lock.unlock();
        fire();
        fire = nullptr; // what it holds goes before the lock is taken again
        lock.lock();
    }
    auto rest = total - moved;
    if (monotonicMoves)
        state->monotonic += rest;
    state->continuous += rest;
    state->wall += rest;
}

// ---- ClockOverride

ClockOverride::ClockOverride(Clock &clock) : m_previous(g_current.exchange(&clock)) {}

ClockOverride::~ClockOverride()
{
    g_current.store(m_previous);
}

} // namespace vrax
