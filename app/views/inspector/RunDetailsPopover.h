#pragma once

// RunDetailsPopover: one run in depth: what it was about and how it stands,
// its steps as the platform recorded them (number, status, tools, duration,
// tokens, model calls, cost, error), the model calls outside the steps and
// the run's total cost. It asks the activity for the steps as it appears, and
// again when the run's status changes while it is open, and shows "Loading
// the steps…" until they are there. Everything under the divider scrolls
// once it is taller than the popover allows.

#include "app/conversations/RunItem.h"

#include <QtWidgets/QFrame>

#include <memory>

class QVBoxLayout;

namespace velko {

class ActivityDetailsScrollContent;
class ConversationActivity;

class RunDetailsPopover : public QFrame
{
    Q_OBJECT

public:
    RunDetailsPopover(RunItem run, std::shared_ptr<ConversationActivity> activity, QWidget *parent = nullptr);

    // The texts shown now, in order (for tests and accessibility).
    QStringList texts() const;
    ActivityDetailsScrollContent *scrollContent() const { return m_scroll; }

    // A step's status as a person reads it ("Running", "Completed", "Failed",
    // otherwise the platform's word made readable); empty without a status.
    static QString stepStatusText(const std::optional<QString> &rawStatus);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void activityChanged();
    void rebuild();
    void fillBody(QWidget *body, QVBoxLayout *column);

    RunItem m_run;
    std::shared_ptr<ConversationActivity> m_activity;
    QWidget *m_header = nullptr;
    ActivityDetailsScrollContent *m_scroll = nullptr;
    QVBoxLayout *m_layout = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace velko
