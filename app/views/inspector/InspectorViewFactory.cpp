#include "app/views/inspector/InspectorViewFactory.h"

#include "app/views/inspector/ActivityInspector.h"
#include "app/views/inspector/AgentsInspector.h"
#include "app/views/inspector/ConversationInspector.h"
#include "app/views/inspector/FilesInspector.h"
#include "app/views/sharing/ConversationPrinting.h"
#include "app/views/shell/WorkspaceWindow.h"

#include "app/conversations/ConversationModel.h"
#include "app/foundation/runtime/NotificationBus.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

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
        // Export runs in the conversation window, which owns its progress and failure alerts.
        const QPointer<NotificationBus> bus = context.markdown.bus;
        const std::weak_ptr<ConversationModel> weakModel = model;
        const QString title = detail.title;
        const QPointer<ConversationInspector> shown = inspector;
        inspector->setConversationCommands(
            [bus, weakModel]() {
                if (const auto conversation = weakModel.lock(); conversation && bus)
                    bus->postExportRequested(conversation.get());
            },
            [weakModel]() {
                const auto conversation = weakModel.lock();
                return conversation && !QApplication::activeModalWidget()
                       && !printableEntries(conversation->transcriptEntries().value_or(QList<TranscriptEntry>()))
                               .isEmpty();
            },
            [weakModel, title, agentName, shown]() {
                const auto conversation = weakModel.lock();
                if (!conversation || !shown)
                    return;
                PrintedConversation printed;
                printed.title = conversation->sessionId()
                                    ? title
                                    //: Printed conversation title when it has none
                                    : QCoreApplication::translate("InspectorViewFactory", "Conversation");
                printed.agentName = agentName;
                printed.entries = conversation->transcriptEntries().value_or(QList<TranscriptEntry>());
                printConversation(printed, shown->window());
            });
        inspector->onTabChosen = [window](InspectorTab chosen) {
            if (window)
                window->setInspectorTab(chosen);
        };
        return inspector;
    };
}

} // namespace velko
