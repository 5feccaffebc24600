#include "app/company/CompanyNextStep.h"

#include "app/agents/MentionRouting.h"
#include "app/conversations/KeyedText.h"
#include "app/conversations/RunOutcome.h"
#include "app/foundation/text/DateText.h"

#include <QtCore/QCoreApplication>

namespace velko {
namespace {

constexpr const char *nextStepTextContext = "CompanyNextStep";

// A keyed text with a count the translation may inflect by.
QString nextStepCountText(const char *key, const char *comment, const char *englishDefault, qint64 count)
{
    const QString found = QCoreApplication::translate(nextStepTextContext, key, comment, int(count));
    if (found == QLatin1String(key))
        return QString::fromUtf8(englishDefault).replace(QStringLiteral("%n"), QLocale().toString(count));
    return found;
}

std::optional<WaitingKind> waitingKindOf(qint64 count, const std::optional<WaitingKinds> &kinds)
{
    if (!kinds || count <= 0)
        return std::nullopt;
    if (kinds->proposals == count)
        return WaitingKind::proposals;
    if (kinds->approvals == count)
        return WaitingKind::approvals;
    if (kinds->inputs == count)
        return WaitingKind::inputs;
    if (kinds->reviews == count)
        return WaitingKind::reviews;
    return std::nullopt;
}

// The newest by `at`, a missing time counting as the distant past; of equal
// times the earlier in the list.
template <class T>
const T *nextStepNewest(const QList<T> &items)
{
    const T *newest = nullptr;
    for (const T &item : items) {
        if (!newest || (item.at && (!newest->at || *item.at > *newest->at)))
            newest = &item;
    }
    return newest;
}

std::optional<QString> nextStepAgentName(const std::optional<QString> &name)
{
    if (name && nameCarriesHeadAgentTitle(name))
        return QCoreApplication::translate("CompanyOverview", "Chief of Staff", "Company lead agent");
    return name;
}

} // namespace

CompanyNextStep::Wording CompanyNextStep::reason(const std::optional<QString> &errorCode,
                                                 const std::optional<QString> &errorMessage)
{
    if (auto known = RunOutcome::codeTitle(errorCode))
        return {known, false};
    const RunFailure failure = RunFailure::make(errorCode, errorMessage, std::nullopt);
    if (!errorCode || failure.reason == RunFailure::Reason::generic) {
        if (auto words = humanWording(errorMessage))
            return {words, true};
    }
    return {RunOutcome(RunOutcome::Failed{failure}).title(), false};
}

CompanyNextStep::Wording CompanyNextStep::stopWording(const std::optional<QString> &resultCode,
                                                      const std::optional<QString> &resultSummary)
{
    static const std::pair<const char *, KeyedText> known[] = {
        {"watchdog_stuck",
         {QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_why.watchdog_stuck", "Why a mission was stopped"),
          "it made no progress for too long"}},
        {"objectives_failed",
         {QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_why.objectives_failed", "Why a mission was stopped"),
          "its steps failed"}},
        {"planning_failed",
         {QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_why.planning_failed", "Why a mission was stopped"),
          "it could not make a plan"}},
        {"aborted_by_operator",
         {QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_why.aborted_by_operator", "Why a mission was stopped"),
          "stopped by an operator"}},
        {"aborted_by_signal",
         {QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_why.aborted_by_signal", "Why a mission was stopped"),
          "it was stopped"}},
    };
    if (resultCode) {
        for (const auto &entry : known) {
            if (*resultCode == QLatin1String(entry.first))
                return {entry.second.text(nextStepTextContext), false};
        }
    }
    if (resultSummary && !resultSummary->isEmpty())
        return {resultSummary, true};
    return {KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_why.unknown",
                                         "Why a mission was stopped: the platform gave no reason"),
                      "the platform stopped it"}
                .text(nextStepTextContext),
            false};
}

