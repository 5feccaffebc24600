// A workspace session as the hire presenter sees it: an identity, a hire
// catalog, an agent directory and the observable hire request.
#pragma once

#include "app/agents/AgentDirectory.h"
#include "app/agents/HireAgentPresenter.h"

#include <QtCore/QStringList>

namespace velko::test {

class FakeHireWorkspace : public Model, public HireWorkspace
{
public:
    FakeHireWorkspace(const vrax::VRAXClient &client, const QString &companyId, WorkspaceRole role)
        : catalog(makeModel<HireCatalog>(client)), directory(makeModel<AgentDirectory>(client))
    {
        m_identity.workspace.id = companyId;
        m_identity.role = std::move(role);
    }

    const Identity &identity() const override { return m_identity; }
    std::shared_ptr<HireCatalog> hireCatalog() const override { return catalog; }
    std::shared_ptr<AgentDirectory> agents() const override { return directory; }
    std::optional<HireStart> hireRequest() const override { return m_request; }
    void setHireRequest(std::optional<HireStart> request) override
    {
        ++requestWrites;
        setIfChanged(m_request, std::move(request));
    }
    QMetaObject::Connection observeHireRequest(QObject *receiver, std::function<void()> slot) override
    {
        return QObject::connect(this, &Model::changed, receiver, std::move(slot));
    }
    void startNewConversation(const QString &agentId) override { conversations.append(agentId); }

    std::shared_ptr<HireCatalog> catalog;
    std::shared_ptr<AgentDirectory> directory;
    QStringList conversations;
    int requestWrites = 0;

private:
    Identity m_identity;
    std::optional<HireStart> m_request;
};

} // namespace velko::test
