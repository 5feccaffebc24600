#pragma once

// The reconnect decisions of one event-stream iteration: whether a connection
// that ended (or never opened) is followed by another, the reconnect count
// that attempt carries, and the wait before it.
//
// The count grows by one for every reconnect, and a reconnect that would take
// it past `maxReconnects` is refused; a connection that delivered events and
// then ended cleanly starts the count afresh at 1, and a connection that has
// been up `stabilityResetMillis` sets it back to 0 at its next line. Nothing
// reconnects when `reconnect` is off.

#include "sdk/core/StreamOptions.h"

#include <QtCore/QtGlobal>

#include <chrono>
#include <optional>

namespace vrax {

class ReconnectPolicy
{
public:
    explicit ReconnectPolicy(const StreamOptions &options);

    // Each answers whether to reconnect, and counts the reconnect when so.
    // The request could not be opened (no reply came).
    bool afterOpenFailure();
    // The platform answered with a status outside 200-299. A rejected key
    // (401) does not get better by asking again.
    bool afterRejection(int status);
    // The body ended without a terminal event or "[DONE]".
    bool afterBodyEnded(bool deliveredEvents);
    // A read failed, or the watchdog cut a silent connection.
    bool afterBrokenConnection();

    // A complete line arrived `upFor` after the connection was reported
    // connected.
    void lineArrived(std::chrono::nanoseconds upFor);
    // An event's "retry" (milliseconds); above 0 it becomes the base of later waits.
    void retryAdvised(std::optional<qint64> retryMillis);

    qint64 count() const { return m_count; }
    quint64 retryBaseMillis() const { return m_retryBase; }
    // The wait before the reconnect just counted (with jitter).
    std::chrono::nanoseconds delay() const;

private:
    bool mayAddReconnect() const;
    bool addReconnect();

    bool m_reconnect;
    qint64 m_maxReconnects;
    quint64 m_maxBackoffMillis;
    std::chrono::nanoseconds m_stability;
    qint64 m_count = 0;
    quint64 m_retryBase;
};

// Milliseconds as nanoseconds, saturating where 64 bits end.
std::chrono::nanoseconds millisToNanos(quint64 millis);

} // namespace vrax
