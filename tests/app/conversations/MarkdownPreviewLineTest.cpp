#include "app/conversations/MarkdownPreviewLine.h"

#include <gtest/gtest.h>

TEST(MarkdownPreviewLine, OnePlainLine)
{
    const struct
    {
        const char *markdown;
        std::optional<QString> preview;
    } cases[] = {
        {"## Plan for today\nmore", "Plan for today"},
        {"> > quoted twice", "quoted twice"},
        {"- [x] Done item", "Done item"},
        {"- * nested bullet", "nested bullet"},
        {"12. Twelfth", "Twelfth"},
        {"3) Third", "Third"},
        {"1986. A good year", "1986. A good year"},
        {"See [the docs](https://exa", "See the docs"},
        {"Look at ![chart", "Look at chart"},
        {"**Bold** and `code` and _it_", "Bold and code and it"},
        {"A [link](https://example.com) here", "A link here"},
        {"\n  \n\t\n", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"\n\n  Second line first  \nthird", "Second line first"},
        {"+ plus bullet", "plus bullet"},
        {"a &amp; b \\* c", "a & b * c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::markdownPreviewLine(QString::fromUtf8(c.markdown)), c.preview) << c.markdown;
}
