#pragma once

// RunDetailsPopover: one run in depth: what it was about and how it stands,
// its steps as the platform recorded them (number, status, tools, duration,
// tokens, model calls, cost, error), the model calls outside the steps and
// the run's total cost. It asks the activity for the steps as it appears and
// shows "Loading the steps…" until they are there.

#include "app/conversations/RunItem.h"

#include <QtWidgets/QFrame>

#include <memory>

class QVBoxLayout;

namespace velko {

class ConversationActivity;

class RunDetailsPopover : public QFrame
{
    Q_OBJECT

public:
    RunDetailsPopover(RunItem run, std::shared_ptr<ConversationActivity> activity, QWidget *parent = nullptr);

    // The texts shown now, in order (for tests and accessibility).
    QStringList texts() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    RunItem m_run;
    std::shared_ptr<ConversationActivity> m_activity;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace velko
