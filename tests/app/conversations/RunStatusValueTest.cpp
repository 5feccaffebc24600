// Run statuses in the platform's words.
#include "app/conversations/RunStatusValue.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

using velko::RunStatusValue;
using RunKind = RunStatusValue::Kind;

TEST(RunStatusValue, WireWordsMapExactlyAndOthersAreKept)
{
    const struct
    {
        const char *wire;
        RunKind kind;
    } cases[] = {
        {"queued", RunKind::queued},
        {"running", RunKind::running},
        {"completed", RunKind::completed},
        {"failed", RunKind::failed},
        {"cancelled", RunKind::cancelled},
        {"timeout", RunKind::timeout},
        {"guardrail_blocked", RunKind::guardrailBlocked},
        {"paused", RunKind::paused},
        {"awaiting_approval", RunKind::awaitingApproval},
        {"awaiting_input", RunKind::awaitingInput},
        {"auth_required", RunKind::authRequired},
        {"rejected", RunKind::rejected},
        {"Completed", RunKind::unknown},
        {" queued", RunKind::unknown},
        {"canceled", RunKind::unknown},
        {"", RunKind::unknown},
    };
    for (const auto &c : cases) {
        const QString wire = QString::fromLatin1(c.wire);
        const RunStatusValue status = RunStatusValue::fromWire(wire);
        EXPECT_EQ(status.kind(), c.kind) << c.wire;
        EXPECT_EQ(status.wireValue(), wire) << "the word reads back as received: " << c.wire;
        EXPECT_EQ(status.unknownText(), c.kind == RunKind::unknown ? wire : QString()) << c.wire;
    }
}

TEST(RunStatusValue, UnknownNeverEqualsANamedCase)
{
    EXPECT_NE(RunStatusValue::unknown(QStringLiteral("queued")), RunStatusValue(RunKind::queued));
    EXPECT_EQ(RunStatusValue::unknown(QStringLiteral("x")), RunStatusValue::fromWire(QStringLiteral("x")));
    EXPECT_NE(RunStatusValue::unknown(QStringLiteral("x")), RunStatusValue::unknown(QStringLiteral("y")));
    const QSet<RunStatusValue> set{RunStatusValue(RunKind::queued), RunStatusValue::unknown(QStringLiteral("queued")),
                                   RunStatusValue::fromWire(QStringLiteral("queued"))};
    EXPECT_EQ(set.size(), 2);
}
