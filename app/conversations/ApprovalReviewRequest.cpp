#include "app/conversations/ApprovalReviewRequest.h"

#include <algorithm>

namespace velko {

QList<QString> ApprovalReviewRequest::ruleToolNames() const
{
    QList<QString> names;
    for (const PendingToolCall &call : calls) {
        if (!call.name.isEmpty() && call.name == call.name.trimmed() && !names.contains(call.name))
            names.append(call.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace velko
