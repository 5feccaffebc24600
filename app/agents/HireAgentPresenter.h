#pragma once

// HireAgentPresenter: what a main window adds for hiring, on the model side:
// the binding to its workspace session's hire request (the hire sheet is shown
// while the request holds a start, and closing the sheet clears it), the
// window's "Hire an Agent…" menu action, and the load of the company's hire
// catalog, run again whenever the window shows another company.
//
//   auto presenter = velko::makeModel<velko::HireAgentPresenter>();
//   presenter->setWorkspace(session);                   // the window's company
//   if (const auto &action = presenter->menuAction()) action->open();
//   // the view side (HireSheetPresenter) shows the sheet for hireRequest()
//
// The menu action is offered to every role but viewers, and only while the
// catalog holds an entry; two windows of one company publish equal actions.
// The catalog load belongs to the presenter: a new company or the presenter's
// end cancels it (only its wait: the catalog's own load goes on).
// Main thread only.

#include "app/agents/HireCatalog.h"
#include "app/agents/HireConnection.h"
#include "app/auth/Identity.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QMetaObject>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AgentDirectory;

// What the hire presenter reads and writes of a workspace session; the session
// implements it, tests use a double.
class HireWorkspace
{
public:
    virtual ~HireWorkspace() = default;

    // The signed-in identity of the session, fixed for its life: the role and
    // the company (workspace.id).
    virtual const Identity &identity() const = 0;
    // The workspace's one hire catalog.
    virtual std::shared_ptr<HireCatalog> hireCatalog() const = 0;
    // The workspace's agent directory; none: hired agents are not recorded.
    virtual std::shared_ptr<AgentDirectory> agents() const = 0;

    // The observable hire request: any view sets it to open the hire sheet;
    // the sheet's binding clears it when the sheet closes.
    virtual std::optional<HireStart> hireRequest() const = 0;
    virtual void setHireRequest(std::optional<HireStart> request) = 0;
    // Calls `slot` (in `receiver`'s context) after every change of the request.
    virtual QMetaObject::Connection observeHireRequest(QObject *receiver, std::function<void()> slot) = 0;

    // Opens a new conversation with the agent.
    virtual void startNewConversation(const QString &agentId) = 0;
};

class HireAgentPresenter : public Model
{
    Q_OBJECT

public:
    // Use makeModel<HireAgentPresenter>().
    HireAgentPresenter();
    ~HireAgentPresenter() override;

    // The workspace of the window; none while it shows no company. Another
    // company cancels the earlier catalog load and loads its own catalog.
    void setWorkspace(std::shared_ptr<HireWorkspace> workspace);
    const std::shared_ptr<HireWorkspace> &workspace() const { return m_workspace; }
    // The company the catalog load is keyed by; empty without a workspace.
    QString companyId() const;

    // The binding: the start of the sheet to show; none: no sheet.
    std::optional<HireStart> hireRequest() const;
    // The sheet of `start` closed (Done, Open Chat or the window's own close):
    // the request goes back to none, unless another start replaced it.
    void sheetClosed(const HireStart &start);

    // The published "Hire an Agent…" action of this window: none for a
    // viewer, or while the catalog holds no entry.
    const std::optional<HireAgentMenuAction> &menuAction() const { return m_menuAction; }

    // Loads the company's catalog; nothing for a viewer.
    vrax::Task<void> loadCatalog();

    // For the sheet: every agent a hire reports goes to the directory, and
    // "Open Chat" opens a conversation with the hired agent.
    void recordAgent(const AgentInfo &agent);
    void startConversation(const QString &agentId);

signals:
    // The request to show changed (a sheet opens, is replaced or closes).
    void hireRequestChanged();
    // The published menu action appeared, went or names another company.
    void menuActionChanged();

private:
    static vrax::Task<void> runCatalogLoad(WeakModel<HireAgentPresenter> weak);
    void updateMenuAction();
    void readHireRequest();
    bool isViewer() const;

    std::shared_ptr<HireWorkspace> m_workspace;
    std::optional<HireStart> m_hireRequest;
    std::optional<HireAgentMenuAction> m_menuAction;
    QString m_loadedCompany;
    vrax::TaskHandle<void> m_catalogLoad;
    QMetaObject::Connection m_catalogChanged;
    QMetaObject::Connection m_requestChanged;
};

} // namespace velko
