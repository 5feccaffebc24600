#include "app/agents/HireAgentPresenter.h"

#include "app/agents/AgentDirectory.h"

#include "sdk/core/async/CancellationError.h"

namespace velko {

HireAgentPresenter::HireAgentPresenter() = default;

HireAgentPresenter::~HireAgentPresenter()
{
    disconnect(m_catalogChanged);
    disconnect(m_requestChanged);
}

QString HireAgentPresenter::companyId() const
{
    return m_workspace ? m_workspace->identity().workspace.id : QString();
}

bool HireAgentPresenter::isViewer() const
{
    return !m_workspace || m_workspace->identity().role.kind() == WorkspaceRole::Kind::viewer;
}

void HireAgentPresenter::setWorkspace(std::shared_ptr<HireWorkspace> workspace)
{
    if (workspace == m_workspace)
        return;
    disconnect(m_catalogChanged);
    disconnect(m_requestChanged);
    m_workspace = std::move(workspace);
    if (m_workspace) {
        if (const auto catalog = m_workspace->hireCatalog())
            m_catalogChanged = connect(catalog.get(), &Model::changed, this, &HireAgentPresenter::updateMenuAction);
        m_requestChanged = m_workspace->observeHireRequest(this, [this] { readHireRequest(); });
    }
    const QString company = companyId();
    if (company != m_loadedCompany) {
        // Keyed by the company: its catalog is loaded once it is shown, and a
        // load for the company shown before stops being waited for.
        m_loadedCompany = company;
        m_catalogLoad = m_workspace ? spawnWeak(this, &HireAgentPresenter::runCatalogLoad) : vrax::TaskHandle<void>();
    }
    ChangeBatch batch(this);
    updateMenuAction();
    readHireRequest();
}

vrax::Task<void> HireAgentPresenter::runCatalogLoad(WeakModel<HireAgentPresenter> weak)
{
    auto load = weak.require()->loadCatalog();
    co_await std::move(load);
}

vrax::Task<void> HireAgentPresenter::loadCatalog()
{
    if (isViewer())
        co_return;
    const auto catalog = m_workspace->hireCatalog();
    if (!catalog)
        co_return;
    auto load = catalog->load();
    try {
        co_await std::move(load);
    } catch (const vrax::CancellationError &) {
        // Only this wait ended; the catalog's own load goes on.
    }
}

void HireAgentPresenter::updateMenuAction()
{
    std::optional<HireAgentMenuAction> action;
    if (m_workspace) {
        if (const auto catalog = m_workspace->hireCatalog()) {
            const std::weak_ptr<HireWorkspace> weak = m_workspace;
            action = hireAgentMenuAction(m_workspace->identity().role, *catalog, companyId(), [weak] {
                if (const auto workspace = weak.lock())
                    workspace->setHireRequest(HireStart::catalog());
            });
        }
    }
    // Equal actions (the same company) are not published again, but the one
    // kept always opens the sheet of the current workspace.
    const bool changed = !(action == m_menuAction);
    m_menuAction = std::move(action);
    if (changed)
        notify(static_cast<Model::Signal>(&HireAgentPresenter::menuActionChanged));
}

std::optional<HireStart> HireAgentPresenter::hireRequest() const
{
    return m_hireRequest;
}

void HireAgentPresenter::readHireRequest()
{
    std::optional<HireStart> request = m_workspace ? m_workspace->hireRequest() : std::nullopt;
    if (velko::setIfChanged(m_hireRequest, std::move(request)))
        notify(static_cast<Model::Signal>(&HireAgentPresenter::hireRequestChanged));
}

void HireAgentPresenter::sheetClosed(const HireStart &start)
{
    if (!m_workspace)
        return;
    const auto current = m_workspace->hireRequest();
    if (current && current->identity() != start.identity())
        return; // another sheet replaced this one
    m_workspace->setHireRequest(std::nullopt);
    readHireRequest();
}

void HireAgentPresenter::recordAgent(const AgentInfo &agent)
{
    if (m_workspace)
        if (const auto directory = m_workspace->agents())
            directory->upsert(agent);
}

void HireAgentPresenter::startConversation(const QString &agentId)
{
    if (m_workspace)
        m_workspace->startNewConversation(agentId);
}

} // namespace velko
