#include "app/conversations/MarkdownBlockNode.h"

#include <gtest/gtest.h>

namespace velko {
namespace {

using BlockKind = MarkdownBlockNode::Kind;
constexpr quint8 emphasized = quint8(MarkdownIntent::emphasized);
constexpr quint8 strong = quint8(MarkdownIntent::stronglyEmphasized);
constexpr quint8 code = quint8(MarkdownIntent::code);
constexpr quint8 struck = quint8(MarkdownIntent::strikethrough);

const QString fileAddress = QStringLiteral("/api/v1/files/0F8FAD5B-D9CB-469F-A165-70867728950E/content");

QList<MarkdownBlockNode> parse(const char *markdown)
{
    return MarkdownBlockNode::parse(QString::fromUtf8(markdown));
}

MarkdownBlockNode only(const char *markdown)
{
    const auto blocks = parse(markdown);
    EXPECT_EQ(blocks.size(), 1) << markdown;
    return blocks.isEmpty() ? MarkdownBlockNode::rule() : blocks.first();
}

TEST(MarkdownBlockNode, EmptyAndBlankTextsHaveNoBlocksAndARuleIsOne)
{
    EXPECT_TRUE(parse("").isEmpty());
    EXPECT_TRUE(parse("  \n\t\n").isEmpty());
    EXPECT_EQ(parse("---"), QList{MarkdownBlockNode::rule()});
}

TEST(MarkdownBlockNode, HeadingsKeepTheirLevelAndLoseTheirMarks)
{
    const auto blocks = parse("# One\n\n###### Six *deep*");
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].level(), 1);
    EXPECT_EQ(blocks[1].level(), 6);
    EXPECT_EQ(MarkdownBlockNode::plainText(blocks), QStringLiteral("One\n\nSix deep"));
}

TEST(MarkdownBlockNode, InlineStylesBecomeIntentBits)
{
    const MarkdownBlockNode node = only("a *b **c*** `d` ~~e~~ [f](https://x.test/p)");
    ASSERT_EQ(node.kind(), BlockKind::paragraph);
    MarkdownInlineText expected;
    expected.append(QStringLiteral("a "));
    expected.append(QStringLiteral("b "), emphasized);
    expected.append(QStringLiteral("c"), emphasized | strong);
    expected.append(QStringLiteral(" "));
    expected.append(QStringLiteral("d"), code);
    expected.append(QStringLiteral(" "));
    expected.append(QStringLiteral("e"), struck);
    expected.append(QStringLiteral(" "));
    expected.append(QStringLiteral("f"), 0, QUrl(QStringLiteral("https://x.test/p")));
    EXPECT_EQ(node.text(), expected);
}

