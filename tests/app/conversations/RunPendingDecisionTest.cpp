// What a run read back from the platform waits for.
#include "app/conversations/RunPendingDecision.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/GetRunResponse.h"

#include <gtest/gtest.h>

using velko::PendingDecision;
using velko::PendingToolCall;

namespace {

vrax::GetRunResponse runWith(const QByteArray &status, const QByteArray &extra = {})
{
    return vrax::decodeValue<vrax::GetRunResponse>(R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":")"
                                                   + status + R"(","created_at":"2026-01-01T00:00:00Z")" + extra + "}");
}

PendingToolCall pendingCall(const char *id, const char *name)
{
    PendingToolCall c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromLatin1(name);
    return c;
}

} // namespace

TEST(RunPendingDecision, ReadsWhatTheRunWaitsForOrSaysItsDetailsAreMissing)
{
    const QByteArray bridgeCalls = R"(,"execution_mode":"bridge","metadata":{"_approval_tool_calls":)";
    const struct
    {
        const char *name;
        QByteArray status;
        QByteArray extra;
        std::optional<PendingDecision> pending;
        const char *missing; // the code of the error, when the details are missing
    } cases[] = {
        {"running", "running", {}, std::nullopt, nullptr},
        {"unknown status", "thinking", {}, std::nullopt, nullptr},
        {"paused", "paused", {}, PendingDecision(PendingDecision::Paused{}), nullptr},
        {"integration", "auth_required", {}, PendingDecision(PendingDecision::Integration{}), nullptr},
        {"question", "awaiting_input", R"(,"pending_input":{"question":"Which?","options":["A","B"]})",
         PendingDecision(PendingDecision::Question{QStringLiteral("Which?"), {"A", "B"}}), nullptr},
        {"question without text", "awaiting_input", R"(,"pending_input":{})",
         PendingDecision(PendingDecision::Question{std::nullopt, {}}), nullptr},
        {"question missing", "awaiting_input", {}, std::nullopt, "QUESTION_DETAILS_UNAVAILABLE"},
        {"approvals listed", "awaiting_approval", R"(,"pending_approvals":[{"id":"c1","name":"shell","args":{}}])",
         PendingDecision(PendingDecision::Approval{{pendingCall("c1", "shell")}}), nullptr},
        {"empty list wins over metadata", "awaiting_approval",
         R"(,"pending_approvals":[])" + bridgeCalls + R"([{"id":"c1","name":"shell"}]})",
         PendingDecision(PendingDecision::Approval{}), nullptr},
        {"bridge calls", "awaiting_approval", bridgeCalls + R"([{"id":"c1","name":"shell"}]})",
         PendingDecision(PendingDecision::Approval{{pendingCall("c1", "shell")}}), nullptr},
        {"bridge without calls", "awaiting_approval", bridgeCalls + R"([]})",
         PendingDecision(PendingDecision::Approval{}), nullptr},
        {"bridge call unreadable", "awaiting_approval",
         bridgeCalls + R"([{"id":"c1","name":"shell"},{"id":"c2"}]})", std::nullopt, "APPROVAL_DETAILS_UNAVAILABLE"},
        {"async keeps no calls in metadata", "awaiting_approval",
         R"(,"execution_mode":"async","metadata":{"_approval_tool_calls":[]})", std::nullopt,
         "APPROVAL_DETAILS_UNAVAILABLE"},
        {"approval missing", "awaiting_approval", {}, std::nullopt, "APPROVAL_DETAILS_UNAVAILABLE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const vrax::GetRunResponse run = runWith(c.status, c.extra);
        if (c.missing) {
            try {
                velko::pendingDecisionFromRun(run);
                ADD_FAILURE() << "no error";
            } catch (const velko::AppError &error) {
                EXPECT_EQ(error.code, QString::fromLatin1(c.missing));
                EXPECT_EQ(error.kind, velko::AppError::Kind::unexpectedResponse);
                EXPECT_TRUE(velko::isPendingDetailsUnavailable(error));
            }
            continue;
        }
        EXPECT_EQ(velko::pendingDecisionFromRun(run), c.pending);
    }
}
