#include "app/conversations/MarkdownSource.h"

#include <gtest/gtest.h>

namespace velko {
namespace {

const char *const richReply = R"(# Report

Intro paragraph with *emphasis*
and a soft break.
Setext heading
--------------

- one
- two

  continued
- [x] done

1. first
2. second

> quoted
continued lazily

```python
def f():
    return 1
```

| a | b |
|---|:-:|
| 1 | 2 |

<div>
**inside**
</div>

Text then a rule
***
$$ x $$
    indented code

trailing paragraph)";

TEST(MarkdownSource, StreamingGivesTheSameBlocksAsReadingWhole)
{
    const QString full = QString::fromUtf8(richReply);
    for (int chunk : {1, 3, 20}) {
        MarkdownSource source;
        for (qsizetype at = 0; at < full.size(); at += chunk) {
            const qsizetype firstChanged = source.append(QStringView(full).mid(at, chunk));
            const auto whole = MarkdownBlockNode::parse(source.text());
            ASSERT_EQ(source.blocks(), whole) << "chunk " << chunk << " at " << at;
            ASSERT_LE(firstChanged, whole.size());
        }
    }
}

TEST(MarkdownSource, EditsAnywhereGiveTheSameBlocksAsReadingWhole)
{
    const QString full = QString::fromUtf8(richReply);
    MarkdownSource source;
    source.setText(full);
    for (qsizetype at = 0; at < full.size(); at += 7) {
        QString edited = full;
        edited.insert(at, QStringLiteral("\n- "));
        source.setText(edited);
        ASSERT_EQ(source.blocks(), MarkdownBlockNode::parse(edited)) << at;
        source.setText(full);
        ASSERT_EQ(source.blocks(), MarkdownBlockNode::parse(full)) << at;
    }
}

TEST(MarkdownSource, OnlyTheTailIsReportedChanged)
{
    MarkdownSource source;
    source.setText(QStringLiteral("# a\n\npara\n\n- x\n\nlast"));
    EXPECT_EQ(source.blocks().size(), 4);
    EXPECT_EQ(source.append(u" word"), 2);
    EXPECT_EQ(source.setText(source.text()), 4);
}

TEST(MarkdownSource, ALaterReferenceDefinitionReachesEarlierLinks)
{
    MarkdownSource source;
    source.append(u"see [docs]\n\nmore text\n\n");
    source.append(u"[docs]: https://example.test/docs\n");
    EXPECT_EQ(source.blocks(), MarkdownBlockNode::parse(source.text()));
    EXPECT_EQ(source.blocks()[0].text().runs()[1].link, QUrl(QStringLiteral("https://example.test/docs")));
}

} // namespace
} // namespace velko
