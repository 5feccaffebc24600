#include "app/views/inspector/TaskRow.h"

#include "app/views/components/ScaledFont.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QLabel *taskRowLabel(const QString &text, TextStyle style, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    ScaledFont::apply(label, style);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

QString TaskRow::scheduleText(const TaskItem &task)
{
    const std::optional<QDateTime> next = task.nextFireAt ? task.nextFireAt : task.dueAt;
    const QString when = next ? QLocale().toString(next->toLocalTime(), QLocale::ShortFormat) : QString();
    if (task.repeats && next)
        //: Task row: a repeating task and its next run
        return tr("Repeats · next %1").arg(when);
    if (task.repeats)
        //: Task row: a repeating task without a known next run
        return tr("Repeats");
    if (next)
        //: Task row: when a one-off task runs
        return tr("Due %1").arg(when);
    return {};
}

TaskRow::TaskRow(const TaskItem &task, bool canManage, bool isBusy, std::function<void()> runNow,
                 std::function<void()> cancel, QWidget *parent)
    : QWidget(parent), m_isBusy(isBusy)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(taskRowLabel(task.title, TextStyle::body, false, this));
    const QString schedule = scheduleText(task);
    if (!schedule.isEmpty())
        column->addWidget(taskRowLabel(schedule, TextStyle::caption, true, this));
    if (task.agentName)
        column->addWidget(taskRowLabel(*task.agentName, TextStyle::caption, true, this));
    row->addLayout(column, 1);

    m_menu = new QMenu(this);
    //: Task action
    QAction *run = m_menu->addAction(tr("Run Now"));
    //: Task action that asks for confirmation first
    QAction *remove = m_menu->addAction(tr("Remove Task…"));
    run->setEnabled(canManage);
    remove->setEnabled(canManage);
    connect(run, &QAction::triggered, this, [runNow]() {
        if (runNow)
            runNow();
    });
    connect(remove, &QAction::triggered, this, [cancel]() {
        if (cancel)
            cancel();
    });
    if (isBusy) {
        auto *spinner = new QProgressBar(this);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(28);
        //: Accessibility label of a spinner
        spinner->setAccessibleName(tr("In Progress"));
        row->addWidget(spinner, 0, Qt::AlignTop);
    } else {
        m_menuButton = new QToolButton(this);
        m_menuButton->setText(QStringLiteral("⋯"));
        m_menuButton->setAutoRaise(true);
        m_menuButton->setMinimumSize(28, 28);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setMenu(m_menu);
        //: Tooltip of a task row's actions menu
        m_menuButton->setToolTip(tr("Run now or remove from the schedule"));
        //: Accessibility label of a row's actions menu; the argument is the row's title
        m_menuButton->setAccessibleName(tr("Actions for “%1”").arg(task.title));
        row->addWidget(m_menuButton, 0, Qt::AlignTop);
    }
}

void TaskRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_isBusy)
        m_menu->popup(event->globalPos());
}

FinishedTaskRow::FinishedTaskRow(const TaskItem &task, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    column->addWidget(taskRowLabel(task.title, TextStyle::body, false, this));
    const QString outcome = task.status.is(TaskStatusKind::cancelled)
                                //: Finished task outcome
                                ? tr("Cancelled")
                                //: Finished task outcome
                                : tr("Done");
    column->addWidget(taskRowLabel(outcome, TextStyle::caption, true, this));
}

} // namespace velko
