#pragma once

// ActivityInspector: the Activity tab of the conversation inspector. One
// column gathers what waits for the person, what is under way, the scheduled
// and finished tasks, the recent runs and the finished missions of the
// conversation, and below it what the runs cost. It loads nothing itself:
// the activity model keeps its lists current, and the view reads them, offers
// Try Again for a list that failed and calls the model's task operations.

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace velko {

class ConversationModel;
class MiddleElidedLabel;
struct TaskItem;

class ActivityInspector : public QWidget
{
    Q_OBJECT

public:
    // The most finished tasks shown until the person unfolds the list.
    static constexpr int finishedTasksShown = 10;

    ActivityInspector(std::shared_ptr<ConversationModel> model, QString agentName, QWidget *parent = nullptr);
    ~ActivityInspector() override;

    // The conversation's agent as the rows and cards name it.
    const QString &agentName() const { return m_agentName; }
    // Names the agent through `nameFor` now and again whenever the
    // conversation's agent changes.
    void followAgentName(std::function<QString(const QString &agentId)> nameFor);

    // Asks to remove a task from the schedule; the person confirms first.
    void askToRemoveTask(const TaskItem &task);
    QMessageBox *removeTaskConfirmation() const { return m_confirmation; }
    MiddleElidedLabel *costFooter() const { return m_footer; }

    // The text of the runs' cost, or empty when no run reports one.
    static QString costFooterText(qint64 runs, double totalUsd);

private:
    void scheduleRebuild();
    void rebuild();
    void updateAgentName();

    std::shared_ptr<ConversationModel> m_model;
    QString m_agentName;
    std::function<QString(const QString &agentId)> m_nameFor;
    QScrollArea *m_scroll = nullptr;
    MiddleElidedLabel *m_footer = nullptr;
    QMessageBox *m_confirmation = nullptr;
    bool m_showsAllFinishedTasks = false;
    bool m_rebuildQueued = false;
};

} // namespace velko
