#pragma once

// The cards of the conversation's tasks and missions that wait for the
// person: a task to confirm ("Don't Run", "Run Now"), a mission's plan to
// authorize (exactly the goal and plan the card shows), and a mission to
// resume or start. They read the activity model and call its operations;
// busy marks live in the model, so a press shows its spinner and disables
// the card's row until the request ends.

#include "app/conversations/MissionItem.h"
#include "app/conversations/TaskItem.h"

#include <QtWidgets/QFrame>

#include <memory>

class QPushButton;

namespace velko {

class ConversationActivity;
class ErrorViewEnvironment;

// The tinted, rounded frame of a decision card with its heading.
class DecisionContainer : public QFrame
{
    Q_OBJECT
public:
    DecisionContainer(const QColor &tint, const QString &title, const QString &symbol, QWidget *parent = nullptr);
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    QString m_title;
};

class ActivityDecisionCards : public QWidget
{
    Q_OBJECT
public:
    // The cards shown: those waiting for the person (tasks to confirm,
    // missions to authorize, paused missions), or the missions under way that
    // wait for a free slot (the inspector lists them as in progress).
    enum class Cards { needsYou, waitingForSlot };

    ActivityDecisionCards(std::shared_ptr<ConversationActivity> activity, const QString &agentName,
                          const ErrorViewEnvironment &errors, QWidget *parent = nullptr, Cards which = Cards::needsYou);

    // Whether any task or mission waits for the person.
    static bool hasCards(const ConversationActivity &activity);
    QList<DecisionContainer *> cards() const;
    // The card's buttons by their text.
    static QPushButton *button(const QWidget *card, const QString &text);

    static QString taskScheduleText(const TaskItem &task, const QLocale &locale);

private:
    QWidget *taskCard(const TaskItem &task);
    QWidget *authorizationCard(const MissionItem &mission);
    QWidget *continuationCard(const MissionItem &mission);

    std::shared_ptr<ConversationActivity> m_activity;
    QString m_agentName;
};

} // namespace velko
