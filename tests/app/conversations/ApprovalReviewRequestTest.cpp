// What a conversation keeps about its own decisions: the approval review,
// rule receipts and decisions whose result is unknown.
#include "app/conversations/ApprovalReviewRequest.h"
#include "app/conversations/ApprovalRuleReceipt.h"
#include "app/conversations/DecisionRecoveryReceipt.h"

#include <gtest/gtest.h>

using velko::ApprovalDecisionOption;
using velko::ApprovalReviewRequest;
using Kind = ApprovalReviewRequest::Kind;

namespace {

velko::PendingToolCall call(const char *name)
{
    return velko::PendingToolCall{QStringLiteral("c"), QString::fromLatin1(name), {}, {}, {}, {}};
}

ApprovalReviewRequest review(QList<velko::PendingToolCall> calls, Kind kind = Kind::Allow{})
{
    return ApprovalReviewRequest{QUuid(), kind, QStringLiteral("r1"), QStringLiteral("a1"), std::move(calls), 1, 1};
}

} // namespace

TEST(ApprovalReviewRequest, RuleToolNames)
{
    const struct
    {
        QList<velko::PendingToolCall> calls;
        QList<QString> names;
    } cases[] = {
        {{call("send_email"), call(" send_email"), call(""), call("read_file"), call("send_email")},
         {"read_file", "send_email"}},
        {{call("b\n"), call("\tb")}, {}},
        {{call("B"), call("a")}, {"B", "a"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(review(c.calls).ruleToolNames(), c.names);
}

TEST(ApprovalReviewRequest, KindsCompareByPayload)
{
    EXPECT_NE(Kind(Kind::PermanentRule{"send_email"}), Kind(Kind::PermanentRule{"read_file"}));
    EXPECT_EQ(Kind(Kind::PermanentRule{"send_email"}), Kind(Kind::PermanentRule{"send_email"}));
    EXPECT_NE(Kind(Kind::MachineOption{ApprovalDecisionOption::allowOnce}),
              Kind(Kind::MachineOption{ApprovalDecisionOption::allowAlways}));
    EXPECT_NE(Kind(Kind::Allow{}), Kind(Kind::Reject{}));

    auto a = review({call("x")});
    auto b = a;
    b.departureGeneration = 2;
    EXPECT_NE(a, b) << "every field counts";
}

TEST(DecisionReceipts, StartWaitingWithAFreshPresentation)
{
    const velko::AppError lost(velko::AppError::Kind::timeout, velko::ErrorRecovery::retry());
    const QUuid request = QUuid::createUuid();
    const auto first = velko::DecisionRecoveryReceipt::make(request, QStringLiteral("respond"),
                                                            velko::PendingDecision(velko::PendingDecision::Question{}),
                                                            QStringLiteral("Yes"), lost);
    const auto second =
        velko::DecisionRecoveryReceipt::make(request, QStringLiteral("respond"), first.pending, first.answer, lost);
    EXPECT_EQ(first.id, request);
    EXPECT_EQ(first.outcome, velko::DecisionRecoveryReceipt::Outcome::waiting);
    EXPECT_NE(first.presentationID, second.presentationID);
    EXPECT_NE(first, second);

    const auto rule = velko::ApprovalRuleReceipt::make(QStringLiteral("a1"), QStringLiteral("send_email"));
    EXPECT_FALSE(rule.isSaved);
    EXPECT_EQ(rule.outcome, velko::ApprovalRuleReceipt::Outcome::saving);
    EXPECT_FALSE(rule.error);
    EXPECT_FALSE(rule.id.isNull());
}