CompanyNextStep CompanyNextStep::derive(const CompanyOverview &overview, std::optional<qint64> waitingCount,
                                        const std::optional<WaitingKinds> &waitingKinds, bool companyPaused)
{
    const auto waiting = [&](qint64 count) {
        return CompanyNextStep{Waiting{count, waitingKindOf(count, waitingKinds)}};
    };
    if (companyPaused)
        return {Paused{}};
    const bool knownPositive = waitingCount && *waitingCount >= 1;

    const auto fallback = [&]() -> CompanyNextStep {
        if (const CompanyOverview::Problem *problem = nextStepNewest(overview.problems)) {
            const Wording why = reason(problem->errorCode, problem->error);
            return {Problem{problem->agentName, why.text, problem->id}};
        }
        if (const CompanyOverview::StoppedMission *mission = nextStepNewest(overview.stoppedMissions)) {
            const Wording why = stopWording(mission->resultCode, mission->resultSummary);
            return {MissionStopped{mission->goal, why.text.value_or(QString()), why.isPlatformWords, mission->id}};
        }
        if (!overview.next.isEmpty())
            return {Upcoming{overview.next.first().name, overview.next.first().nextFireAt}};
        return {Quiet{}};
    };
    const auto waitingTest = [&]() -> CompanyNextStep {
        const std::optional<qint64> count = waitingCount ? waitingCount : overview.decisions;
        if (count && *count >= 1)
            return waiting(*count);
        return fallback();
    };

    if (const auto &hint = overview.nextStep) {
        const QString &code = hint->code;
        if (code == QLatin1String("DECISIONS_WAITING")) {
            if (waitingCount && *waitingCount == 0)
                return fallback();
            if (knownPositive)
                return waiting(*waitingCount);
            return waiting(hint->count.value_or(1));
        }
        if (code == QLatin1String("RUN_FAILED")) {
            if (knownPositive)
                return waiting(*waitingCount);
            const CompanyOverview::Problem *match = nullptr;
            if (hint->runId) {
                for (const auto &problem : overview.problems) {
                    if (problem.id == *hint->runId) {
                        match = &problem;
                        break;
                    }
                }
            }
            const std::optional<QString> agent =
                nextStepAgentName(hint->agentName ? hint->agentName : (match ? match->agentName : std::nullopt));
            const std::optional<QString> errorCode =
                hint->errorCode ? hint->errorCode : (match ? match->errorCode : std::nullopt);
            const Wording why = reason(errorCode, match ? match->error : std::nullopt);
            return {Problem{agent, why.text, hint->runId}};
        }
        if (code == QLatin1String("MISSION_STOPPED")) {
            if (knownPositive)
                return waiting(*waitingCount);
            const CompanyOverview::StoppedMission *match = nullptr;
            if (hint->missionId) {
                for (const auto &mission : overview.stoppedMissions) {
                    if (mission.id == *hint->missionId) {
                        match = &mission;
                        break;
                    }
                }
            }
            const std::optional<QString> resultCode =
                hint->errorCode ? hint->errorCode : (match ? match->resultCode : std::nullopt);
            const Wording why = stopWording(resultCode, match ? match->resultSummary : std::nullopt);
            return {MissionStopped{
                match ? match->goal : std::nullopt, why.text.value_or(QString()), why.isPlatformWords,
                hint->missionId ? hint->missionId : (match ? std::optional<QString>(match->id) : std::nullopt)}};
        }
        if (code == QLatin1String("NEXT_RUN")) {
            if (knownPositive)
                return waiting(*waitingCount);
            if (hint->name)
                return {Upcoming{*hint->name, hint->nextFireAt}};
            return waitingTest();
        }
        if (code == QLatin1String("ALL_QUIET")) {
            if (knownPositive)
                return waiting(*waitingCount);
            return {Quiet{}};
        }
    }
    return waitingTest();
}

