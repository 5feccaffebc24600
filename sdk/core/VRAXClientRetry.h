#pragma once

#include "sdk/core/APIError.h"
#include "sdk/core/ClientConfiguration.h"
#include "sdk/core/RequestSpec.h"

#include <QtCore/QString>

#include <optional>

namespace vrax {

// The decisions of one send: whether a reply or a failure is followed by
// another attempt, and how long to wait before it. The caller performs the
// attempts and the waits.
class RetryState
{
public:
    RetryState(const Configuration &configuration, const RequestSpec &spec);

    // The key every attempt of this send carries, for idempotent calls.
    const std::optional<QString> &idempotencyKey() const { return m_key; }
    bool retryPermitted() const { return m_permitted; }
    qint64 budget() const { return m_budget; }
    qint64 attemptsRepeated() const { return m_n; }

    // After a reply with this status: the wait in seconds before the next
    // attempt, or nothing when the reply is final. Counts the repeat.
    std::optional<double> afterStatus(qint64 status, const HeaderMap &headers);
    // After a time-out or another transport failure.
    std::optional<double> afterFailure();

private:
    bool mayRepeat() const { return m_permitted && m_n < m_budget; }

    qint64 m_budget;
    std::optional<QString> m_key;
    bool m_permitted;
    qint64 m_n = 0;
};

} // namespace vrax
