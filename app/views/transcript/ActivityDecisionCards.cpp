#include "app/views/transcript/ActivityDecisionCards.h"

#include "app/conversations/ConversationActivity.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QString decisionText(const char *text)
{
    return QCoreApplication::translate("ActivityDecisionCards", text);
}

// The row of a card: a spinner while the item is busy, then its buttons at the trailing edge.
QWidget *decisionActionRow(QWidget *card, bool busy, bool enabled, const QList<QPushButton *> &buttons)
{
    auto *row = new QWidget(card);
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    if (busy)
        box->addWidget(transcript::spinner(row));
    box->addStretch(1);
    for (QPushButton *button : buttons) {
        button->setParent(row);
        box->addWidget(button);
    }
    row->setEnabled(enabled);
    return row;
}

} // namespace

DecisionContainer::DecisionContainer(const QColor &tint, const QString &title, const QString &symbol, QWidget *parent)
    : QFrame(parent), m_tint(tint), m_title(title)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *heading =
        transcript::iconLabel(symbol, title, int(TextStyle::callout), palette().color(QPalette::WindowText), this);
    for (QLabel *label : heading->findChildren<QLabel *>())
        ScaledFont::apply(label, TextStyle::callout, QFont::DemiBold);
    column->addWidget(heading);
    setAccessibleName(title);
}

void DecisionContainer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    fill.setAlphaF(0.1);
    QColor edge = m_tint;
    edge.setAlphaF(0.35);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

ActivityDecisionCards::ActivityDecisionCards(std::shared_ptr<ConversationActivity> activity, const QString &agentName,
                                             const ErrorViewEnvironment &, QWidget *parent, Cards which)
    : QWidget(parent), m_activity(std::move(activity)), m_agentName(agentName)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (which == Cards::waitingForSlot) {
        for (const MissionItem &mission : m_activity->missionsInProgress()) {
            if (mission.waitingForSlot)
                column->addWidget(continuationCard(mission));
        }
        return;
    }
    for (const TaskItem &task : m_activity->tasksAwaitingConfirmation())
        column->addWidget(taskCard(task));
    for (const MissionItem &mission : m_activity->missionsAwaitingAuthorization())
        column->addWidget(authorizationCard(mission));
    for (const MissionItem &mission : m_activity->pausedMissions())
        column->addWidget(continuationCard(mission));
}

bool ActivityDecisionCards::hasCards(const ConversationActivity &activity)
{
    return !activity.tasksAwaitingConfirmation().isEmpty() || !activity.missionsAwaitingAuthorization().isEmpty()
           || !activity.pausedMissions().isEmpty();
}

QList<DecisionContainer *> ActivityDecisionCards::cards() const
{
    return findChildren<DecisionContainer *>(Qt::FindDirectChildrenOnly);
}

