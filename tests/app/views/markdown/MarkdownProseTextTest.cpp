#include "app/views/markdown/MarkdownProseText.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextLayout>

#include <QtGui/QFontMetricsF>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace velko {
namespace {

using Kind = MarkdownBlockNode::Kind;

QList<MarkdownBlockNode> parseProse(const char *markdown)
{
    return MarkdownBlockNode::parse(QString::fromUtf8(markdown));
}

std::unique_ptr<QTextDocument> prose(const char *markdown, int depth = 0)
{
    return MarkdownProseText::document(parseProse(markdown), Qt::black, depth, 13);
}

QStringList paragraphs(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

TEST(MarkdownSegment, CutsProseRunsAroundOtherBlocks)
{
    const auto blocks = parseProse("a\n\nb\n\n```\nc\n```\n\n- l\n\n# h\n\nz");
    const auto segments = MarkdownSegment::segments(blocks);
    ASSERT_EQ(segments.size(), 5);
    EXPECT_EQ(segments[0], (MarkdownSegment{true, {blocks[0], blocks[1]}}));
    EXPECT_EQ(segments[1], (MarkdownSegment{false, {blocks[2]}}));
    EXPECT_EQ(segments[2], (MarkdownSegment{true, {blocks[3]}}));
    EXPECT_EQ(segments[3], (MarkdownSegment{false, {blocks[4]}}));
    EXPECT_EQ(segments[4], (MarkdownSegment{true, {blocks[5]}}));
    EXPECT_TRUE(MarkdownSegment::segments({}).isEmpty());
    EXPECT_FALSE(isMarkdownProse(parseProse("- a\n- b\n  > quoted")[0]));
    EXPECT_TRUE(isMarkdownProse(parseProse("- a\n  - b")[0]));
}

TEST(MarkdownProseText, ParagraphsWithTheirSpacing)
{
    for (const int depth : {0, 1}) {
        const auto document = prose("A\n\nB  \nC", depth);
        EXPECT_EQ(paragraphs(*document), (QStringList{QStringLiteral("A"), QStringLiteral("B\u2028C")}));
        EXPECT_EQ(document->begin().blockFormat().bottomMargin(), depth == 0 ? 8 : 4);
        EXPECT_EQ(document->lastBlock().blockFormat().bottomMargin(), 0);
    }
    EXPECT_TRUE(prose("")->toPlainText().isEmpty());
}

TEST(MarkdownProseText, ListMarkersStandInATabbedColumn)
{
    const auto document = prose("9. a\n10. b\n11. c");
    EXPECT_EQ(paragraphs(*document),
              (QStringList{QStringLiteral("\t9.\ta"), QStringLiteral("\t10.\tb"), QStringLiteral("\t11.\tc")}));
    const QTextBlockFormat format = document->begin().blockFormat();
    const auto tabs = format.tabPositions();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0].type, QTextOption::RightTab);
    EXPECT_EQ(tabs[1].type, QTextOption::LeftTab);
    const double numberWidth =
        std::ceil(QFontMetricsF(MarkdownProseText::baseFont(13)).horizontalAdvance(QStringLiteral("11."))) + 2;
    EXPECT_DOUBLE_EQ(tabs[0].position, std::max(22.0 * 13 / textStylePointSize(TextStyle::body), numberWidth));
    EXPECT_DOUBLE_EQ(format.leftMargin(), tabs[1].position);
    EXPECT_DOUBLE_EQ(format.leftMargin() + format.textIndent(), 0);

    // The marker ends at its tab and the text starts at the next.
    document->setTextWidth(400);
    document->documentLayout();
    const QTextLine line = document->begin().layout()->lineAt(0);
    EXPECT_NEAR(line.cursorToX(3), tabs[0].position, 1.0);
    EXPECT_NEAR(line.cursorToX(4), tabs[1].position, 1.0);
}

TEST(MarkdownProseText, NestedBulletsAndItemsWithoutText)
{
    EXPECT_EQ(paragraphs(*prose("- a\n  - b\n    - c\n      - d")),
              (QStringList{QStringLiteral("\t\u2022\ta"), QStringLiteral("\t\u25E6\tb"), QStringLiteral("\t\u25AA\tc"),
                           QStringLiteral("\t\u25AA\td")}));
    // An item that opens with a list has its marker on a line of its own.
    EXPECT_EQ(paragraphs(*prose("- - inner")),
              (QStringList{QStringLiteral("\t\u2022\t"), QStringLiteral("\t\u25E6\tinner")}));
    EXPECT_EQ(paragraphs(*prose("-\n- b")), (QStringList{QStringLiteral("\t\u2022\t"), QStringLiteral("\t\u2022\tb")}));
}

TEST(MarkdownProseText, TaskBoxesAreObjectsThatRememberTheirCharacter)
{
    const auto document = prose("1. [ ] open\n2. [x] done");
    QStringList markers;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.text().at(1), QChar::ObjectReplacementCharacter);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() == MarkdownProseText::taskBoxObjectType)
                markers.append(format.property(MarkdownProseText::taskMarkerProperty).toString());
        }
    }
    EXPECT_EQ(markers, (QStringList{QStringLiteral("\u2610"), QStringLiteral("\u2611\uFE0E")}));
}

TEST(MarkdownProseText, InlineStyles)
{
    const auto document = prose("a ***`x`*** *`y`* ~~s~~");
    QList<QTextCharFormat> formats;
    for (auto it = document->begin().begin(); !it.atEnd(); ++it)
        formats.append(it.fragment().charFormat());
    ASSERT_GE(formats.size(), 6);
    const QTextCharFormat strongCode = formats[1];
    EXPECT_TRUE(strongCode.property(MarkdownProseText::codePillProperty).toBool());
    EXPECT_EQ(strongCode.fontWeight(), QFont::DemiBold);
    EXPECT_EQ(strongCode.font().family(), MarkdownProseText::monospacedFont(13).family());
    const QTextCharFormat emphasizedCode = formats[3];
    EXPECT_TRUE(emphasizedCode.property(MarkdownProseText::codePillProperty).toBool());
    EXPECT_FALSE(emphasizedCode.fontItalic());
    EXPECT_TRUE(formats[5].fontStrikeOut());
}

TEST(MarkdownProseDocument, ChangingTheTailGivesWhatBuildingWholeGives)
{
    const char *versions[] = {"para one", "para one\n\npara two", "para one\n\npara two\n\n- a", "para one\n\n- a\n- b",
                              "x"};
    QTextDocument document;
    MarkdownProseDocument incremental(&document, Qt::black, 0, 13);
    for (const char *version : versions) {
        incremental.setBlocks(parseProse(version));
        const auto whole = prose(version);
        EXPECT_EQ(document.toHtml(), whole->toHtml()) << version;
    }
}

} // namespace
} // namespace velko
