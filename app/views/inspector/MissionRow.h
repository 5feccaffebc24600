#pragma once

// MissionRow: one mission of the conversation in the activity inspector: its
// goal with a flag, where it stands, and at its trailing edge either the
// review button of a finished mission (it opens the after-action review) or,
// while it runs, a spinner during an action or a menu with "Pause" and
// "Stop Mission…". Stopping asks first; nothing is sent before "Stop Mission".

#include "app/conversations/MissionItem.h"
#include "app/views/inspector/MissionReviewPopover.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QMenu;
class QMessageBox;
class QToolButton;

namespace velko {

class ConversationActivity;

class MissionRow : public QWidget
{
    Q_OBJECT

public:
    MissionRow(const MissionItem &mission, std::shared_ptr<ConversationActivity> activity, QWidget *parent = nullptr);

    static bool isFinished(const MissionItem &mission);

    // Opens the mission review (a finished mission only).
    void showReview();
    // Asks whether to stop the mission.
    void askToStop();

    QToolButton *reviewButton() const { return m_reviewButton; }
    QToolButton *menuButton() const { return m_menuButton; }
    QWidget *busySpinner() const { return m_spinner; }
    // The entries of the actions menu and of the context menu, in order.
    QList<QAction *> missionActions() const;
    // What the context menu holds now (empty while busy).
    QStringList contextMenuTexts() const;
    MissionReviewPopover *reviewPopover() const { return m_review; }
    QMessageBox *stopConfirmation() const { return m_confirmation; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QMenu *buildContextMenu();

    MissionItem m_mission;
    std::shared_ptr<ConversationActivity> m_activity;
    QToolButton *m_reviewButton = nullptr;
    QToolButton *m_menuButton = nullptr;
    QWidget *m_spinner = nullptr;
    QMenu *m_menu = nullptr;
    QPointer<MissionReviewPopover> m_review;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace velko
