// Mission statuses in the platform's words, any other word kept.
#include "app/conversations/MissionStatusValue.h"

#include <gtest/gtest.h>

using velko::MissionStatusValue;

TEST(MissionStatusValue, WireWordsExactlyElseOther)
{
    using K = MissionStatusValue::Kind;
    const struct
    {
        const char *word;
        K kind;
    } cases[] = {
        {"draft", K::draft},         {"planning", K::planning}, {"awaiting_authorization", K::awaitingAuthorization},
        {"executing", K::executing}, {"paused", K::paused},     {"verifying", K::verifying},
        {"completed", K::completed}, {"failed", K::failed},     {"aborted", K::aborted},
        {" paused", K::other},       {"Paused", K::other},      {"", K::other},
    };
    for (const auto &c : cases) {
        const auto value = MissionStatusValue::fromWire(QString::fromUtf8(c.word));
        EXPECT_EQ(value.kind(), c.kind) << c.word;
        EXPECT_EQ(value.otherText(), c.kind == K::other ? QString::fromUtf8(c.word) : QString()) << c.word;
    }
    EXPECT_EQ(MissionStatusValue::fromWire("x"), MissionStatusValue::other("x"));
    EXPECT_NE(MissionStatusValue::fromWire("x"), MissionStatusValue::other("y"));
    EXPECT_EQ(qHash(MissionStatusValue::other("x")), qHash(MissionStatusValue::fromWire("x")));
}
