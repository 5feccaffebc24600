#include "app/views/inspector/InspectorViewFactory.h"

#include "app/views/inspector/ActivityInspector.h"
#include "app/views/inspector/AgentsInspector.h"
#include "app/views/inspector/ConversationInspector.h"
#include "app/views/inspector/FilesInspector.h"
#include "app/views/shell/WorkspaceWindow.h"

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
                if (shown == InspectorTab::activity)
                    return new ActivityInspector(model, agentName, tabParent);
                if (shown == InspectorTab::files)
                    return new FilesInspector(model, FilesInspectorSetup::forWorkspace(workspace.lock(), model),
                                              tabParent);
                return new AgentsInspector(model, AgentsInspectorSetup::forWorkspace(workspace.lock()), tabParent);
            },
            parent);
        inspector->onTabChosen = [window](InspectorTab chosen) {
            if (window)
                window->setInspectorTab(chosen);
        };
        return inspector;
    };
}

} // namespace velko
