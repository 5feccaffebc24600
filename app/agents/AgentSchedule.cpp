#include "app/agents/AgentSchedule.h"

#include "app/foundation/text/DateText.h"

#include <cmath>
#include <limits>

namespace velko {

namespace {

std::optional<QString> scheduleText(const vrax::JSONObject &record, const QString &key)
{
    const vrax::JSONValue *value = record.find(key);
    return value ? value->stringValue() : std::nullopt;
}

} // namespace

QString AgentSchedule::timezone() const
{
    return scheduleText(record, QStringLiteral("timezone")).value_or(QStringLiteral("UTC"));
}

std::optional<QDateTime> AgentSchedule::nextFireAt() const
{
    return parseISO8601Date(scheduleText(record, QStringLiteral("next_fire_at")));
}

std::optional<QDateTime> AgentSchedule::lastFiredAt() const
{
    return parseISO8601Date(scheduleText(record, QStringLiteral("last_fired_at")));
}

qint64 AgentSchedule::consecutiveFailures() const
{
    const vrax::JSONValue *value = record.find(QStringLiteral("consecutive_failures"));
    if (!value || value->kind() != vrax::JSONValue::Kind::Number)
        return 0;
    if (const auto whole = value->intValue())
        return *whole;
    // Not finite, or beyond 64 bits: the nearest end of the range, 0 for NaN.
    const double d = value->asDouble();
    if (std::isnan(d))
        return 0;
    return d > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

QString AgentSchedule::cron() const
{
    return scheduleText(record, QStringLiteral("cron")).value_or(QString());
}

std::optional<bool> AgentSchedule::enabled() const
{
    const vrax::JSONValue *value = record.find(QStringLiteral("enabled"));
    return value ? value->boolValue() : std::nullopt;
}

const QStringList &AgentSchedule::writableKeys()
{
    static const QStringList keys = {QStringLiteral("cron"),
                                     QStringLiteral("enabled"),
                                     QStringLiteral("input"),
                                     QStringLiteral("timezone"),
                                     QStringLiteral("on_failure"),
                                     QStringLiteral("max_concurrent_scheduled"),
                                     QStringLiteral("autonomous_mode"),
                                     QStringLiteral("reflection_prompt")};
    return keys;
}

vrax::JSONObject AgentSchedule::writeBody(bool enabled) const
{
    vrax::JSONObject body;
    for (const QString &key : writableKeys())
        if (const vrax::JSONValue *value = record.find(key))
            body.insert(key, *value);
    body.insert(QStringLiteral("enabled"), vrax::JSONValue(enabled));
    return body;
}

} // namespace velko
