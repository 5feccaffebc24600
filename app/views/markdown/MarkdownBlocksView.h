#pragma once

// The column of blocks of a parsed Markdown text: headings, prose, lists,
// quotes, code, tables, files, pictures, formulas, HTML and rules, 8 points
// apart at the top level and 4 inside quotes and list items.
//
// With selectable prose at the top level, consecutive paragraphs and prose
// lists form one text (one selection crosses them); otherwise every block is
// a view of its own. Giving the view a longer or changed list keeps every
// child before the first changed block and rewrites a growing prose run in
// place, so a streamed reply costs what its tail costs.
//
//   auto *view = new MarkdownBlocksView(0, environment, palette().color(QPalette::Text));
//   view->setBlocks(source.blocks(), firstChanged);

#include "app/conversations/MarkdownBlockNode.h"
#include "app/views/markdown/MarkdownEnvironment.h"
#include "app/views/markdown/MarkdownProseText.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>

class QVBoxLayout;

namespace velko {

class MarkdownBlocksView : public QWidget
{
    Q_OBJECT
public:
    MarkdownBlocksView(int depth, const MarkdownEnvironment &environment, const QColor &textColor,
                       QWidget *parent = nullptr);
    ~MarkdownBlocksView() override;

    // Shows the blocks; blocks before `firstChanged` are known to be the ones
    // shown before.
    void setBlocks(const QList<MarkdownBlockNode> &blocks, qsizetype firstChanged = 0);

    // The children in order, one per prose run or block.
    QList<QWidget *> blockViews() const;
    // The prose runs and single blocks shown, in order.
    QList<MarkdownSegment> segments() const;

private:
    struct Child
    {
        MarkdownSegment segment;
        qsizetype firstBlock = 0;
        QWidget *widget = nullptr;
        std::unique_ptr<MarkdownProseDocument> prose;
    };

    // Children sit in groups of a few, each with a layout of its own: a
    // change at the end of a long reply lays out its group and the list of
    // groups, not every block.
    static constexpr std::size_t childrenPerChunk = 16;
    QWidget *chunkFor(std::size_t childIndex);

    QList<MarkdownSegment> cut(const QList<MarkdownBlockNode> &blocks) const;
    void makeChild(Child &child);
    QWidget *makeBlockView(const MarkdownBlockNode &node);

    int m_depth;
    MarkdownEnvironment m_environment;
    QColor m_textColor;
    QVBoxLayout *m_layout;
    std::vector<Child> m_children;
    std::vector<QWidget *> m_chunks;
};

} // namespace velko
