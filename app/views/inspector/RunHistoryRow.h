#pragma once

// RunHistoryRow: one recent run of a conversation: what it was about, how it
// stands, how long it took and what it cost. Clicking it opens the run's
// details in a popover anchored to the row.

#include "app/conversations/RunItem.h"
#include "app/views/inspector/RunDetailsPopover.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace velko {

class ConversationActivity;

// The duration of a run in minutes and seconds ("2 min 5 s"); empty without one.
QString runDurationText(std::optional<double> milliseconds);

class RunHistoryRow : public QWidget
{
    Q_OBJECT

public:
    RunHistoryRow(const RunItem &run, std::shared_ptr<ConversationActivity> activity, QWidget *parent = nullptr);

    // Opens the run's details (the click does this).
    void showDetails();
    RunDetailsPopover *popover() const { return m_popover; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RunItem m_run;
    std::shared_ptr<ConversationActivity> m_activity;
    QPointer<RunDetailsPopover> m_popover;
};

} // namespace velko
