#include "app/views/inspector/ActivityInspector.h"

#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationModel.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/CostText.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/inspector/ActionErrorRow.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/LoadStateRows.h"
#include "app/views/inspector/MiddleElidedLabel.h"
#include "app/views/inspector/MissionRow.h"
#include "app/views/inspector/RunHistoryRow.h"
#include "app/views/inspector/TaskRow.h"
#include "app/views/transcript/ActivityDecisionCards.h"
#include "app/views/transcript/LiveRunRow.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

using RunKind = RunStatusValue::Kind;

void activityHeader(QVBoxLayout *column, const QString &title, bool prominent, QWidget *parent)
{
    auto *header = inspectorLabel(title, prominent ? TextStyle::headline : TextStyle::subheadline, parent, !prominent,
                                  QFont::DemiBold);
    header->setContentsMargins(0, 10, 0, 2);
    header->setAccessibleName(title);
    column->addWidget(header);
}

bool activityNeedsYou(const RunStatusValue &status)
{
    return status.is(RunKind::paused) || status.is(RunKind::awaitingApproval) || status.is(RunKind::awaitingInput)
           || status.is(RunKind::authRequired);
}

bool activityUnderWay(const RunStatusValue &status)
{
    return status.is(RunKind::queued) || status.is(RunKind::running) || status.is(RunKind::unknown);
}

// The empty Tasks section: the calendar symbol beside "Nothing scheduled".
QWidget *nothingScheduledRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("nothingScheduled"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(8);
    //: Inspector empty tasks
    QLabel *text = inspectorLabel(ActivityInspector::tr("Nothing scheduled"), TextStyle::callout, row, true);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("calendar.badge.clock"));
    const int size = QFontMetrics(ScaledFont::font(TextStyle::body, contentTextScale(parent))).height();
    icon->setPixmap(
        symbolIcon(QStringLiteral("calendar.badge.clock"), row->palette().color(QPalette::PlaceholderText), size)
            .pixmap(QSize(size, size), row->devicePixelRatioF()));
    hideFromAccessibility(icon);
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return row;
}

} // namespace

ActivityInspector::ActivityInspector(std::shared_ptr<ConversationModel> model, QString agentName, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_agentName(std::move(agentName))
{
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    //: Inspector pane
    m_scroll->setAccessibleName(tr("Activity"));
    frame->addWidget(m_scroll, 1);
    m_footer = new MiddleElidedLabel(this);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    m_footer->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_footer->setContentsMargins(14, 8, 14, 8);
    ScaledFont::apply(m_footer, TextStyle::caption);
    frame->addWidget(m_footer);
    // Only the live run and the activity are shown: typing in the composer redraws nothing here.
    connect(m_model.get(), &ConversationModel::liveChanged, this, &ActivityInspector::scheduleRebuild);
    connect(m_model->activity().get(), &Model::changed, this, &ActivityInspector::scheduleRebuild);
    rebuild();
}

ActivityInspector::~ActivityInspector() = default;

void ActivityInspector::followAgentName(std::function<QString(const QString &agentId)> nameFor)
{
    const bool first = !m_nameFor;
    m_nameFor = std::move(nameFor);
    if (first && m_nameFor)
        connect(m_model.get(), &Model::changed, this, &ActivityInspector::updateAgentName);
    updateAgentName();
}

void ActivityInspector::updateAgentName()
{
    if (!m_nameFor)
        return;
    QString name = m_nameFor(m_model->agentId());
    if (name == m_agentName)
        return;
    m_agentName = std::move(name);
    scheduleRebuild();
}

void ActivityInspector::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this]() {
        m_rebuildQueued = false;
        rebuild();
    });
}

QString ActivityInspector::costFooterText(qint64 runs, double totalUsd)
{
    if (totalUsd > 0 && totalUsd < 0.01)
        //: Inspector footer when the runs' total is under one cent; pluralized
        return tr("%n runs cost less than %1", nullptr, int(runs)).arg(costText(0.01));
    //: Inspector footer: runs with a reported cost and their total; pluralized
    return tr("%n runs cost about %1", nullptr, int(runs)).arg(costText(totalUsd));
}

