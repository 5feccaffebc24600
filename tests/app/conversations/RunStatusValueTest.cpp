// Run statuses in the platform's words.
#include "app/conversations/RunStatusValue.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

using velko::RunStatusValue;
using K = RunStatusValue::Kind;

TEST(RunStatusValue, WireWordsMapExactlyAndOthersAreKept)
{
    const struct
    {
        const char *wire;
        K kind;
    } cases[] = {
        {"queued", K::queued},
        {"running", K::running},
        {"completed", K::completed},
        {"failed", K::failed},
        {"cancelled", K::cancelled},
        {"timeout", K::timeout},
        {"guardrail_blocked", K::guardrailBlocked},
        {"paused", K::paused},
        {"awaiting_approval", K::awaitingApproval},
        {"awaiting_input", K::awaitingInput},
        {"auth_required", K::authRequired},
        {"rejected", K::rejected},
        {"Completed", K::unknown},
        {" queued", K::unknown},
        {"canceled", K::unknown},
        {"", K::unknown},
    };
    for (const auto &c : cases) {
        const QString wire = QString::fromLatin1(c.wire);
        const RunStatusValue status = RunStatusValue::fromWire(wire);
        EXPECT_EQ(status.kind(), c.kind) << c.wire;
        EXPECT_EQ(status.wireValue(), wire) << "the word reads back as received: " << c.wire;
        EXPECT_EQ(status.unknownText(), c.kind == K::unknown ? wire : QString()) << c.wire;
    }
}

TEST(RunStatusValue, UnknownNeverEqualsANamedCase)
{
    EXPECT_NE(RunStatusValue::unknown(QStringLiteral("queued")), RunStatusValue(K::queued));
    EXPECT_EQ(RunStatusValue::unknown(QStringLiteral("x")), RunStatusValue::fromWire(QStringLiteral("x")));
    EXPECT_NE(RunStatusValue::unknown(QStringLiteral("x")), RunStatusValue::unknown(QStringLiteral("y")));
    const QSet<RunStatusValue> set{RunStatusValue(K::queued), RunStatusValue::unknown(QStringLiteral("queued")),
                                   RunStatusValue::fromWire(QStringLiteral("queued"))};
    EXPECT_EQ(set.size(), 2);
}
