#pragma once

// RunHistoryRow: one recent run of a conversation: a status icon, what the
// run was about (the message that started it, else how it stands), and how
// it stands, how long it took and when. The details button, a double click,
// Return or "Show Run Details" open the run's details in a popover.

#include "app/conversations/RunItem.h"
#include "app/views/inspector/RunDetailsPopover.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QToolButton;

namespace velko {

class ConversationActivity;

// The duration of a run in minutes and seconds ("2m 5s"); empty without one.
QString runDurationText(std::optional<double> milliseconds);
// The symbol of a run's status ("checkmark.circle", "hand.raised"…).
QString runStatusSymbol(const RunStatusValue &status);

class RunHistoryRow : public QWidget
{
    Q_OBJECT

public:
    RunHistoryRow(const RunItem &run, std::shared_ptr<ConversationActivity> activity, QWidget *parent = nullptr);

    // The row's title: the run's summary, else its status.
    static QString titleText(const RunItem &run);

    // Opens the run's details.
    void showDetails();
    RunDetailsPopover *popover() const { return m_popover; }
    QToolButton *detailsButton() const { return m_detailsButton; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RunItem m_run;
    std::shared_ptr<ConversationActivity> m_activity;
    QToolButton *m_detailsButton = nullptr;
    QPointer<RunDetailsPopover> m_popover;
};

} // namespace velko
