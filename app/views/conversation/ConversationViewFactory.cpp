#include "app/views/conversation/ConversationViewFactory.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/shell/AppModel.h"
#include "app/views/conversation/ConversationView.h"
#include "app/views/conversation/QueuedConversationRecoveryView.h"
#include "app/views/shell/SceneEnvironment.h"
#include "app/views/shell/WorkspaceWindow.h"

namespace velko {

WorkspaceViews::Conversation conversationViewFactory()
{
    return [](const WorkspaceViewContext &context, const ConversationDetail &detail, QWidget *parent) -> QWidget * {
        ConversationEnvironment environment;
        environment.workspace = context.session;
        environment.bus = context.model ? context.model->bus().get() : nullptr;
        environment.announcer = context.scene ? context.scene->announcer : nullptr;
        environment.undoStack = context.window ? context.window->undoStack() : nullptr;
        environment.markdown = context.markdown;
        environment.isWithHeadAgent = detail.isWithHeadAgent;
        // One review of queued messages per window, made with its first conversation.
        if (context.window && context.session && !context.window->findChild<QueuedConversationRecoveryHost *>())
            new QueuedConversationRecoveryHost(context.session, environment.errors, context.window);
        return new ConversationView(detail.model, detail.selection, detail.title, detail.agentName, detail.projectName,
                                    context.session ? context.session->connectivity() : nullptr, environment, parent);
    };
}

} // namespace velko
