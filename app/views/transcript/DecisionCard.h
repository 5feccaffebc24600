#pragma once

// The card of a live run that waits for the person: approval of the tool
// calls it wants to make, an answer to a question, a service connection, or
// the resumption of a paused run. "Allow Once" and "Resume" decide in the
// card; everything that needs more (a note, a reason, a machine option, a
// permanent rule) opens the approval review through the model.
//
// Every requested tool is named by its label and by its full raw name:
// a label alone drops what comes before the last "/", so
// "evil-server/send_email" would read as the harmless "Send email".

#include "app/conversations/LiveRun.h"
#include "app/conversations/PendingDecision.h"

#include <QtWidgets/QFrame>

#include <memory>

class QMenu;
class QPushButton;
class QToolButton;

namespace velko {

class ConversationModel;
class NotificationBus;

class DecisionCard : public QFrame
{
    Q_OBJECT
public:
    DecisionCard(std::shared_ptr<ConversationModel> model, const PendingDecision &pending, const LiveRun &run,
                 const QString &agentName, NotificationBus *bus = nullptr, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // The approval's controls, when the card shows an approval.
    QPushButton *declineButton() const { return m_decline; }
    QToolButton *allowButton() const { return m_allow; }
    QMenu *allowMenu() const { return m_allowMenu; }
    QPushButton *resumeButton() const { return m_resume; }

    // The tool's label, and the raw name as sent by the platform when it differs from the label.
    static QWidget *toolNameLines(const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildApproval(const PendingDecision::Approval &approval);
    void buildQuestion(const PendingDecision::Question &question);
    void buildPaused();
    void buildIntegration();
    void addReadOnlyNote();
    void addPendingDetailsError();

    std::shared_ptr<ConversationModel> m_model;
    LiveRun m_run;
    QString m_agentName;
    NotificationBus *m_bus;
    QString m_title;
    QColor m_tint;
    QPushButton *m_decline = nullptr;
    QToolButton *m_allow = nullptr;
    QMenu *m_allowMenu = nullptr;
    QPushButton *m_resume = nullptr;
};

} // namespace velko
