#include "sdk/core/ReconnectPolicy.h"

#include "sdk/core/VRAXClientBackoff.h"

#include <algorithm>
#include <limits>

namespace vrax {

std::chrono::nanoseconds millisToNanos(quint64 millis)
{
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) / 1000000;
    return std::chrono::nanoseconds(qint64(std::min(millis, limit) * 1000000));
}

ReconnectPolicy::ReconnectPolicy(const StreamOptions &options)
    : m_reconnect(options.reconnect), m_maxReconnects(options.maxReconnects),
      m_maxBackoffMillis(options.maxBackoffMillis), m_stability(millisToNanos(options.stabilityResetMillis)),
      m_retryBase(options.baseRetryMillis)
{
}

bool ReconnectPolicy::mayAddReconnect() const
{
    return m_reconnect && m_count < m_maxReconnects;
}

bool ReconnectPolicy::addReconnect()
{
    if (!mayAddReconnect())
        return false;
    ++m_count;
    return true;
}

bool ReconnectPolicy::afterOpenFailure()
{
    return addReconnect();
}

bool ReconnectPolicy::afterRejection(int status)
{
    return status != 401 && addReconnect();
}

bool ReconnectPolicy::afterBodyEnded(bool deliveredEvents)
{
    if (!deliveredEvents)
        return addReconnect();
    // A connection that delivered events starts the count afresh.
    if (!m_reconnect || m_maxReconnects < 1)
        return false;
    m_count = 1;
    return true;
}

bool ReconnectPolicy::afterBrokenConnection()
{
    return addReconnect();
}

void ReconnectPolicy::lineArrived(std::chrono::nanoseconds upFor)
{
    if (m_count > 0 && upFor >= m_stability)
        m_count = 0;
}

void ReconnectPolicy::retryAdvised(std::optional<qint64> retryMillis)
{
    if (retryMillis && *retryMillis > 0)
        m_retryBase = quint64(*retryMillis);
}

std::chrono::nanoseconds ReconnectPolicy::delay() const
{
    return millisToNanos(reconnectDelay(m_count, m_retryBase, m_maxBackoffMillis));
}

} // namespace vrax