TEST(MarkdownBlockNode, BreaksAndInlineTags)
{
    struct Case
    {
        const char *markdown;
        const char *characters;
    } cases[] = {
        {"one\ntwo", "one two"},
        {"one  \ntwo", "one\ntwo"},
        {"one<BR/>two", "one\ntwo"},
        {"a <span>b</span> c", "a b c"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(only(c.markdown).text().characters(), QString::fromUtf8(c.characters)) << c.markdown;
}

TEST(MarkdownBlockNode, PicturesAndLinksOfPlatformFilesBecomeFiles)
{
    const MarkdownBlockNode picture = only(("![chart](" + fileAddress + ")").toUtf8());
    EXPECT_EQ(picture,
              MarkdownBlockNode::file(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("chart")));
    const MarkdownBlockNode link = only(("[report](" + fileAddress + "?download=1)").toUtf8());
    EXPECT_EQ(link.kind(), BlockKind::file);
    EXPECT_EQ(link.label(), QStringLiteral("report"));

    EXPECT_EQ(only(("![chart](" + fileAddress + ") and more").toUtf8()).kind(), BlockKind::paragraph);
    EXPECT_EQ(only("[site](https://example.test/api/v1/other)").kind(), BlockKind::paragraph);
}

TEST(MarkdownBlockNode, WebPicturesAreImagesAndOtherSchemesStayInline)
{
    const MarkdownBlockNode https = only("![](HTTPS://example.test/cat.png)");
    ASSERT_EQ(https.kind(), BlockKind::image);
    EXPECT_TRUE(https.alt().isEmpty());

    const MarkdownBlockNode ftp = only("![](ftp://example.test/cat.png)");
    ASSERT_EQ(ftp.kind(), BlockKind::paragraph);
    ASSERT_EQ(ftp.text().runs().size(), 1);
    EXPECT_EQ(ftp.text().runs()[0].text, QStringLiteral("ftp://example.test/cat.png"));
    EXPECT_EQ(ftp.text().runs()[0].link, QUrl(QStringLiteral("ftp://example.test/cat.png")));
    EXPECT_EQ(only("![a cat](ftp://example.test/cat.png)").text().characters(), QStringLiteral("a cat"));
}

TEST(MarkdownBlockNode, Formulas)
{
    EXPECT_EQ(only("$$ x^2 + 1 $$"), MarkdownBlockNode::math(QStringLiteral("x^2 + 1")));
    EXPECT_EQ(only("\\\\[ a \\\\]"), MarkdownBlockNode::math(QStringLiteral("a")));
    EXPECT_EQ(only("$$$$").kind(), BlockKind::paragraph);
    EXPECT_EQ(only("$$   $$").kind(), BlockKind::paragraph);
    // A single backslash escapes the bracket: plain brackets, no formula.
    EXPECT_EQ(only("\\[ a \\]").kind(), BlockKind::paragraph);
}

TEST(MarkdownBlockNode, HTMLBlocksAreStrippedAndReadAgain)
{
    const auto wrapped = parse("<div>\n\n**bold** text\n\n</div>");
    ASSERT_FALSE(wrapped.isEmpty());
    EXPECT_EQ(wrapped[0].text().runs()[0].intents, strong);
    EXPECT_TRUE(parse("<!-- a note -->").isEmpty());
    EXPECT_EQ(only("<!-- a > b -->").text().characters(), QStringLiteral("b -->"));
}

TEST(MarkdownBlockNode, HTMLWithoutAClosedTagIsShownAsWritten)
{
    // Stripping removes nothing from these: reading them again would find
    // the same HTML block without end.
    for (const char *text : {"<div", "<!-- open", "<div\n<div\n<p", "<table><tr><td"}) {
        const auto blocks = parse(text);
        for (const auto &block : blocks)
            EXPECT_EQ(block.kind(), BlockKind::paragraph) << text;
    }
    EXPECT_EQ(only("<div").text().characters(), QStringLiteral("<div"));
    // What stripping leaves may open an HTML block again: that one is shown as is.
    EXPECT_EQ(parse("<div>y</div>\n<p"),
              (QList{MarkdownBlockNode::paragraph(MarkdownInlineText(QStringLiteral("y"))),
                     MarkdownBlockNode::paragraph(MarkdownInlineText(QStringLiteral("<p")))}));
}

TEST(MarkdownBlockNode, CodeBlocks)
{
    EXPECT_EQ(only("```  swift  \nlet a = 1\n\n\n```"),
              MarkdownBlockNode::code(QStringLiteral("swift"), QStringLiteral("let a = 1")));
    EXPECT_EQ(only("```\nx\n```").language(), std::nullopt);
    EXPECT_EQ(only("    indented\n").language(), std::nullopt);
    EXPECT_EQ(only("    indented\n").plainText(QStringLiteral("> ")), QStringLiteral("indented"));
}

TEST(MarkdownBlockNode, ListsAndTheirPlainText)
{
    const MarkdownBlockNode numbered = only("3. three\n4. four");
    EXPECT_TRUE(numbered.list().ordered);
    EXPECT_EQ(numbered.list().start, 3);
    EXPECT_EQ(numbered.plainText(), QStringLiteral("3. three\n4. four"));

    const MarkdownBlockNode tasks = only("- [ ] open\n- [x] done\n- plain");
    EXPECT_EQ(tasks.list().items[0].checked, false);
    EXPECT_EQ(tasks.list().items[1].checked, true);
    EXPECT_EQ(tasks.list().items[2].checked, std::nullopt);
    EXPECT_EQ(tasks.plainText(), QStringLiteral("\u2610 open\n\u2611\uFE0E done\n\u2022 plain"));
    EXPECT_EQ(only("1. [X] done").plainText(), QStringLiteral("\u2611\uFE0E done"));

    const MarkdownBlockNode loose = only("- first\n\n  second");
    EXPECT_EQ(loose.plainText(QStringLiteral("> ")), QStringLiteral("> \u2022 first\n>    \n>    second"));
}

TEST(MarkdownBlockNode, QuotesIndentTheirPlainText)
{
    EXPECT_EQ(MarkdownBlockNode::plainText(parse("> a\n>\n> b")), QStringLiteral("> a\n\n> b"));
}

TEST(MarkdownBlockNode, Tables)
{
    const MarkdownBlockNode node = only("| a | b | c |\n|:-|:-:|--:|\n| 1 | 2 | 3 |\n| 4 |");
    const MarkdownTable &table = node.table();
    EXPECT_EQ(table.alignments, (QList{MarkdownTable::Alignment::leading, MarkdownTable::Alignment::center,
                                       MarkdownTable::Alignment::trailing}));
    EXPECT_EQ(node.plainText(), QStringLiteral("a\tb\tc\n1\t2\t3\n4\t\t"));

    MarkdownTable wide;
    wide.header = {MarkdownInlineText(QStringLiteral("h"))};
    wide.rows = {{MarkdownInlineText(QStringLiteral("1")), MarkdownInlineText(QStringLiteral("2"))}};
    EXPECT_EQ(wide.columnCount(), 2);
    wide.rows.clear();
    EXPECT_EQ(wide.columnCount(), 1);
    EXPECT_EQ(MarkdownTable().columnCount(), 0);
}

TEST(MarkdownBlockNode, EqualityIsByContent)
{
    EXPECT_EQ(parse("para *x*\n\n- a\n- b"), parse("para *x*\n\n- a\n- b"));
    EXPECT_NE(parse("- a"), parse("1. a"));
    EXPECT_EQ(qHash(parse("# h")[0]), qHash(parse("# h")[0]));
    MarkdownInlineText pieces;
    pieces.append(QStringLiteral("ab"));
    pieces.append(QStringLiteral("c"));
    EXPECT_EQ(pieces, MarkdownInlineText(QStringLiteral("abc")));
}

} // namespace
} // namespace velko
