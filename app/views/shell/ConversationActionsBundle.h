#pragma once

// The bundle of menu commands a conversation view publishes for its model:
// export, share and the two attach commands post their requests for the
// model on the bus; printing goes to the print dialog over the key window.
//
//   m_actions = makeConversationActions(m_model, m_environment.workspace, m_environment.bus);

#include "app/shell/FocusedActions.h"

#include <memory>

namespace velko {

class ConversationModel;
class NotificationBus;
class WorkspaceSession;

std::shared_ptr<ConversationActions> makeConversationActions(std::shared_ptr<ConversationModel> model,
                                                             std::weak_ptr<WorkspaceSession> workspace,
                                                             NotificationBus *bus);

} // namespace velko