void ActivityInspector::askToRemoveTask(const TaskItem &task)
{
    if (m_confirmation)
        m_confirmation->deleteLater();
    m_confirmation = new QMessageBox(this);
    m_confirmation->setWindowModality(Qt::WindowModal);
    m_confirmation->setIcon(QMessageBox::Warning);
    //: Remove task confirmation title
    m_confirmation->setText(tr("Remove “%1” from the schedule?").arg(task.title));
    //: Cancel task warning
    m_confirmation->setInformativeText(tr("The task leaves the schedule and won't run again."));
    //: Button
    QPushButton *remove = m_confirmation->addButton(tr("Remove Task"), QMessageBox::DestructiveRole);
    //: Button
    m_confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    const QString id = task.id;
    const std::weak_ptr<ConversationActivity> activity = m_model->activity();
    connect(m_confirmation, &QMessageBox::finished, this, [this, remove, id, activity]() {
        QMessageBox *box = m_confirmation;
        m_confirmation = nullptr;
        if (box && box->clickedButton() == remove) {
            if (const auto model = activity.lock())
                model->setTaskStatus(id);
        }
        if (box)
            box->deleteLater();
    });
    m_confirmation->open();
}

void ActivityInspector::rebuild()
{
    const std::shared_ptr<ConversationActivity> activity = m_model->activity();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 4, 12, 12);
    column->setSpacing(2);

    // 1. The failed action, above every section.
    if (const auto &failed = activity->failedAction()) {
        const std::weak_ptr<ConversationActivity> weak = activity;
        column->addWidget(new ActionErrorRow(
            failed->error,
            [weak]() {
                if (const auto model = weak.lock())
                    model->retryFailedAction();
            },
            [weak]() {
                if (const auto model = weak.lock())
                    model->dismissFailedAction();
            },
            ErrorViewEnvironment(), content));
    }

    const std::optional<LiveRun> &live = m_model->live();
    // 2. Needs You.
    const auto awaitingTasks = activity->tasksAwaitingConfirmation();
    const auto awaitingMissions = activity->missionsAwaitingAuthorization();
    const auto pausedMissions = activity->pausedMissions();
    const bool liveNeedsYou = live && activityNeedsYou(live->status);
    if (liveNeedsYou || !awaitingTasks.isEmpty() || !awaitingMissions.isEmpty() || !pausedMissions.isEmpty()) {
        //: Top-level item: what is waiting for the person
        activityHeader(column, tr("Needs You"), false, content);
        if (liveNeedsYou)
            column->addWidget(new RunStatusLine(*live, m_agentName, false, content));
        if (ActivityDecisionCards::hasCards(*activity))
            column->addWidget(new ActivityDecisionCards(activity, m_agentName, ErrorViewEnvironment(), content));
    }

    // 3. In Progress.
    const auto tasksInProgress = activity->tasksInProgress();
    const auto missionsInProgress = activity->missionsInProgress();
    const bool liveUnderWay = live && activityUnderWay(live->status);
    if (liveUnderWay || !tasksInProgress.isEmpty() || !missionsInProgress.isEmpty()) {
        //: Inspector section
        activityHeader(column, tr("In Progress"), false, content);
        if (liveUnderWay)
            column->addWidget(new RunStatusLine(*live, m_agentName, false, content));
        for (const auto &task : tasksInProgress) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            auto *icon = new QLabel(content);
            icon->setPixmap(symbolIcon(QStringLiteral("checklist"), palette().color(QPalette::WindowText), 14)
                                .pixmap(QSize(14, 14), devicePixelRatioF()));
            line->addWidget(icon, 0, Qt::AlignTop);
            line->addWidget(inspectorLabel(task.title, TextStyle::body, content), 1);
            column->addLayout(line);
        }
        bool waitsForSlot = false;
        for (const auto &mission : missionsInProgress) {
            if (mission.waitingForSlot)
                waitsForSlot = true;
            else
                column->addWidget(new MissionRow(mission, activity, content));
        }
        if (waitsForSlot)
            column->addWidget(new ActivityDecisionCards(activity, m_agentName, ErrorViewEnvironment(), content,
                                                        ActivityDecisionCards::Cards::waitingForSlot));
    }

    const std::weak_ptr<ConversationActivity> weakActivity = activity;
    const auto refresh = [weakActivity]() {
        if (const auto model = weakActivity.lock())
            model->refresh();
    };

    // 4. Tasks.
    //: Inspector section
    activityHeader(column, tr("Tasks"), true, content);
    addLoadStateRows(
        column, activity->tasks(), refresh,
        [&](const QList<TaskItem> &) {
            const auto scheduled = activity->scheduledTasks();
            const auto unscheduled = activity->unscheduledTasks();
            if (scheduled.isEmpty() && unscheduled.isEmpty()) {
                column->addWidget(nothingScheduledRow(content));
            }
            const auto addRow = [&](const TaskItem &task) {
                column->addWidget(new TaskRow(
                    task, activity->canManageTasks(), activity->busyIds().contains(task.id),
                    [weakActivity, id = task.id]() {
                        if (const auto model = weakActivity.lock())
                            model->runTask(id);
                    },
                    [this, task]() { askToRemoveTask(task); }, content));
            };
            for (const auto &task : scheduled)
                addRow(task);
            if (!unscheduled.isEmpty()) {
                //: Inspector subheading for tasks that won't run on their own
                column->addWidget(
                    inspectorLabel(tr("Not scheduled"), TextStyle::caption, content, true, QFont::DemiBold));
                for (const auto &task : unscheduled)
                    addRow(task);
            }
            if ((!scheduled.isEmpty() || !unscheduled.isEmpty()) && !activity->canManageTasks())
                //: Task permission note
                column->addWidget(inspectorLabel(tr("Managing tasks needs the Developer role or higher."),
                                                 TextStyle::caption, content, true));
        },
        QStringLiteral("tasks"), LoadStateRowsEnvironment(), content);

    // 5. Recent Tasks.
    const auto finished = activity->finishedTasks();
    if (!finished.isEmpty()) {
        //: Inspector section
        activityHeader(column, tr("Recent Tasks"), false, content);
        const qsizetype shown =
            m_showsAllFinishedTasks ? finished.size() : std::min<qsizetype>(finished.size(), finishedTasksShown);
        for (qsizetype i = 0; i < shown; ++i)
            column->addWidget(new FinishedTaskRow(finished[i], content));
        if (finished.size() > finishedTasksShown) {
            auto *fold = new QPushButton(m_showsAllFinishedTasks
                                             //: Button that folds a long list back
                                             ? tr("Show Fewer")
                                             //: Button that reveals every finished task; the argument is the count
                                             : tr("Show All (%1)").arg(finished.size()),
                                         content);
            fold->setFlat(true);
            connect(fold, &QPushButton::clicked, this, [this]() {
                m_showsAllFinishedTasks = !m_showsAllFinishedTasks;
                scheduleRebuild();
            });
            column->addWidget(fold, 0, Qt::AlignLeft);
        }
    }

    // 6. Recent Runs.
    //: Inspector section
    activityHeader(column, tr("Recent Runs"), true, content);
    addLoadStateRows(
        column, activity->runs(), refresh,
        [&](const QList<RunItem> &runs) {
            if (runs.isEmpty())
                //: Inspector empty runs
                column->addWidget(inspectorLabel(tr("No runs yet"), TextStyle::body, content, true));
            for (const auto &run : runs)
                column->addWidget(new RunHistoryRow(run, activity, content));
        },
        QStringLiteral("runs"), LoadStateRowsEnvironment(), content);

    // 7. Missions.
    switch (activity->missionsAvailability()) {
    case ConversationActivity::MissionsAvailability::disabled:
        break;
    case ConversationActivity::MissionsAvailability::noPermission:
        //: Inspector section
        activityHeader(column, tr("Missions"), false, content);
        //: Mission permission note
        column->addWidget(inspectorLabel(tr("Missions need a key with permission to manage agents."),
                                         TextStyle::caption, content, true));
        break;
    case ConversationActivity::MissionsAvailability::available: {
        const auto finishedMissions = activity->finishedMissions();
        const auto &missions = activity->missions();
        if (finishedMissions.isEmpty() && !missions.isFailed() && !missions.isLoading())
            break;
        activityHeader(column, tr("Missions"), false, content);
        addLoadStateRows(
            column, missions, refresh,
            [&](const QList<MissionItem> &) {
                for (const auto &mission : finishedMissions)
                    column->addWidget(new MissionRow(mission, activity, content));
            },
            QStringLiteral("missions"), LoadStateRowsEnvironment(), content);
        break;
    }
    }
    column->addStretch(1);

    // Replacing the content keeps the scroll position where it was.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);

    const auto summary = activity->runCostSummary();
    m_footer->setVisible(summary.has_value());
    if (summary) {
        const QString text = costFooterText(summary->count, summary->totalUsd);
        m_footer->setText(text);
        m_footer->setToolTip(text);
        m_footer->setAccessibleName(text);
    }
}

} // namespace velko
