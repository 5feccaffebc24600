// The four answers to an approval: wire values, titles, and which allow.
#include "app/conversations/ApprovalDecisionOption.h"

#include <gtest/gtest.h>

using velko::ApprovalDecisionOption;

TEST(ApprovalDecisionOption, WireValuesTitlesAndAllowing)
{
    const struct
    {
        ApprovalDecisionOption option;
        const char *wire;
        const char *title;
        bool allow;
    } cases[] = {
        {ApprovalDecisionOption::allowOnce, "allow_once", "Allow Once", true},
        {ApprovalDecisionOption::allowAlways, "allow_always", "Always Allow on This Machine…", true},
        {ApprovalDecisionOption::rejectOnce, "reject_once", "Decline Once…", false},
        {ApprovalDecisionOption::rejectAlways, "reject_always", "Always Decline on This Machine…", false},
    };
    QList<ApprovalDecisionOption> order;
    for (const auto &c : cases) {
        EXPECT_EQ(c.option.wireValue(), QString::fromLatin1(c.wire));
        EXPECT_EQ(ApprovalDecisionOption::fromWire(QString::fromLatin1(c.wire)), c.option);
        EXPECT_EQ(c.option.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(c.option.isAllow(), c.allow);
        order.append(c.option);
    }
    EXPECT_EQ(ApprovalDecisionOption::all(), order);
    EXPECT_FALSE(ApprovalDecisionOption::fromWire(QStringLiteral("Allow_Once")));
    EXPECT_FALSE(ApprovalDecisionOption::fromWire(QStringLiteral("allow")));
}
