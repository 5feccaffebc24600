#include "app/views/shell/ConversationActionsBundle.h"

#include "app/conversations/ConversationModel.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/views/sharing/ConversationPrinting.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace velko {

std::shared_ptr<ConversationActions> makeConversationActions(std::shared_ptr<ConversationModel> model,
                                                             std::weak_ptr<WorkspaceSession> workspace,
                                                             NotificationBus *bus)
{
    auto actions = std::make_shared<ConversationActions>();
    actions->model = model;
    actions->workspace = std::move(workspace);
    actions->bus = bus;
    const QPointer<NotificationBus> target = bus;
    const std::weak_ptr<ConversationModel> weak = model;
    const auto post = [target, weak](void (NotificationBus::*notify)(const QObject *)) {
        return [target, weak, notify]() {
            if (const auto m = weak.lock(); m && target)
                (target.data()->*notify)(m.get());
        };
    };
    actions->exportConversation = post(&NotificationBus::postExportRequested);
    actions->share = post(&NotificationBus::postShareRequested);
    actions->attach = post(&NotificationBus::postAttachFilesRequested);
    actions->attachStored = post(&NotificationBus::postAttachWorkspaceFilesRequested);
    actions->printableEntries = [](const QList<TranscriptEntry> &entries) { return printableEntries(entries); };
    actions->printTranscript = [](const QString &title, const QString &agentName,
                                  const QList<TranscriptEntry> &entries) {
        printConversation(PrintedConversation{title, agentName, entries}, QApplication::activeWindow());
    };
    return actions;
}

} // namespace velko
