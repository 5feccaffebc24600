#pragma once

// TaskRow: an open task of a conversation: its title, when it runs next and
// for whom, and a menu with "Run Now" and "Remove Task…"; a spinner stands in
// the menu's place while an action on the task runs.
// FinishedTaskRow: a task that is done or cancelled, with how it ended.

#include "app/conversations/TaskItem.h"

#include <QtWidgets/QWidget>

#include <functional>

class QToolButton;
class QMenu;

namespace velko {

class TaskRow : public QWidget
{
    Q_OBJECT

public:
    TaskRow(const TaskItem &task, bool canManage, bool isBusy, std::function<void()> runNow,
            std::function<void()> cancel, QWidget *parent = nullptr);

    QToolButton *menuButton() const { return m_menuButton; }
    QMenu *actionsMenu() const { return m_menu; }
    // The schedule line: when it runs next, or that it repeats.
    static QString scheduleText(const TaskItem &task);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    bool m_isBusy = false;
};

class FinishedTaskRow : public QWidget
{
    Q_OBJECT

public:
    explicit FinishedTaskRow(const TaskItem &task, QWidget *parent = nullptr);
};

} // namespace velko
