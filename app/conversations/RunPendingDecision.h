#pragma once

// What a run read back from the platform waits for.

#include "app/conversations/PendingDecision.h"
#include "app/foundation/service/AppError.h"

#include <optional>

namespace vrax {
struct GetRunResponse;
}

namespace velko {

// The decision a run waits for: an approval of its tool calls, an answer, a
// service connection or a resume; none for a run that waits for nothing.
// Throws AppError (unexpectedResponse, retry) with the code
// "APPROVAL_DETAILS_UNAVAILABLE" or "QUESTION_DETAILS_UNAVAILABLE" when the
// run waits for something whose details the platform left out: an empty
// decision would leave the person nothing to act on.
std::optional<PendingDecision> pendingDecisionFromRun(const vrax::GetRunResponse &run);

// Whether the error is one of the two that pendingDecisionFromRun throws.
bool isPendingDetailsUnavailable(const AppError &error);

} // namespace velko
