#include "app/views/markdown/MarkdownBlocksView.h"

#include "app/views/markdown/MarkdownCodeBlockView.h"
#include "app/views/markdown/MarkdownListView.h"
#include "app/views/markdown/MarkdownRemoteImageView.h"
#include "app/views/markdown/MarkdownTableView.h"
#include "app/views/markdown/SelectableProseText.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velko {

// Line heights and character widths behind the estimated height of a block
// that is not made yet.
struct MarkdownLayoutMetrics
{
    explicit MarkdownLayoutMetrics(double bodyPointSize)
    {
        const QFontMetricsF body(MarkdownProseText::baseFont(bodyPointSize));
        const QFontMetricsF code(MarkdownProseText::monospacedFont(bodyPointSize * 12 / 13));
        line = body.lineSpacing();
        character = body.averageCharWidth();
        codeLine = code.lineSpacing();
    }

    double line = 16;
    double character = 7;
    double codeLine = 15;
};

namespace {

// How far below a change the column is made at once (about a screen).
constexpr int markdownEagerBuildHeight = 1200;
// How long one idle turn may spend making children.
constexpr int markdownBuildSliceMilliseconds = 4;

// The number of lines a text of `characters` takes at a width.
double markdownWrappedLines(qsizetype characters, double width, const MarkdownLayoutMetrics &metrics)
{
    return std::max(1.0, std::ceil(double(characters) * metrics.character / width));
}

qsizetype markdownInlineLength(const MarkdownInlineText &text)
{
    qsizetype length = 0;
    for (const MarkdownInlineRun &run : text.runs())
        length += run.text.size();
    return length;
}

double markdownEstimatedHeight(const MarkdownBlockNode &block, double width, const MarkdownLayoutMetrics &metrics)
{
    switch (block.kind()) {
    case MarkdownBlockNode::Kind::heading:
        return metrics.line * 1.3 * markdownWrappedLines(markdownInlineLength(block.text()), width, metrics) + 6;
    case MarkdownBlockNode::Kind::paragraph:
        return metrics.line * markdownWrappedLines(markdownInlineLength(block.text()), width, metrics);
    case MarkdownBlockNode::Kind::list: {
        double height = 0;
        for (const MarkdownListItem &item : block.list().items) {
            for (const MarkdownBlockNode &child : item.blocks)
                height += markdownEstimatedHeight(child, std::max(40.0, width - 24), metrics) + 4;
        }
        return height;
    }
    case MarkdownBlockNode::Kind::quote: {
        double height = 0;
        for (const MarkdownBlockNode &child : block.blocks())
            height += markdownEstimatedHeight(child, std::max(40.0, width - 12), metrics) + 4;
        return height;
    }
    case MarkdownBlockNode::Kind::code:
        return metrics.line + 13 + 20 + metrics.codeLine * double(block.codeText().count(u'\n') + 1);
    case MarkdownBlockNode::Kind::table:
        return double(block.table().rows.size() + 1) * (metrics.line + 13) + 2;
    case MarkdownBlockNode::Kind::html:
        return metrics.codeLine * double(block.source().count(u'\n') + 1);
    case MarkdownBlockNode::Kind::image:
        return 80;
    case MarkdownBlockNode::Kind::math:
        return metrics.line * 1.5;
    case MarkdownBlockNode::Kind::file:
        return metrics.line;
    case MarkdownBlockNode::Kind::rule:
        return 5;
    }
    return metrics.line;
}

QColor secondaryOf(QColor color)
{
    color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

// A quote: its content indented by 12 points beside a 3-point bar.
class MarkdownQuoteFrame : public QWidget
{
public:
    explicit MarkdownQuoteFrame(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 0, 0, 0);
    }

    void setContent(QWidget *content) { static_cast<QVBoxLayout *>(layout())->addWidget(content); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor bar = palette().color(QPalette::Text);
        bar.setAlphaF(0.2f);
        painter.setBrush(bar);
        painter.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
    }
};

} // namespace

MarkdownBlocksView::MarkdownBlocksView(int depth, const MarkdownEnvironment &environment, const QColor &textColor,
                                       QWidget *parent)
    : QWidget(parent), m_depth(depth), m_environment(environment), m_textColor(textColor)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MarkdownBlocksView::~MarkdownBlocksView() = default;

QList<MarkdownSegment> MarkdownBlocksView::cut(const QList<MarkdownBlockNode> &blocks) const
{
    if (m_depth == 0 && m_environment.selectableProse)
        return MarkdownSegment::segments(blocks);
    QList<MarkdownSegment> segments;
    segments.reserve(blocks.size());
    for (const MarkdownBlockNode &block : blocks)
        segments.append(MarkdownSegment{false, {block}});
    return segments;
}

