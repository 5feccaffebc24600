#pragma once

// An agent's schedule exactly as the platform returned it (GET
// /api/v1/agents/{id}/schedule), with the values the agent card reads out of
// it. A schedule write sends back only the writable keys.

#include "sdk/core/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

struct AgentSchedule
{
    vrax::JSONObject record;

    // "timezone" when a string, else "UTC".
    QString timezone() const;
    std::optional<QDateTime> nextFireAt() const;
    std::optional<QDateTime> lastFiredAt() const;
    // "consecutive_failures" when a number, its fraction dropped; else 0.
    qint64 consecutiveFailures() const;
    // "cron" when a string, else the empty text.
    QString cron() const;
    std::optional<bool> enabled() const;

    // "cron", "enabled", "input", "timezone", "on_failure",
    // "max_concurrent_scheduled", "autonomous_mode", "reflection_prompt".
    static const QStringList &writableKeys();
    // The body of a write: the record's writable keys, "enabled" set.
    vrax::JSONObject writeBody(bool enabled) const;

    friend bool operator==(const AgentSchedule &, const AgentSchedule &) = default;
};

} // namespace velko
