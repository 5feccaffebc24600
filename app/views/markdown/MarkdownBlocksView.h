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
// The column lays its children out itself: each child's top and height are
// kept, so a change at the end moves and measures only the end. At the top
// level a long text is not built at once: the children within about a
// screen below a change are made at once, the others stand as estimated
// heights until they come into view or the event loop is idle, when they are
// made a few at a time (those in view first).
//
//   auto *view = new MarkdownBlocksView(0, environment, palette().color(QPalette::Text));
//   view->setBlocks(source.blocks(), firstChanged);

#include "app/conversations/MarkdownBlockNode.h"
#include "app/views/markdown/MarkdownEnvironment.h"
#include "app/views/markdown/MarkdownProseText.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QHash>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace velko {

struct MarkdownLayoutMetrics;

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

    // The children in order, one per prose run or block (every one is made
    // first).
    QList<QWidget *> blockViews();
    // The prose runs and single blocks shown, in order.
    QList<MarkdownSegment> segments() const;

    // How many children are made so far; makes the rest at once.
    qsizetype builtCount() const;
    void finishBuilding();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Child
    {
        MarkdownSegment segment;
        qsizetype firstBlock = 0;
        QWidget *widget = nullptr;
        std::unique_ptr<MarkdownProseDocument> prose;
        int top = 0;
        int height = 0;
        bool dirty = true; // height to be measured (or estimated) again
    };

    QList<MarkdownSegment> cut(const QList<MarkdownBlockNode> &blocks) const;
    void build(std::size_t index);
    void buildSome(int budgetMilliseconds);
    QWidget *makeBlockView(const MarkdownBlockNode &node);
    void dropChild(Child &child);

    int measure(const Child &child, int width) const;
    int estimate(const MarkdownSegment &segment, int width) const;
    void relayoutFrom(std::size_t index);
    void noteChanged(std::size_t index);
    void settle();
    int spacing() const { return m_depth == 0 ? 8 : 4; }

    int m_depth;
    MarkdownEnvironment m_environment;
    QColor m_textColor;
    std::vector<Child> m_children;
    // Laid out at this width from this child on (m_children.size(): all laid out).
    int m_layoutWidth = -1;
    std::size_t m_firstDirty = 0;
    int m_totalHeight = 0;
    mutable QHash<int, int> m_heights; // other widths -> height, for the current content
    std::size_t m_firstUnbuilt = 0;
    QBasicTimer m_buildTimer;
    QHash<const QObject *, std::size_t> m_indexOf; // made child -> its index
    mutable std::unique_ptr<MarkdownLayoutMetrics> m_metrics;
};

} // namespace velko