void MarkdownBlocksView::setBlocks(const QList<MarkdownBlockNode> &blocks, qsizetype firstChanged)
{
    // Children that end before the change stay as they are; the one that
    // ends at it may grow (a prose run taking in a new paragraph).
    firstChanged = std::clamp<qsizetype>(firstChanged, 0, blocks.size());
    const auto kept = std::partition_point(m_children.begin(), m_children.end(), [firstChanged](const Child &child) {
        return child.firstBlock + child.segment.blocks.size() < firstChanged;
    });
    const std::size_t start = std::size_t(kept - m_children.begin());
    const qsizetype firstBlock = start < m_children.size() ? m_children[start].firstBlock
                                 : m_children.empty()
                                     ? 0
                                     : m_children.back().firstBlock + m_children.back().segment.blocks.size();
    const QList<MarkdownSegment> segments = cut(blocks.mid(std::min(firstBlock, blocks.size())));

    // What lies within a few screens below the change is made now; the rest
    // as it comes into view or in idle time.
    const int width = m_layoutWidth > 0 ? m_layoutWidth : 600;
    int top = 0;
    if (start > 0) {
        const Child &before = m_children[start - 1];
        top = before.top + before.height + spacing();
    }
    const int buildBelow = top + markdownEagerBuildHeight;

    qsizetype at = firstBlock;
    std::size_t index = start;
    for (const MarkdownSegment &segment : segments) {
        if (index < m_children.size()) {
            Child &child = m_children[index];
            child.firstBlock = at;
            if (!(child.segment == segment)) {
                if (child.widget && segment.prose && child.segment.prose && child.prose) {
                    child.prose->setBlocks(segment.blocks);
                    child.segment = segment;
                } else {
                    dropChild(child);
                    child.segment = segment;
                }
                noteChanged(index);
            }
        } else {
            Child child;
            child.segment = segment;
            child.firstBlock = at;
            m_children.push_back(std::move(child));
            noteChanged(index);
        }
        Child &child = m_children[index];
        if (!child.widget && (m_depth > 0 || top < buildBelow))
            build(index);
        if (top < buildBelow)
            top += (child.dirty ? estimate(child.segment, width) : child.height) + spacing();
        at += segment.blocks.size();
        ++index;
    }
    while (m_children.size() > index) {
        dropChild(m_children.back());
        m_children.pop_back();
        noteChanged(m_children.size());
    }
    m_firstUnbuilt = std::min(m_firstUnbuilt, start);
    settle();
    while (m_firstUnbuilt < m_children.size() && m_children[m_firstUnbuilt].widget)
        ++m_firstUnbuilt;
    if (m_firstUnbuilt < m_children.size() && !m_buildTimer.isActive())
        m_buildTimer.start(0, this);
}

void MarkdownBlocksView::noteChanged(std::size_t index)
{
    if (index < m_children.size())
        m_children[index].dirty = true;
    m_firstDirty = std::min(m_firstDirty, index);
    m_heights.clear();
}

void MarkdownBlocksView::settle()
{
    // Shown: laid out now, telling the parent when the height changed.
    // Hidden: the parent asks for the height when it needs it.
    if (isVisible())
        relayoutFrom(m_firstDirty);
    else
        updateGeometry();
}

void MarkdownBlocksView::dropChild(Child &child)
{
    child.prose.reset();
    if (child.widget)
        m_indexOf.remove(child.widget);
    delete child.widget;
    child.widget = nullptr;
}

QList<QWidget *> MarkdownBlocksView::blockViews()
{
    finishBuilding();
    QList<QWidget *> widgets;
    for (const Child &child : m_children)
        widgets.append(child.widget);
    return widgets;
}

QList<MarkdownSegment> MarkdownBlocksView::segments() const
{
    QList<MarkdownSegment> segments;
    for (const Child &child : m_children)
        segments.append(child.segment);
    return segments;
}

qsizetype MarkdownBlocksView::builtCount() const
{
    return std::count_if(m_children.begin(), m_children.end(), [](const Child &child) { return child.widget; });
}

void MarkdownBlocksView::finishBuilding()
{
    for (std::size_t i = m_firstUnbuilt; i < m_children.size(); ++i)
        build(i);
    m_firstUnbuilt = m_children.size();
    m_buildTimer.stop();
    settle();
}

void MarkdownBlocksView::build(std::size_t index)
{
    Child &child = m_children[index];
    if (child.widget)
        return;
    if (child.segment.prose) {
        auto *text = new SelectableProseText(m_environment, this);
        child.prose = std::make_unique<MarkdownProseDocument>(
            text->document(), m_textColor, 0, textStylePointSize(TextStyle::body) * m_environment.textScale);
        child.prose->setBlocks(child.segment.blocks);
        child.widget = text;
    } else {
        child.widget = makeBlockView(child.segment.blocks.first());
    }
    // A child whose own layout is asked again may have changed its height.
    child.widget->installEventFilter(this);
    m_indexOf.insert(child.widget, index);
    if (isVisible())
        child.widget->show();
    noteChanged(index);
}

