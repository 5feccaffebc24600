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

TEST(ComposerCommandQuery, FindsTheCommandBeingTypedOnlyAtTheEndOfTheFirstLine)
{
    using Range = ComposerCommandQuery::Range;
    const QString eighty(80, QLatin1Char('a'));
    const struct
    {
        QString text;
        std::optional<Range> range;
    } cases[] = {
        {QStringLiteral("/"), Range{0, 1}},
        {QStringLiteral("/rem"), Range{0, 4}},
        {QStringLiteral("/remember"), Range{0, 9}},
        {QStringLiteral("/remember buy milk"), Range{0, 9}}, // an invocation: the "/" and its word
        {QStringLiteral("  /sch"), Range{2, 4}},
        {QStringLiteral("/agent settings"), Range{0, 15}}, // titles hold spaces
        {QStringLiteral("\n/sch"), std::nullopt},
        {QStringLiteral("hi /sch"), std::nullopt},
        {QStringLiteral("/usr/bin"), std::nullopt},
        {QStringLiteral("/a:b"), std::nullopt},
        {QStringLiteral("/a.b"), std::nullopt},
        {QStringLiteral("/a\\b"), std::nullopt},
        {QLatin1Char('/') + eighty, Range{0, 81}},
        {QLatin1Char('/') + eighty + QLatin1Char('a'), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ComposerCommandQuery::range(c.text, c.text.size(), 0, false), c.range);
    }
    // Only with an empty selection at the end, and no composition under way.
    EXPECT_EQ(ComposerCommandQuery::range(QStringLiteral("/rem"), 2, 0, false), std::nullopt);
    EXPECT_EQ(ComposerCommandQuery::range(QStringLiteral("/rem"), 1, 3, false), std::nullopt);
    EXPECT_EQ(ComposerCommandQuery::range(QStringLiteral("/rem"), 4, 0, true), std::nullopt);
    // Eighty characters as a person counts them, not UTF-16 units.
    QString emoji;
    for (int i = 0; i < 80; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_TRUE(ComposerCommandQuery::range(QLatin1Char('/') + emoji, emoji.size() + 1, 0, false).has_value());
}
