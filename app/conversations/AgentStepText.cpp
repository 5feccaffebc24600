#include "app/conversations/AgentStepText.h"

namespace velko {

std::optional<QString> agentStepText(const vrax::JSONObject &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    const vrax::JSONValue *message = payload.find(QStringLiteral("message"));
    if (message && message->kind() == vrax::JSONValue::Kind::String && !message->asString().isEmpty())
        return message->asString();
    return std::nullopt;
}

} // namespace velko
