#include "app/views/inspector/InspectorViewFactory.h"

#include "app/views/inspector/ActivityInspector.h"
#include "app/views/inspector/AgentsInspector.h"
#include "app/views/inspector/ConversationInspector.h"
#include "app/views/inspector/FilesInspector.h"
#include "app/views/shell/ConversationActionsBundle.h"
#include "app/views/shell/WorkspaceWindow.h"

#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"

#include <QtCore/QPointer>

namespace velko {

WorkspaceViews::Inspector inspectorViewFactory()
{
    return [](const WorkspaceViewContext &context, const ConversationDetail &detail, QWidget *parent) -> QWidget * {
        const QPointer<WorkspaceWindow> window = context.window;
        const InspectorTab tab = window ? window->inspectorTab() : InspectorTab::activity;
        const std::shared_ptr<ConversationModel> model = detail.model;
        const QString agentName = detail.agentName;
        const std::weak_ptr<WorkspaceSession> workspace = context.session;
        auto *inspector = new ConversationInspector(
            model, tab,
            [model, agentName, workspace](InspectorTab shown, QWidget *tabParent) -> QWidget * {
                if (shown == InspectorTab::activity) {
                    auto *activity = new ActivityInspector(model, agentName, tabParent);
                    // The name follows the conversation's agent, which its first load may change.
                    activity->followAgentName([workspace, agentName](const QString &agentId) {
                        if (const auto session = workspace.lock())
                            return session->agentName(agentId.isEmpty() ? std::nullopt
                                                                        : std::optional<QString>(agentId));
                        return agentName;
                    });
                    return activity;
                }
                if (shown == InspectorTab::files)
                    return new FilesInspector(model, FilesInspectorSetup::forWorkspace(workspace.lock(), model),
                                              tabParent);
                return new AgentsInspector(model, AgentsInspectorSetup::forWorkspace(workspace.lock()), tabParent);
            },
            parent);
        // The conversation's own commands, as the menus run them: export runs in the conversation
        // window, which owns its progress and failure alerts; printing goes to the print dialog.
        const std::shared_ptr<ConversationActions> commands =
            makeConversationActions(model, context.session, context.markdown.bus);
        inspector->setConversationCommands([commands]() { commands->exportConversation(); },
                                           [commands]() { return commands->canPrint(); },
                                           [commands]() { commands->printConversation(); });
        inspector->onTabChosen = [window](InspectorTab chosen) {
            if (window)
                window->setInspectorTab(chosen);
        };
        return inspector;
    };
}

} // namespace velko
