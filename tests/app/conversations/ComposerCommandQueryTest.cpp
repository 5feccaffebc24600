// Local commands typed in the composer.
#include "app/conversations/ComposerCommandQuery.h"

#include <gtest/gtest.h>

using velko::ComposerCommandQuery;
using ID = ComposerCommandQuery::CommandID;

TEST(ComposerCommandQuery, ReadsTheTypedCommandAndItsArgument)
{
    const struct
    {
        const char *text;
        std::optional<ID> id;
        const char *argument;
        qsizetype prefixStart;
        qsizetype prefixLength;
    } cases[] = {
        {"/remember", std::nullopt, "", 0, 0}, // a word alone is still being typed
        {"/remember ", ID::remember, "", 0, 10},
        {"/Memory  pick up the keys", ID::remember, "pick up the keys", 0, 9},
        {"  /task call the bank ", ID::schedule, "call the bank ", 2, 6},
        {"/Schedule call\nthe bank", ID::schedule, "call\nthe bank", 0, 10},
        {"/note call the bank", std::nullopt, "", 0, 0},
        {"\n/task call", std::nullopt, "", 0, 0}, // not on the first line
        {"hello /task call", std::nullopt, "", 0, 0},
        {"", std::nullopt, "", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto invocation = ComposerCommandQuery::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(invocation.has_value(), c.id.has_value());
        if (!invocation)
            continue;
        EXPECT_EQ(invocation->id, *c.id);
        EXPECT_EQ(invocation->argument, QString::fromUtf8(c.argument));
        EXPECT_EQ(invocation->prefixStart, c.prefixStart);
        EXPECT_EQ(invocation->prefixLength, c.prefixLength);
    }
}
