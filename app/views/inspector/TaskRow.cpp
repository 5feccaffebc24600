#include "app/views/inspector/TaskRow.h"

#include "app/views/components/MetadataLine.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/RunHistoryRow.h"
#include "app/views/transcript/ActivityDecisionCards.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

TaskRow::TaskRow(const TaskItem &task, bool canManage, bool isBusy, std::function<void()> runNow,
                 std::function<void()> cancel, QWidget *parent)
    : QWidget(parent), m_canManage(canManage), m_isBusy(isBusy)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(inspectorLabel(task.title, TextStyle::body, this));
    const QString schedule = ActivityDecisionCards::taskScheduleText(task, QLocale());
    if (!schedule.isEmpty())
        column->addWidget(transcript::iconLabel(task.repeats ? QStringLiteral("repeat") : QStringLiteral("calendar"),
                                                schedule, int(TextStyle::caption), transcript::secondaryColour(this),
                                                this));
    const bool assigned = task.assignAgentId || task.assignTeamId;
    if (!assigned)
        //: Task without assignee
        column->addWidget(inspectorLabel(tr("No agent assigned"), TextStyle::caption, this, true));
    else if (task.agentName)
        column->addWidget(inspectorLabel(*task.agentName, TextStyle::caption, this, true));
    row->addLayout(column, 1);
    row->addSpacing(4);

    m_menu = new QMenu(this);
    //: Task action
    QAction *run = m_menu->addAction(tr("Run Now"));
    m_menu->addSeparator();
    //: Task action
    QAction *remove = m_menu->addAction(tr("Remove Task…"));
    // Only a task someone is assigned to can run; removing is always offered.
    run->setEnabled(assigned);
    connect(run, &QAction::triggered, this, [runNow]() {
        if (runNow)
            runNow();
    });
    connect(remove, &QAction::triggered, this, [cancel]() {
        if (cancel)
            cancel();
    });
    if (isBusy) {
        row->addWidget(transcript::spinner(this), 0, Qt::AlignTop);
    } else {
        m_menuButton = new QToolButton(this);
        // The desktop's symbol set has no ellipsis circle: the ellipsis character stands in.
        m_menuButton->setText(QStringLiteral("\u22EF"));
        m_menuButton->setAutoRaise(true);
        m_menuButton->setMinimumSize(28, 28);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        m_menuButton->setMenu(m_menu);
        m_menuButton->setEnabled(canManage);
        //: Tooltip
        m_menuButton->setToolTip(tr("Task actions"));
        //: Accessibility label of an actions menu; the argument is the task title, mission goal or memory entry
        m_menuButton->setAccessibleName(tr("Actions for “%1”").arg(task.title));
        row->addWidget(m_menuButton, 0, Qt::AlignTop);
    }
}

QStringList TaskRow::contextMenuTexts() const
{
    QStringList out;
    if (!m_canManage || m_isBusy)
        return out;
    for (const QAction *action : m_menu->actions()) {
        if (!action->isSeparator())
            out.append(action->text());
    }
    return out;
}

void TaskRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_canManage && !m_isBusy)
        m_menu->popup(event->globalPos());
}

QString FinishedTaskRow::outcomeText(const TaskItem &task)
{
    if (task.status.is(TaskStatusKind::cancelled))
        //: Finished task outcome
        return tr("Removed from the schedule");
    if (!task.lastRunStatus || task.lastRunStatus->is(RunStatusValue::Kind::completed))
        //: Finished task outcome
        return tr("Done");
    return transcript::runStatusLabel(*task.lastRunStatus);
}

QString FinishedTaskRow::outcomeSymbol(const TaskItem &task)
{
    if (task.status.is(TaskStatusKind::cancelled))
        return QStringLiteral("minus.circle");
    if (!task.lastRunStatus)
        return QStringLiteral("checkmark.circle");
    return runStatusSymbol(*task.lastRunStatus);
}

FinishedTaskRow::FinishedTaskRow(const TaskItem &task, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    const QString symbol = outcomeSymbol(task);
    auto *icon = new QLabel(this);
    icon->setObjectName(symbol);
    icon->setPixmap(
        symbolIcon(symbol, palette().color(QPalette::PlaceholderText), 16).pixmap(QSize(16, 16), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(inspectorLabel(task.title, TextStyle::body, this));
    auto *meta = new MetadataLine({outcomeText(task)}, task.updatedAt, this);
    ScaledFont::apply(meta, TextStyle::caption);
    meta->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(meta);
    row->addLayout(column, 1);
    setAccessibleName(task.title + QStringLiteral(", ") + meta->text());
}

} // namespace velko
