#include "app/views/sharing/SharingViewFactory.h"

#include "app/conversations/ConversationModel.h"
#include "app/views/sharing/ShareConversationButton.h"
#include "app/views/shell/SceneEnvironment.h"

namespace velko {

WorkspaceViews::ToolbarItem shareButtonFactory()
{
    return [](const WorkspaceViewContext &context, const ConversationDetail &detail, QWidget *parent) -> QWidget * {
        if (!detail.model || !detail.model->sharing())
            return nullptr;
        // Made for each shown conversation: the options chosen start afresh with another one.
        auto *button = new ShareConversationButton(detail.model->sharing(), parent);
        button->followShareRequests(context.markdown.bus, detail.model.get());
        if (context.scene)
            button->setAnnouncer(context.scene->announcer);
        return button;
    };
}

} // namespace velko
