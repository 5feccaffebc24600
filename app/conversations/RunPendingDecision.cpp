#include "app/conversations/RunPendingDecision.h"

#include "app/conversations/RunStatusValue.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/PendingApproval.h"

namespace velko {

namespace {

AppError pendingDetailsUnavailable(const char *code, const char *detail)
{
    return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromLatin1(detail),
                    std::nullopt, std::nullopt, QString::fromLatin1(code));
}

// The tool calls a bridge run keeps in its metadata; none when any of them
// cannot be read (a partial list would approve less than was asked).
std::optional<QList<PendingToolCall>> bridgeToolCalls(const vrax::GetRunResponse &run)
{
    if (!run.executionMode || run.executionMode->rawValue() != QLatin1String("bridge") || !run.metadata
        || run.metadata->isEmpty())
        return std::nullopt;
    const auto listed = run.metadata->value(QStringLiteral("_approval_tool_calls"));
    const auto items = listed ? listed->arrayValue() : std::nullopt;
    if (!items)
        return std::nullopt;
    QList<PendingToolCall> calls;
    for (const auto &item : *items) {
        auto call = PendingToolCall::fromJSON(item);
        if (!call)
            return std::nullopt;
        calls.append(std::move(*call));
    }
    return calls;
}

} // namespace

std::optional<PendingDecision> pendingDecisionFromRun(const vrax::GetRunResponse &run)
{
    const RunStatusValue status = RunStatusValue::fromWire(run.status.rawValue());
    switch (status.kind()) {
    case RunStatusValue::Kind::paused:
        return PendingDecision(PendingDecision::Paused{});
    case RunStatusValue::Kind::authRequired:
        return PendingDecision(PendingDecision::Integration{});
    case RunStatusValue::Kind::awaitingInput:
        if (!run.pendingInput)
            throw pendingDetailsUnavailable("QUESTION_DETAILS_UNAVAILABLE",
                                            "The run is still awaiting input, but its best-effort pending "
                                            "question was omitted.");
        return PendingDecision(PendingDecision::Question{run.pendingInput->question,
                                                         run.pendingInput->options.value_or(QList<QString>())});
    case RunStatusValue::Kind::awaitingApproval: {
        if (run.pendingApprovals) {
            QList<PendingToolCall> calls;
            for (const auto &approval : *run.pendingApprovals) {
                // The record is read as the platform wrote it, so the call
                // compares equal with the same call read from a run event.
                auto call = PendingToolCall::fromJSON(vrax::encodeJSON(approval));
                if (call)
                    calls.append(std::move(*call));
            }
            return PendingDecision(PendingDecision::Approval{calls});
        }
        if (auto calls = bridgeToolCalls(run))
            return PendingDecision(PendingDecision::Approval{std::move(*calls)});
        throw pendingDetailsUnavailable("APPROVAL_DETAILS_UNAVAILABLE",
                                        "The run is still awaiting approval, but its best-effort pending action "
                                        "details were omitted.");
    }
    default:
        return std::nullopt;
    }
}

bool isPendingDetailsUnavailable(const AppError &error)
{
    return error.code
           && (*error.code == QLatin1String("APPROVAL_DETAILS_UNAVAILABLE")
               || *error.code == QLatin1String("QUESTION_DETAILS_UNAVAILABLE"));
}

} // namespace velko
