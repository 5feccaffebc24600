#include "app/conversations/SnippetCleaning.h"

#include <gtest/gtest.h>

using velko::cleanSnippet;

TEST(SnippetCleaning, RemovesMarkdownAndTheBrokenPiecesCutsLeave)
{
    const struct
    {
        const char16_t *text;
        const char16_t *cleaned;
    } cases[] = {
        {u"see [the guide](a/b) now", u"see the guide now"},
        {u"![chart](a/b.png) grows", u"chart grows"},
        // A link whose closing parenthesis was cut.
        {u"see [the guide](a/b", u"see the guide"},
        // The tail of a link whose start was cut.
        {u"\u2026guide](a/b) for more", u"\u2026guide for more"},
        // The cut tail of an address after a leading ellipsis, with its dash.
        {u"\u2026guide/intro) \u2013 Welcome back", u"\u2026Welcome back"},
        {u"...docs/page/ \u2014 Next", u"...Next"},
        {u"\u2026see the guide", u"\u2026see the guide"},
        // An opening bracket nothing closes.
        {u"See [the", u"See the"},
        {u"See ![the", u"See the"},
        {u"Read the **final** text", u"Read the final text"},
        {u"Read the __final__ text", u"Read the final text"},
        {u"a `code` word", u"a code word"},
        {u"~~old~~ new", u"old new"},
        {u"shows _growth_.", u"shows growth."},
        {u"*very* good", u"very good"},
        {u"\u2026*cut* here", u"\u2026cut here"},
        {u"done *", u"done"},
        {u"done _*", u"done"},
        {u"## Plan for today", u"Plan for today"},
        {u"\u2026### Notes", u"\u2026Notes"},
        {u"item #4", u"item #4"},
        {u"2 * 3", u"2 * 3"},
        {u"snake_case stays", u"snake_case stays"},
        {u"a  b", u"a b"},
        {u"a   b", u"a  b"},
        {u"  padded  ", u" padded "},
        {u" lead", u" lead"},
        {u"line\nbreak", u"line\nbreak"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(cleanSnippet(text), QString::fromUtf16(c.cleaned)) << text.toStdString();
    }
}
