#include "app/views/composer/ComposerEnvironment.h"

#include "app/agents/AgentConfiguration.h"
#include "app/conversations/WorkspaceSession.h"

namespace velko {

ComposerWorkspace ComposerWorkspace::of(const std::shared_ptr<WorkspaceSession> &session)
{
    ComposerWorkspace workspace;
    if (!session)
        return workspace;
    workspace.identity = session->identity();
    std::weak_ptr<WorkspaceSession> weak = session;
    workspace.agentHasHire = [weak](const QString &agentId) {
        const auto held = weak.lock();
        return held && held->agentHasHire(agentId);
    };
    workspace.agentConfiguration = [weak](const QString &agentId) -> std::shared_ptr<AgentConfiguration> {
        const auto held = weak.lock();
        return held ? held->agentConfiguration(agentId) : nullptr;
    };
    return workspace;
}

} // namespace velko