void MarkdownBlocksView::buildSome(int budgetMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // First what is in view, whatever it costs, then a screen around it,
    // then the rest in order.
    const QRect shown = isVisible() ? visibleRegion().boundingRect() : QRect();
    const auto buildWithin = [this, &clock](const QRect &area, int budget) {
        for (std::size_t i = m_firstUnbuilt; i < m_children.size() && clock.elapsed() < budget; ++i) {
            const Child &child = m_children[i];
            if (child.top > area.bottom())
                break;
            if (!child.widget && child.top + child.height >= area.top())
                build(i);
        }
    };
    if (!shown.isEmpty()) {
        buildWithin(shown, std::numeric_limits<int>::max());
        buildWithin(shown.adjusted(0, -shown.height(), 0, shown.height()), budgetMilliseconds);
    }
    while (m_firstUnbuilt < m_children.size() && clock.elapsed() < budgetMilliseconds) {
        build(m_firstUnbuilt);
        ++m_firstUnbuilt;
    }
    while (m_firstUnbuilt < m_children.size() && m_children[m_firstUnbuilt].widget)
        ++m_firstUnbuilt;
    if (m_firstUnbuilt >= m_children.size())
        m_buildTimer.stop();
    settle();
}

// ---- layout --------------------------------------------------------------------------

int MarkdownBlocksView::measure(const Child &child, int width) const
{
    QWidget *widget = child.widget;
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height < 0)
        height = widget->sizeHint().height();
    return std::clamp(height, widget->minimumHeight(), widget->maximumHeight());
}

int MarkdownBlocksView::estimate(const MarkdownSegment &segment, int width) const
{
    if (!m_metrics)
        m_metrics =
            std::make_unique<MarkdownLayoutMetrics>(textStylePointSize(TextStyle::body) * m_environment.textScale);
    const MarkdownLayoutMetrics &metrics = *m_metrics;
    double height = 0;
    for (const MarkdownBlockNode &block : segment.blocks)
        height += markdownEstimatedHeight(block, std::max(width, 40), metrics) + spacing();
    return int(std::ceil(std::max(0.0, height - spacing())));
}

void MarkdownBlocksView::relayoutFrom(std::size_t index)
{
    const int width = this->width();
    if (width != m_layoutWidth) {
        // Every text wraps anew.
        m_layoutWidth = width;
        for (Child &child : m_children)
            child.dirty = true;
        index = 0;
    }
    index = std::min(index, m_firstDirty);
    int top = 0;
    if (index > 0 && index <= m_children.size()) {
        const Child &before = m_children[index - 1];
        top = before.top + before.height + spacing();
    }
    for (std::size_t i = index; i < m_children.size(); ++i) {
        Child &child = m_children[i];
        child.top = top;
        if (child.dirty) {
            child.height = child.widget ? measure(child, width) : estimate(child.segment, width);
            child.dirty = false;
        }
        if (child.widget) {
            const QRect geometry(0, top, width, child.height);
            if (child.widget->geometry() != geometry)
                child.widget->setGeometry(geometry);
        }
        top += child.height + spacing();
    }
    m_firstDirty = m_children.size();
    const int total = m_children.empty() ? 0 : top - spacing();
    if (total != m_totalHeight) {
        m_totalHeight = total;
        m_heights.clear();
        updateGeometry();
    }
}

int MarkdownBlocksView::heightForWidth(int width) const
{
    if (width == m_layoutWidth && m_firstDirty >= m_children.size())
        return m_totalHeight;
    if (const auto found = m_heights.constFind(width); found != m_heights.cend())
        return *found;
    int total = 0;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        const Child &child = m_children[i];
        if (width == m_layoutWidth && !child.dirty && i < m_firstDirty)
            total += child.height;
        else
            total += child.widget ? measure(child, width) : estimate(child.segment, width);
        total += spacing();
    }
    if (!m_children.empty())
        total -= spacing();
    if (m_heights.size() >= 8)
        m_heights.clear();
    m_heights.insert(width, total);
    return total;
}

QSize MarkdownBlocksView::sizeHint() const
{
    const int width = m_layoutWidth > 0 ? m_layoutWidth : 400;
    return QSize(width, heightForWidth(width));
}

QSize MarkdownBlocksView::minimumSizeHint() const
{
    return QSize(0, 0);
}

bool MarkdownBlocksView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && isVisible())
        relayoutFrom(m_firstDirty);
    return QWidget::event(event);
}

bool MarkdownBlocksView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        if (const auto found = m_indexOf.constFind(watched); found != m_indexOf.cend())
            noteChanged(*found);
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownBlocksView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayoutFrom(m_firstDirty);
}

void MarkdownBlocksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayoutFrom(m_firstDirty);
}

void MarkdownBlocksView::paintEvent(QPaintEvent *)
{
    // Nothing of its own to draw; a part of the column in view but not made
    // yet is made first on the next idle turn.
    if (m_firstUnbuilt < m_children.size() && !m_buildTimer.isActive())
        m_buildTimer.start(0, this);
}

void MarkdownBlocksView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_buildTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    buildSome(markdownBuildSliceMilliseconds);
}

QWidget *MarkdownBlocksView::makeBlockView(const MarkdownBlockNode &node)
{
    const double bodySize = textStylePointSize(TextStyle::body) * m_environment.textScale;
    switch (node.kind()) {
    case MarkdownBlockNode::Kind::heading: {
        const int level = node.level();
        const TextStyle style = level == 1   ? TextStyle::title2
                                : level == 2 ? TextStyle::title3
                                : level == 3 ? TextStyle::headline
                                : level == 4 ? TextStyle::body
                                             : TextStyle::callout;
        QFont font = MarkdownProseText::baseFont(textStylePointSize(style) * m_environment.textScale);
        font.setWeight(level < 3 ? QFont::Bold : QFont::DemiBold);
        auto *text = new SelectableProseText(m_environment, this);
        text->setHeadingLevel(std::min(level, 6));
        QTextCursor cursor(text->document());
        cursor.beginEditBlock();
        QTextBlockFormat format;
        format.setTopMargin(level < 3 ? 6 : 2);
        format.setHeadingLevel(std::min(level, 6));
        cursor.setBlockFormat(format);
        MarkdownProseText::insertInline(cursor, node.text(), font, m_textColor);
        cursor.endEditBlock();
        text->setAccessibleName(node.text().characters());
        return text;
    }
    case MarkdownBlockNode::Kind::paragraph: {
        auto *text = new SelectableProseText(m_environment, this);
        MarkdownProseDocument(text->document(), m_textColor, 0, bodySize).setBlocks({node});
        return text;
    }
    case MarkdownBlockNode::Kind::list:
        return new MarkdownListView(node.list(), m_depth, m_environment, m_textColor, this);
    case MarkdownBlockNode::Kind::quote: {
        auto *frame = new MarkdownQuoteFrame(this);
        const QList<MarkdownBlockNode> &blocks = node.blocks();
        const bool allProse = std::all_of(blocks.begin(), blocks.end(), isMarkdownProse);
        if (m_environment.selectableProse && allProse) {
            auto *text = new SelectableProseText(m_environment, frame);
            MarkdownProseDocument(text->document(), secondaryOf(m_textColor), m_depth + 1, bodySize).setBlocks(blocks);
            frame->setContent(text);
        } else {
            auto *nested = new MarkdownBlocksView(m_depth + 1, m_environment, secondaryOf(m_textColor), frame);
            nested->setBlocks(blocks);
            frame->setContent(nested);
        }
        return frame;
    }
    case MarkdownBlockNode::Kind::code:
        return new MarkdownCodeBlockView(node.language(), node.codeText(), m_environment, this);
    case MarkdownBlockNode::Kind::table:
        return new MarkdownTableView(node.table(), m_environment, this);
    case MarkdownBlockNode::Kind::file: {
        // A platform file: a link to its content address, which the Markdown
        // text view opens in an artifact window.
        auto *text = new SelectableProseText(m_environment, this);
        MarkdownInlineText link;
        link.append(QStringLiteral("\U0001F4C4 ") + (node.label().isEmpty() ? node.fileId() : node.label()), 0,
                    QUrl(QStringLiteral("/api/v1/files/%1/content").arg(node.fileId())));
        QTextCursor cursor(text->document());
        MarkdownProseText::insertInline(cursor, link, MarkdownProseText::baseFont(bodySize), m_textColor);
        return text;
    }
    case MarkdownBlockNode::Kind::image: {
        auto *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(
            new MarkdownRemoteImageView(node.url(), node.alt(), m_environment.images, m_environment, holder), 0,
            Qt::AlignLeft);
        return holder;
    }
    case MarkdownBlockNode::Kind::math:
        return new MarkdownMathView(node.source(), m_environment, this);
    case MarkdownBlockNode::Kind::html:
        return makeSelectableText(node.source(), TextStyle::callout, true, true, m_environment, this);
    case MarkdownBlockNode::Kind::rule: {
        auto *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 2, 0, 2);
        auto *line = new QFrame(holder);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setFixedHeight(1);
        QPalette linePalette = line->palette();
        QColor color = linePalette.color(QPalette::WindowText);
        color.setAlphaF(0.15f);
        linePalette.setColor(QPalette::WindowText, color);
        line->setPalette(linePalette);
        layout->addWidget(line);
        return holder;
    }
    }
    return new QWidget(this);
}

} // namespace velko
