#include "sdk/schema/types/OpenAiChatCompletionUsage.h"

#include "sdk/models/KeptMembers.h"

namespace vrax {

// The members kept beside the known ones are written last and none is
// skipped: one that bears a known member's name gives that member's value.
JSONValue encodeJSON(const OpenAiChatCompletionUsage &value)
{
    return writeKeptMembersOver(encodeFieldsJSON(value), value.additionalProperties);
}

} // namespace vrax
