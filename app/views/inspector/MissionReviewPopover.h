#pragma once

// MissionReviewPopover: the after-action review of a finished mission: its
// goal and outcome, how each objective ended, what went wrong, the lessons
// drawn, and how many phases it went through in how long. It asks the
// activity for the review as it appears and shows "Loading the review…"
// until it is there; a review loaded once shows at once the next time.

#include "app/conversations/MissionItem.h"
#include "app/conversations/MissionReview.h"

#include <QtWidgets/QFrame>

#include <memory>

class QVBoxLayout;

namespace velko {

class ActivityDetailsScrollContent;
class ConversationActivity;

class MissionReviewPopover : public QFrame
{
    Q_OBJECT

public:
    MissionReviewPopover(MissionItem mission, std::shared_ptr<ConversationActivity> activity,
                         QWidget *parent = nullptr);

    // The texts shown now, in order (for tests and accessibility).
    QStringList texts() const;

    // The state line of an objective's outcome: status, verification, retries, cost, abort reason.
    static QString objectiveStateText(const MissionReview::ObjectiveOutcome &outcome);
    // Whether an objective's final status counts as done (the check mark).
    static bool objectiveSucceeded(const QString &finalStatus);
    // "2 phases · 1h 2m 5s".
    static QString phasesText(const QList<MissionReview::Phase> &phases);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *reviewContent(const MissionReview &review, const QList<MissionItem::Objective> &objectives);

    MissionItem m_mission;
    std::shared_ptr<ConversationActivity> m_activity;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_header = nullptr;
    ActivityDetailsScrollContent *m_scroll = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace velko
