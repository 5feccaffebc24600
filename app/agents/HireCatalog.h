#pragma once

// HireCatalog: the workspace's list of outside agents it can hire by a connect
// command (GET /api/v1/hire/catalog in the person's language), with its load
// state. The workspace session makes one and keeps it; the hire sheet shows it,
// and hiring is offered only while it holds entries.
//
//   auto catalog = velko::makeModel<velko::HireCatalog>(client);
//   co_await catalog->load();            // a second load while one runs returns at once
//   if (catalog->hasEntries()) ...
//
// A 404 reads as an empty catalog; a failed reload keeps the list it had as the
// previous value. Every write of `entries` notifies, also one that changes
// nothing. Main thread only.

#include "app/agents/HireCatalogEntry.h"
#include "app/auth/WorkspaceRole.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>

#include <functional>
#include <optional>

namespace velko {

class HireCatalog : public Model
{
    Q_OBJECT

public:
    // Use makeModel<HireCatalog>(client).
    explicit HireCatalog(vrax::VRAXClient client);
    ~HireCatalog() override;

    const LoadState<QList<HireCatalogEntry>> &entries() const { return m_entries; }
    const vrax::VRAXClient &client() const { return m_client; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    // The held list exists and is not empty.
    bool hasEntries() const;

    // (Re)loads the catalog; returns at once while a load runs. The load is a
    // task of the catalog: cancelling the caller only stops its wait.
    vrax::Task<void> load();

private:
    static vrax::Task<void> fetch(WeakModel<HireCatalog> weak);
    void setEntries(LoadState<QList<HireCatalogEntry>> state);

    LoadState<QList<HireCatalogEntry>> m_entries;
    vrax::VRAXClient m_client;
    std::function<void()> m_onSessionEnded;
    vrax::TaskHandle<void> m_load;
};

// The application menu's "Hire an Agent…": offered to every role but viewers,
// and only while the company's catalog holds an entry.
struct HireAgentMenuAction
{
    QString companyId;
    std::function<void()> open;

    // Two windows of one company publish equal actions.
    friend bool operator==(const HireAgentMenuAction &a, const HireAgentMenuAction &b)
    {
        return a.companyId == b.companyId;
    }
};

std::optional<HireAgentMenuAction> hireAgentMenuAction(const WorkspaceRole &role, const HireCatalog &catalog,
                                                       const QString &companyId, std::function<void()> open);

} // namespace velko
