#include "app/views/conversation/ConversationViewFactory.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/platform/Preferences.h"
#include "app/shell/AppModel.h"
#include "app/views/components/ErrorViewEnvironment.h"
#include "app/views/composer/ComposerActionSheet.h"
#include "app/views/conversation/ConversationPermissionsMenu.h"
#include "app/views/conversation/ConversationView.h"
#include "app/views/conversation/WindowScreenshotCapture.h"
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
        if (context.model) {
            // Banners, rows and sheets offer "Sign In Again", "Enter Code…" and
            // "Open Settings…" only with the sign-in and settings actions wired.
            if (context.scene && context.scene->tasks && context.model->auth())
                environment.errors = ErrorViewEnvironment::forAuth(context.model->auth(), *context.scene->tasks);
            if (const auto preferences = context.model->preferences()) {
                environment.errors.preferences = preferences.get();
                environment.showsAgentDetails =
                    preferences->boolValue(QStringLiteral("transcript.showsAgentDetails")).value_or(false);
            }
        }
        QWidget *host = context.window ? static_cast<QWidget *>(context.window) : parent;
        auto *capture = host->findChild<WindowScreenshotCapture *>();
        if (!capture)
            capture = new WindowScreenshotCapture(context.scene ? context.scene->windowGrabbing : nullptr, host);
        environment.screenshots = capture;
        environment.sheets.composerAction =
            ComposerActionSheet::factory(context.session, environment.errors, environment.announcer);
        return new ConversationView(detail.model, detail.selection, detail.title, detail.agentName, detail.projectName,
                                    context.session ? context.session->connectivity() : nullptr, environment, parent);
    };
}

WorkspaceViews::ToolbarItem permissionsMenuFactory()
{
    return [](const WorkspaceViewContext &context, const ConversationDetail &detail, QWidget *parent) -> QWidget * {
        std::shared_ptr<AgentConfiguration> configuration;
        const QString agentId = detail.model->agentId();
        if (context.session && !agentId.isEmpty() && context.session->identity().allows(QStringLiteral("agents:read"))
            && !context.session->agentHasHire(agentId))
            configuration = context.session->agentConfiguration(agentId);
        QPointer<NotificationBus> bus = context.model ? context.model->bus().get() : nullptr;
        std::weak_ptr<ConversationModel> weakModel = detail.model;
        auto chooseAutonomy = [bus, weakModel](AutonomyLevel level) {
            const auto model = weakModel.lock();
            if (!bus || !model)
                return;
            ComposerCommandRequest request;
            request.autonomy = autonomyWireWord(level);
            request.agentID = model->agentId();
            bus->postComposerCommandRequested(model.get(), request);
        };
        auto open = [bus, weakModel](const QString &command) {
            const auto model = weakModel.lock();
            if (!bus || !model)
                return;
            ComposerCommandRequest request;
            request.command = command;
            bus->postComposerCommandRequested(model.get(), request);
        };
        return new ConversationPermissionsMenu(configuration, detail.agentName, chooseAutonomy, open, parent);
    };
}

} // namespace velko
