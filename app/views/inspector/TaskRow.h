#pragma once

// TaskRow: an open task of a conversation: its title, when it runs next and
// for whom, and a menu with "Run Now" (only for a task someone is assigned to)
// and "Remove Task…"; a spinner stands in the menu's place while an action on
// the task runs. Without the right to manage tasks the menu is disabled and
// the row's context menu stays empty.
// FinishedTaskRow: a task that is over: its outcome icon and title, and how it
// ended with when it last changed.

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
    // The entries the row's context menu offers now (none while busy or
    // without the right to manage tasks).
    QStringList contextMenuTexts() const;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    bool m_canManage = false;
    bool m_isBusy = false;
};

class FinishedTaskRow : public QWidget
{
    Q_OBJECT

public:
    explicit FinishedTaskRow(const TaskItem &task, QWidget *parent = nullptr);

    // How the task ended, and the symbol of its outcome icon.
    static QString outcomeText(const TaskItem &task);
    static QString outcomeSymbol(const TaskItem &task);
};

} // namespace velko
