// What a run waits for from the person.
#include "app/conversations/PendingDecision.h"

#include <gtest/gtest.h>

using velko::PendingDecision;

TEST(PendingDecision, EqualByCaseAndPayload)
{
    using Q = PendingDecision::Question;
    using A = PendingDecision::Approval;
    EXPECT_EQ(PendingDecision(Q{}), PendingDecision(Q{}));
    EXPECT_EQ(PendingDecision(A{}), PendingDecision(A{}));
    EXPECT_NE(PendingDecision(A{}), PendingDecision(Q{}));
    EXPECT_NE(PendingDecision(Q{QStringLiteral("Which?"), {}}), PendingDecision(Q{std::nullopt, {}}));
    EXPECT_NE(PendingDecision(Q{std::nullopt, {QStringLiteral("a")}}), PendingDecision(Q{}));
    EXPECT_NE(PendingDecision(PendingDecision::Paused{}), PendingDecision(PendingDecision::Integration{}));
}
