#pragma once

// What a main window adds for hiring, on the view side: it shows the hire sheet
// over the window while the presenter's hire request holds a start (a request
// of another identity replaces the sheet; closing the sheet, however it
// closes, clears the request), and publishes the window's "Hire an Agent…"
// action, enabled only while the presenter offers it.
//
//   auto presenter = velko::makeModel<velko::HireAgentPresenter>();
//   auto *host = new velko::HireSheetHost(presenter, environment, window);   // child of the window
//   presenter->setWorkspace(session);
//   menu->addAction(host->hireAgentAction());
//
// The sheet's catalog, agent directory and conversations come from the
// presenter's workspace; `environment` gives the rest (the signed-in client,
// icons, error actions, the task registry).

#include "app/agents/HireAgentPresenter.h"
#include "app/views/agents/HireAgentSheet.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QAction;
class QWidget;

namespace velko {

class HireSheetHost : public QObject
{
    Q_OBJECT

public:
    HireSheetHost(std::shared_ptr<HireAgentPresenter> presenter, HireSheetEnvironment environment, QWidget *window);
    ~HireSheetHost() override;

    // The window's published "Hire an Agent…" action.
    QAction *hireAgentAction() const { return m_action; }
    // The sheet on screen; none while no request is held.
    HireAgentSheet *sheet() const { return m_sheet; }

private:
    void followRequest();
    void updateAction();
    void closeSheet();

    std::shared_ptr<HireAgentPresenter> m_presenter;
    HireSheetEnvironment m_environment;
    QWidget *m_window;
    QAction *m_action;
    QPointer<HireAgentSheet> m_sheet;
};

} // namespace velko
