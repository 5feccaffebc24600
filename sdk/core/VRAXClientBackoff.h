#pragma once

#include <QtCore/QtGlobal>

#include <optional>

namespace vrax {

// A random factor spread evenly over [0.5, 1.0], drawn from the system's
// secure random source.
double retryJitter();

// Wait before repeat n+1 of a call after a retryable status without a usable
// "retry-after": min(0.5 * 2^n, 8) * jitter seconds.
double statusBackoffSeconds(qint64 n, double jitter);
// Wait after a time-out or another transport failure: one step of the
// exponent further, min(0.5 * 2^(n+1), 8) * jitter seconds.
double failureBackoffSeconds(qint64 n, double jitter);
// Every wait is capped at 60 seconds; a negative or NaN wait is no wait.
double cappedRetryWaitSeconds(double seconds);

// Wait of a stream reconnect, in milliseconds: between half and all of
// min(2^(attempt-1) * base, cap), never below 1 ms.
quint64 reconnectDelay(qint64 attempt, quint64 baseMillis, quint64 capMillis);
// The same with the random fraction in [0, 1) given.
quint64 reconnectDelay(qint64 attempt, quint64 baseMillis, quint64 capMillis, double unit);

// "text/event-stream", in any case and with any parameters.
bool isEventStreamContentType(const std::optional<QString> &value);

} // namespace vrax
