#include "app/company/CompanyOverview.h"

#include "app/agents/MentionRouting.h"
#include "app/company/CompanyJSONFields.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/Formats.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

namespace velko {
namespace {

std::optional<QDateTime> overviewDate(const vrax::JSONObject &object, const QString &key)
{
    return parseISO8601Date(jsonText(object, key));
}

// A name that carries a head-agent title reads as the localized title.
std::optional<QString> overviewAgentName(const std::optional<QString> &name)
{
    if (name && nameCarriesHeadAgentTitle(name))
        return QCoreApplication::translate("CompanyOverview", "Chief of Staff", "Company lead agent");
    return name;
}

std::optional<QDateTime> overviewDay(const std::optional<QString> &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!text || !pattern.match(*text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

} // namespace

std::optional<CompanyOverview> CompanyOverview::parse(const QByteArray &body)
{
    const std::optional<vrax::JSONObject> root = companyJSONDocument(body);
    if (!root)
        return std::nullopt;
    CompanyOverview overview;

    const vrax::JSONValue *spendValue = root->find(QStringLiteral("spend"));
    overview.hasNoSpendCap = spendValue && spendValue->isNull();
    const std::optional<vrax::JSONObject> spend = jsonObject(*root, QStringLiteral("spend"));
    const auto limit = jsonReal(spend, QStringLiteral("limit_usd"));
    const auto spent = jsonReal(spend, QStringLiteral("spent_usd"));
    if (limit && spent) {
        overview.spend =
            Spend{*limit, *spent, jsonText(spend, QStringLiteral("period")),
                  jsonFlag(spend, QStringLiteral("soft_alert")), jsonFlag(spend, QStringLiteral("hard_limit_reached"))};
    }

    const std::optional<vrax::JSONObject> work = jsonObject(*root, QStringLiteral("work"));
    overview.missions = jsonInteger(jsonObject(work, QStringLiteral("missions")), QStringLiteral("total"));
    overview.firstPassRate = jsonReal(jsonObject(work, QStringLiteral("reviews")), QStringLiteral("first_pass_rate"));
    overview.costPerResultUSD = jsonReal(work, QStringLiteral("cost_per_completed_usd"));
    overview.averageMinutes = jsonReal(work, QStringLiteral("avg_minutes_to_complete"));
    overview.windowDays = jsonInteger(*root, QStringLiteral("window_days")).value_or(7);
    overview.decisions = jsonInteger(jsonObject(*root, QStringLiteral("decisions")), QStringLiteral("total"));

    for (const vrax::JSONObject &item : jsonObjectList(*root, QStringLiteral("results"))) {
        const auto id = jsonText(item, QStringLiteral("objective_id"));
        if (!id)
            continue;
        overview.results.append({*id, jsonText(item, QStringLiteral("title")).value_or(QString()),
                                 jsonText(item, QStringLiteral("summary")),
                                 overviewDate(item, QStringLiteral("completed_at"))});
    }

    const std::optional<vrax::JSONObject> problems = jsonObject(*root, QStringLiteral("problems"));
    overview.failedRuns = jsonInteger(problems, QStringLiteral("failed_runs"));
    for (const vrax::JSONObject &item : jsonObjectList(problems, QStringLiteral("recent"))) {
        const auto id = jsonText(item, QStringLiteral("run_id"));
        if (!id)
            continue;
        overview.problems.append({*id, overviewAgentName(jsonText(item, QStringLiteral("agent_name"))),
                                  jsonText(item, QStringLiteral("error_code")), jsonText(item, QStringLiteral("error")),
                                  overviewDate(item, QStringLiteral("at"))});
    }
    overview.stoppedMissionCount = jsonInteger(problems, QStringLiteral("stopped_missions"));
    for (const vrax::JSONObject &item : jsonObjectList(problems, QStringLiteral("missions"))) {
        const auto id = jsonText(item, QStringLiteral("mission_id"));
        if (!id)
            continue;
        overview.stoppedMissions.append(
            {*id, jsonText(item, QStringLiteral("goal")), jsonText(item, QStringLiteral("status")),
             jsonText(item, QStringLiteral("result_code")), jsonText(item, QStringLiteral("result_summary")),
             overviewDate(item, QStringLiteral("at"))});
    }

    for (const vrax::JSONObject &item :
         jsonObjectList(jsonObject(*root, QStringLiteral("activity")), QStringLiteral("by_day"))) {
        const auto date = overviewDay(jsonText(item, QStringLiteral("date")));
        const auto runs = jsonInteger(item, QStringLiteral("runs"));
        const auto failed = jsonInteger(item, QStringLiteral("failed"));
        if (date && runs && failed)
            overview.days.append({*date, *runs, *failed});
    }

    for (const vrax::JSONObject &item : jsonObjectList(*root, QStringLiteral("next"))) {
        const auto id = jsonText(item, QStringLiteral("id"));
        if (!id)
            continue;
        const auto name = jsonText(item, QStringLiteral("name"));
        const bool untitled = !name || *name == *id || (name->size() == 36 && vrax::parseUUID(*name));
        overview.next.append(
            {*id,
             untitled ? QCoreApplication::translate("CompanyOverview", "Untitled", "A thing without a name") : *name,
             overviewDate(item, QStringLiteral("next_fire_at")), jsonText(item, QStringLiteral("cron")),
             ScheduleShape::fromJSON(jsonObject(item, QStringLiteral("shape")))});
    }

    const std::optional<vrax::JSONObject> step = jsonObject(*root, QStringLiteral("next_step"));
    const auto kind = jsonText(step, QStringLiteral("kind"));
    const auto code = jsonText(step, QStringLiteral("code"));
    if (kind && code) {
        overview.nextStep = ServerNextStep{*kind,
                                           *code,
                                           jsonInteger(step, QStringLiteral("count")),
                                           jsonText(step, QStringLiteral("run_id")),
                                           jsonText(step, QStringLiteral("error_code")),
                                           jsonText(step, QStringLiteral("name")),
                                           overviewDate(*step, QStringLiteral("next_fire_at")),
                                           overviewAgentName(jsonText(step, QStringLiteral("agent_name"))),
                                           jsonText(step, QStringLiteral("mission_id"))};
    }
    overview.objective = jsonText(jsonObject(*root, QStringLiteral("company")), QStringLiteral("objective"));
    return overview;
}

} // namespace velko
