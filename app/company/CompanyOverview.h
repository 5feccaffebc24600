#pragma once

// The company's dashboard over a window of recent days: spend against the
// cap, waiting decisions, missions and their results, failed runs, stopped
// missions, runs per day, the schedules that run next, the platform's next
// step and the objective. A figure the platform did not report is absent,
// never zero: the page shows "No verified data" in its place.

#include "app/company/ScheduleShape.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct CompanyOverviewSpend
{
    double limitUSD = 0;
    double spentUSD = 0;
    std::optional<QString> period; // "daily", "weekly", anything else reads as a month
    bool softAlert = false;
    bool hardLimitReached = false;

    friend bool operator==(const CompanyOverviewSpend &, const CompanyOverviewSpend &) = default;
};

struct CompanyOverviewResult
{
    QString id;
    QString title;
    std::optional<QString> summary;
    std::optional<QDateTime> completedAt;

    friend bool operator==(const CompanyOverviewResult &, const CompanyOverviewResult &) = default;
};

struct CompanyOverviewProblem
{
    QString id; // the failed run
    std::optional<QString> agentName;
    std::optional<QString> errorCode;
    std::optional<QString> error; // the platform's own words
    std::optional<QDateTime> at;

    friend bool operator==(const CompanyOverviewProblem &, const CompanyOverviewProblem &) = default;
};

struct CompanyOverviewStoppedMission
{
    QString id;
    std::optional<QString> goal;
    std::optional<QString> status;
    std::optional<QString> resultCode;
    std::optional<QString> resultSummary;
    std::optional<QDateTime> at;

    friend bool operator==(const CompanyOverviewStoppedMission &, const CompanyOverviewStoppedMission &) = default;
};

struct CompanyOverviewDay
{
    QDateTime date; // midnight UTC
    qint64 runs = 0;
    qint64 failed = 0;

    friend bool operator==(const CompanyOverviewDay &, const CompanyOverviewDay &) = default;
};

struct CompanyOverviewUpcoming
{
    QString id;
    QString name;
    std::optional<QDateTime> nextFireAt;
    std::optional<QString> cron;
    std::optional<ScheduleShape> shape;

    friend bool operator==(const CompanyOverviewUpcoming &, const CompanyOverviewUpcoming &) = default;
};

// The platform's suggested next step ("COMPANY_PAUSED", "DECISIONS_WAITING",
// "RUN_FAILED", "MISSION_STOPPED", "NEXT_RUN", "ALL_QUIET", …).
struct CompanyOverviewNextStep
{
    QString kind;
    QString code;
    std::optional<qint64> count;
    std::optional<QString> runId;
    std::optional<QString> errorCode;
    std::optional<QString> name;
    std::optional<QDateTime> nextFireAt;
    std::optional<QString> agentName;
    std::optional<QString> missionId;

    friend bool operator==(const CompanyOverviewNextStep &, const CompanyOverviewNextStep &) = default;
};

struct CompanyOverview
{
    using Spend = CompanyOverviewSpend;
    using Result = CompanyOverviewResult;
    using Problem = CompanyOverviewProblem;
    using StoppedMission = CompanyOverviewStoppedMission;
    using Day = CompanyOverviewDay;
    using Upcoming = CompanyOverviewUpcoming;
    using ServerNextStep = CompanyOverviewNextStep;

    qint64 windowDays = 7;
    std::optional<Spend> spend;
    bool hasNoSpendCap = false; // the platform said explicitly that no cap is set
    std::optional<qint64> decisions;
    std::optional<qint64> missions;
    std::optional<double> firstPassRate; // a fraction: 1 means all
    std::optional<double> costPerResultUSD;
    std::optional<double> averageMinutes;
    QList<Result> results;
    std::optional<qint64> failedRuns;
    QList<Problem> problems;
    std::optional<qint64> stoppedMissionCount;
    QList<StoppedMission> stoppedMissions;
    QList<Day> days;
    QList<Upcoming> next;
    std::optional<ServerNextStep> nextStep;
    std::optional<QString> objective;

    // None when the bytes are not JSON or not an object; never fails
    // otherwise: every missing or ill-typed value takes its default.
    static std::optional<CompanyOverview> parse(const QByteArray &body);

    friend bool operator==(const CompanyOverview &, const CompanyOverview &) = default;
};

} // namespace velko
