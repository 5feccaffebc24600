#include "app/company/CompanyPauseScope.h"

namespace velko {
namespace {

std::optional<qint64> pauseScopeInteger(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->kind() != vrax::JSONValue::Kind::Number)
        return std::nullopt;
    return value->intValue(vrax::IntRounding::exact);
}

} // namespace

std::optional<PauseScopeCode> PauseScopeItem::code() const
{
    static const std::pair<const char *, PauseScopeCode> codes[] = {
        {"agent_schedules", PauseScopeCode::agentSchedules}, {"mission_schedules", PauseScopeCode::missionSchedules},
        {"automated_runs", PauseScopeCode::automatedRuns},   {"in_flight_runs", PauseScopeCode::inFlightRuns},
        {"person_chat", PauseScopeCode::personChat},         {"editing", PauseScopeCode::editing},
    };
    for (const auto &[text, code] : codes) {
        if (rawCode == QLatin1String(text))
            return code;
    }
    return std::nullopt;
}

std::optional<PauseScopeItem> PauseScopeItem::fromJSON(const vrax::JSONValue &value)
{
    if (value.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = value.asObject();
    const vrax::JSONValue *code = object.find(QStringLiteral("code"));
    if (!code || code->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    PauseScopeItem item;
    item.rawCode = code->asString();
    const vrax::JSONValue *effect = object.find(QStringLiteral("effect"));
    item.stops = !(effect && effect->kind() == vrax::JSONValue::Kind::String
                   && effect->asString() == QLatin1String("not_stopped"));
    item.count = pauseScopeInteger(object, QStringLiteral("count"));
    if (const vrax::JSONValue *text = object.find(QStringLiteral("text"));
        text && text->kind() == vrax::JSONValue::Kind::String)
        item.text = text->asString();
    return item;
}

QList<PauseScopeItem> CompanyPauseScope::stoppedItems() const
{
    QList<PauseScopeItem> stopped;
    for (const PauseScopeItem &item : items) {
        if (item.stops)
            stopped.append(item);
    }
    return stopped;
}

QList<PauseScopeItem> CompanyPauseScope::keptItems() const
{
    QList<PauseScopeItem> kept;
    for (const PauseScopeItem &item : items) {
        if (!item.stops)
            kept.append(item);
    }
    return kept;
}

std::optional<CompanyPauseScope> CompanyPauseScope::fromJSON(const vrax::JSONValue &value)
{
    if (value.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = value.asObject();
    CompanyPauseScope scope;
    if (const vrax::JSONValue *items = object.find(QStringLiteral("items"));
        items && items->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &element : items->asArray()) {
            if (auto item = PauseScopeItem::fromJSON(element))
                scope.items.append(std::move(*item));
        }
    }
    scope.schedulesHeld = pauseScopeInteger(object, QStringLiteral("schedules_held")).value_or(0);
    scope.missionSchedulesHeld = pauseScopeInteger(object, QStringLiteral("mission_schedules_held")).value_or(0);
    if (const vrax::JSONValue *runs = object.find(QStringLiteral("runs_cancelled"));
        runs && runs->kind() == vrax::JSONValue::Kind::Array) {
        const auto &list = runs->asArray();
        const bool allTexts = std::all_of(list.begin(), list.end(), [](const vrax::JSONValue &run) {
            return run.kind() == vrax::JSONValue::Kind::String;
        });
        scope.runsCancelled = allTexts ? list.size() : 0;
    }
    scope.id = QUuid::createUuid();
    return scope;
}

} // namespace velko
