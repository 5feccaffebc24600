#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vrax {

// The connection state an event stream reports.
class StreamState
{
public:
    enum class Kind { connecting, connected, disconnected, reconnecting };

    static StreamState connecting() { return StreamState(Kind::connecting, 0); }
    static StreamState connected() { return StreamState(Kind::connected, 0); }
    static StreamState disconnected() { return StreamState(Kind::disconnected, 0); }
    // `count` is the reconnect count (from 1) of the attempt about to be waited for.
    static StreamState reconnecting(qint64 count) { return StreamState(Kind::reconnecting, count); }

    Kind kind() const { return m_kind; }
    qint64 reconnectCount() const { return m_count; }

    friend bool operator==(const StreamState &, const StreamState &) = default;

private:
    StreamState(Kind kind, qint64 count) : m_kind(kind), m_count(count) {}
    Kind m_kind;
    qint64 m_count;
};

// How an event stream connects, reconnects and ends.
struct StreamOptions
{
    bool reconnect = true; // forced off for streams other than GET
    qint64 maxReconnects = 5;
    QSet<QString> terminalEvents;                   // names after whose delivery the stream ends
    std::optional<quint64> inactivityTimeoutMillis; // longest silence between complete lines
    quint64 baseRetryMillis = 2000;
    quint64 maxBackoffMillis = 8000;
    quint64 stabilityResetMillis = 60000; // a connection up this long resets the count
    // Called on the stream's connection task, possibly on another thread.
    std::function<void(const StreamState &)> onState;
};

} // namespace vrax