QPushButton *ActivityDecisionCards::button(const QWidget *card, const QString &text)
{
    for (QPushButton *button : card->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QString ActivityDecisionCards::taskScheduleText(const TaskItem &task, const QLocale &locale)
{
    const std::optional<QDateTime> date = task.nextFireAt ? task.nextFireAt : task.dueAt;
    if (date) {
        const QString written = locale.toString(date->toLocalTime(), QLocale::ShortFormat);
        //: When a task runs; the argument is the written date
        return task.repeats ? QCoreApplication::translate("ActivityDecisionCards", "Repeats · next %1").arg(written)
                            : QCoreApplication::translate("ActivityDecisionCards", "Due %1").arg(written);
    }
    return task.repeats ? decisionText("Repeats") : QString();
}

QWidget *ActivityDecisionCards::taskCard(const TaskItem &task)
{
    //: Task card title; the argument is the agent's name
    auto *card = new DecisionContainer(
        palette().color(QPalette::Highlight),
        QCoreApplication::translate("ActivityDecisionCards", "%1 proposes a task").arg(m_agentName),
        QStringLiteral("checklist"), this);
    auto *title = transcript::label(task.title, int(TextStyle::callout), false, card);
    ScaledFont::apply(title, TextStyle::callout, QFont::Medium);
    card->layout()->addWidget(title);
    if (task.instructions)
        card->layout()->addWidget(transcript::label(*task.instructions, int(TextStyle::callout), true, card));
    const QString schedule = taskScheduleText(task, QLocale());
    if (!schedule.isEmpty())
        card->layout()->addWidget(
            transcript::iconLabel(task.repeats ? QStringLiteral("repeat") : QStringLiteral("calendar"), schedule,
                                  int(TextStyle::caption), transcript::secondaryColour(card), card));
    const bool busy = m_activity->busyIds().contains(task.id);
    const bool assigned = task.assignAgentId || task.assignTeamId;
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString id = task.id;
    auto *decline = new QPushButton(decisionText("Don't Run"));
    connect(decline, &QPushButton::clicked, this, [weak, id] {
        if (auto activity = weak.lock())
            activity->confirmTask(id, false);
    });
    auto *run = new QPushButton(decisionText("Run Now"));
    run->setEnabled(assigned);
    connect(run, &QPushButton::clicked, this, [weak, id] {
        if (auto activity = weak.lock())
            activity->confirmTask(id, true);
    });
    card->layout()->addWidget(decisionActionRow(card, busy, m_activity->canManageTasks() && !busy, {decline, run}));
    if (!m_activity->canManageTasks())
        card->layout()->addWidget(transcript::label(decisionText("Managing tasks needs the Developer role or higher."),
                                                    int(TextStyle::caption), true, card));
    else if (!assigned)
        card->layout()->addWidget(
            transcript::label(decisionText("No agent is assigned to this task, so it can't run yet."),
                              int(TextStyle::caption), true, card));
    return card;
}

QWidget *ActivityDecisionCards::authorizationCard(const MissionItem &mission)
{
    //: Mission card title; the argument is the agent's name
    auto *card = new DecisionContainer(
        QColor(0xff, 0x95, 0x00),
        QCoreApplication::translate("ActivityDecisionCards", "%1 is ready to run a mission").arg(m_agentName),
        QStringLiteral("flag"), this);
    auto *goal = transcript::label(mission.goal, int(TextStyle::callout), false, card);
    ScaledFont::apply(goal, TextStyle::callout, QFont::Medium);
    card->layout()->addWidget(goal);
    const std::optional<QList<MissionItem::Objective>> plan = mission.objectives.carriedValue();
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString id = mission.id;
    if (!plan && mission.objectives.isFailed()) {
        card->layout()->addWidget(
            transcript::label(decisionText("Couldn't load the plan. Authorize is available once it loads."),
                              int(TextStyle::caption), true, card));
        card->layout()->addWidget(new ErrorActionsView(
            *mission.objectives.error(), false,
            [weak, id] {
                if (auto activity = weak.lock()) {
                    activity->markObjectivesLoading(id);
                    activity->loadMissionObjectives(id);
                }
            },
            ErrorViewEnvironment{}, card));
    } else if (!plan) {
        auto *spin = transcript::spinner(card);
        spin->setAccessibleName(decisionText("Loading the plan"));
        card->layout()->addWidget(spin);
    } else if (plan->isEmpty()) {
        card->layout()->addWidget(
            transcript::label(decisionText("The plan has no separate steps."), int(TextStyle::caption), true, card));
    } else {
        for (qsizetype i = 0; i < plan->size(); ++i)
            //: A step of a mission's plan: its position from 1, then its title
            card->layout()->addWidget(transcript::label(
                QCoreApplication::translate("ActivityDecisionCards", "%1. %2").arg(i + 1).arg(plan->at(i).title),
                int(TextStyle::callout), false, card));
    }
    const bool busy = m_activity->busyIds().contains(mission.id);
    auto *decline = new QPushButton(decisionText("Don't Run"));
    connect(decline, &QPushButton::clicked, this, [weak, id] {
        if (auto activity = weak.lock())
            activity->abortMission(id);
    });
    auto *authorize = new QPushButton(decisionText("Authorize"));
    authorize->setEnabled(plan.has_value());
    const QString goalText = mission.goal;
    const QList<MissionItem::Objective> shownPlan = plan.value_or(QList<MissionItem::Objective>());
    const bool hasPlan = plan.has_value();
    connect(authorize, &QPushButton::clicked, this, [weak, id, goalText, shownPlan, hasPlan] {
        // Exactly the goal and plan the card shows.
        if (auto activity = weak.lock(); activity && hasPlan)
            activity->authorizeMission(id, goalText, shownPlan);
    });
    card->layout()->addWidget(
        decisionActionRow(card, busy, m_activity->canAuthorizeMissions() && !busy, {decline, authorize}));
    if (!m_activity->canAuthorizeMissions())
        card->layout()->addWidget(
            transcript::label(decisionText("Missions need a key with permission to manage agents."),
                              int(TextStyle::caption), true, card));
    return card;
}

QWidget *ActivityDecisionCards::continuationCard(const MissionItem &mission)
{
    const bool paused = mission.status.is(MissionStatusValueKind::paused);
    auto *card =
        new DecisionContainer(transcript::secondaryColour(this),
                              paused ? decisionText("Mission paused") : decisionText("Mission waiting for a free slot"),
                              paused ? QStringLiteral("pause.circle") : QStringLiteral("hourglass"), this);
    card->layout()->addWidget(transcript::label(mission.goal, int(TextStyle::callout), false, card));
    const bool busy = m_activity->busyIds().contains(mission.id);
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString id = mission.id;
    auto *go = new QPushButton(paused ? decisionText("Resume") : decisionText("Start"));
    connect(go, &QPushButton::clicked, this, [weak, id, paused] {
        if (auto activity = weak.lock()) {
            if (paused)
                activity->resumeMission(id);
            else
                activity->runMission(id);
        }
    });
    card->layout()->addWidget(decisionActionRow(card, busy, m_activity->canAuthorizeMissions() && !busy, {go}));
    if (!m_activity->canAuthorizeMissions())
        card->layout()->addWidget(
            transcript::label(decisionText("Missions need a key with permission to manage agents."),
                              int(TextStyle::caption), true, card));
    return card;
}

} // namespace velko