QString CompanyNextStep::headline() const
{
    if (const Waiting *w = getIf<Waiting>()) {
        struct KindTexts
        {
            KeyedText one;
            const char *manyKey;
            const char *manyEnglish;
        };
        static const KindTexts kinds[] = {
            {{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.waiting.proposal", "Next step: what waits for the person"),
              "A proposed change is waiting for your decision"},
             QT_TRANSLATE_NOOP("CompanyNextStep", "ia.next.waiting.proposals"),
             "%n proposed changes are waiting for your decision"},
            {{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.waiting.approval", "Next step: what waits for the person"),
              "An agent is waiting for your permission"},
             QT_TRANSLATE_NOOP("CompanyNextStep", "ia.next.waiting.approvals"),
             "%n requests are waiting for your permission"},
            {{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.waiting.input", "Next step: what waits for the person"),
              "An agent is waiting for your answer"},
             QT_TRANSLATE_NOOP("CompanyNextStep", "ia.next.waiting.inputs"),
             "%n questions are waiting for your answer"},
            {{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.waiting.review", "Next step: what waits for the person"),
              "A result is waiting for your review"},
             QT_TRANSLATE_NOOP("CompanyNextStep", "ia.next.waiting.reviews"),
             "%n results are waiting for your review"},
        };
        if (w->kind) {
            const KindTexts &texts = kinds[int(*w->kind)];
            if (w->count == 1)
                return texts.one.text(nextStepTextContext);
            return nextStepCountText(texts.manyKey, "Next step: what waits for the person", texts.manyEnglish,
                                     w->count);
        }
        return nextStepCountText(QT_TRANSLATE_NOOP("CompanyNextStep", "ia.next.waiting"),
                                 "Next step: how many things wait for the person", "%n waiting for you", w->count);
    }
    if (const Problem *p = getIf<Problem>()) {
        const QString agent =
            p->agentName.value_or(QCoreApplication::translate("CompanyNextStep", "Agent", "Fallback name of an agent"));
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.problem",
                                            "Next step: an agent's run failed; the agent and the reason"),
                         "%1 couldn't finish: %2"}
            .text(nextStepTextContext)
            .arg(agent, p->reason.value_or(QString()));
    }
    if (const MissionStopped *m = getIf<MissionStopped>()) {
        if (m->goal)
            return KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_stopped",
                                                "Next step: a mission was stopped; its goal and why"),
                             "The mission \u201C%1\u201D was stopped: %2"}
                .text(nextStepTextContext)
                .arg(*m->goal, m->why);
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_stopped_unnamed",
                                            "Next step: a mission without a goal was stopped; why"),
                         "A mission was stopped: %1"}
            .text(nextStepTextContext)
            .arg(m->why);
    }
    if (const Upcoming *u = getIf<Upcoming>()) {
        const QString time = u->at ? abbreviatedDateAndTime(*u->at, Calendar::current()) : QStringLiteral("\u2014");
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.upcoming",
                                            "Next step: the schedule that runs next, and when"),
                         "Next up: %1, %2"}
            .text(nextStepTextContext)
            .arg(u->name, time);
    }
    if (getIf<Paused>())
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyNextStep", "company.code.COMPANY_PAUSED", "Next step: the company is paused"),
            "This company is paused, so automated work doesn't start."}
            .text(nextStepTextContext);
    return KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.quiet", "Next step: nothing needs the person"),
                     "All quiet: nothing is waiting for you and nothing has failed."}
        .text(nextStepTextContext);
}

std::optional<QString> CompanyNextStep::actionTitle() const
{
    if (getIf<Waiting>())
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.waiting_action", "Button: opens the inbox's waiting items"),
            "Open"}
            .text(nextStepTextContext);
    if (getIf<Problem>())
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.problem_action", "Button: opens the failed work"),
            "See What Happened"}
            .text(nextStepTextContext);
    if (getIf<MissionStopped>())
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyNextStep", "ia.next.mission_action",
                                            "Button: opens the conversation of the stopped mission"),
                         "Open the Mission"}
            .text(nextStepTextContext);
    if (getIf<Paused>())
        return QCoreApplication::translate("CompanyNextStep", "Resume Company",
                                           "Company menu: lets the company's automated work run again");
    return std::nullopt;
}

} // namespace velko
