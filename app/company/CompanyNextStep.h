#pragma once

// The one "next step" line of the company page: the single most useful thing
// to look at now, derived from the company overview, the inbox's waiting
// counts and whether the company is paused, with its wording.
//
//   const CompanyNextStep step = CompanyNextStep::derive(overview, inbox.decisionCount, inbox.waitingKinds, paused);
//   title->setText(step.headline());
//   button->setText(step.actionTitle().value_or(QString()));

#include "app/company/CompanyOverview.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace velko {

// What waits in the inbox, by kind; the decision count is the sum of all five.
struct WaitingKinds
{
    qint64 proposals = 0; // proposed company changes
    qint64 approvals = 0; // requests for the person's permission
    qint64 inputs = 0;    // questions for the person
    qint64 reviews = 0;   // results for the person's review
    qint64 paused = 0;    // waiting items of the paused kind

    friend bool operator==(const WaitingKinds &, const WaitingKinds &) = default;
};

// The kind of everything waiting, when it is all of one kind.
enum class WaitingKind { proposals, approvals, inputs, reviews };

struct CompanyNextStepWaiting
{
    qint64 count = 0;
    std::optional<WaitingKind> kind;
    friend bool operator==(const CompanyNextStepWaiting &, const CompanyNextStepWaiting &) = default;
};
struct CompanyNextStepProblem
{
    std::optional<QString> agentName;
    std::optional<QString> reason;
    std::optional<QString> runId;
    friend bool operator==(const CompanyNextStepProblem &, const CompanyNextStepProblem &) = default;
};
struct CompanyNextStepMissionStopped
{
    std::optional<QString> goal;
    QString why;
    bool isEnglish = false; // `why` is the platform's own words, shown as sent
    std::optional<QString> missionId;
    friend bool operator==(const CompanyNextStepMissionStopped &, const CompanyNextStepMissionStopped &) = default;
};
struct CompanyNextStepUpcoming
{
    QString name;
    std::optional<QDateTime> at;
    friend bool operator==(const CompanyNextStepUpcoming &, const CompanyNextStepUpcoming &) = default;
};
struct CompanyNextStepPaused
{
    friend bool operator==(const CompanyNextStepPaused &, const CompanyNextStepPaused &) = default;
};
struct CompanyNextStepQuiet
{
    friend bool operator==(const CompanyNextStepQuiet &, const CompanyNextStepQuiet &) = default;
};

struct CompanyNextStep
{
    using Waiting = CompanyNextStepWaiting;
    using Problem = CompanyNextStepProblem;
    using MissionStopped = CompanyNextStepMissionStopped;
    using Upcoming = CompanyNextStepUpcoming;
    using Paused = CompanyNextStepPaused;
    using Quiet = CompanyNextStepQuiet;

    std::variant<Waiting, Problem, MissionStopped, Upcoming, Paused, Quiet> value;

    template <class T>
    const T *getIf() const
    {
        return std::get_if<T>(&value);
    }

    // `waitingCount` is the inbox's decision count (none when unknown),
    // `waitingKinds` its counts by kind.
    static CompanyNextStep derive(const CompanyOverview &overview, std::optional<qint64> waitingCount,
                                  const std::optional<WaitingKinds> &waitingKinds, bool companyPaused);

    // The line to show.
    QString headline() const;
    // The button's title; none for `upcoming` and `quiet`.
    std::optional<QString> actionTitle() const;

    struct Wording
    {
        std::optional<QString> text;
        bool isPlatformWords = false;
    };
    // A failed run's reason: a known code's wording, else the platform's
    // message when it is wording for a person, else the run outcome's title.
    static Wording reason(const std::optional<QString> &errorCode, const std::optional<QString> &errorMessage);
    // Why a mission was stopped (the clause after the colon).
    static Wording stopWording(const std::optional<QString> &resultCode, const std::optional<QString> &resultSummary);

    friend bool operator==(const CompanyNextStep &, const CompanyNextStep &) = default;
};

} // namespace velko
