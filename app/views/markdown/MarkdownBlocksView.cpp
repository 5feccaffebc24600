#include "app/views/markdown/MarkdownBlocksView.h"

#include "app/views/markdown/MarkdownCodeBlockView.h"
#include "app/views/markdown/MarkdownListView.h"
#include "app/views/markdown/MarkdownRemoteImageView.h"
#include "app/views/markdown/MarkdownTableView.h"
#include "app/views/markdown/SelectableProseText.h"

#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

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
    : QWidget(parent), m_depth(depth), m_environment(environment), m_textColor(textColor),
      m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(depth == 0 ? 8 : 4);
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
    std::size_t start = 0;
    while (start < m_children.size()) {
        const Child &child = m_children[start];
        if (child.firstBlock + child.segment.blocks.size() >= firstChanged)
            break;
        ++start;
    }
    const qsizetype firstBlock = start < m_children.size() ? m_children[start].firstBlock
                                 : m_children.empty()
                                     ? 0
                                     : m_children.back().firstBlock + m_children.back().segment.blocks.size();
    const QList<MarkdownSegment> segments = cut(blocks.mid(std::min(firstBlock, blocks.size())));

    qsizetype at = firstBlock;
    std::size_t index = start;
    for (const MarkdownSegment &segment : segments) {
        if (index < m_children.size()) {
            Child &child = m_children[index];
            child.firstBlock = at;
            if (!(child.segment == segment)) {
                if (segment.prose && child.segment.prose && child.prose) {
                    child.prose->setBlocks(segment.blocks);
                    child.segment = segment;
                } else {
                    QWidget *old = child.widget;
                    child.segment = segment;
                    child.prose.reset();
                    makeChild(child);
                    chunkFor(index)->layout()->replaceWidget(old, child.widget);
                    delete old;
                }
            }
        } else {
            Child child;
            child.segment = segment;
            child.firstBlock = at;
            makeChild(child);
            chunkFor(m_children.size())->layout()->addWidget(child.widget);
            m_children.push_back(std::move(child));
        }
        at += segment.blocks.size();
        ++index;
    }
    while (m_children.size() > index) {
        delete m_children.back().widget;
        m_children.pop_back();
        if (m_children.size() % childrenPerChunk == 0) {
            delete m_chunks.back();
            m_chunks.pop_back();
        }
    }
}

QWidget *MarkdownBlocksView::chunkFor(std::size_t childIndex)
{
    const std::size_t chunk = childIndex / childrenPerChunk;
    while (m_chunks.size() <= chunk) {
        auto *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(m_layout->spacing());
        m_layout->addWidget(holder);
        m_chunks.push_back(holder);
    }
    return m_chunks[chunk];
}

QList<QWidget *> MarkdownBlocksView::blockViews() const
{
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

void MarkdownBlocksView::makeChild(Child &child)
{
    if (child.segment.prose) {
        auto *text = new SelectableProseText(m_environment, this);
        child.prose = std::make_unique<MarkdownProseDocument>(text->document(), m_textColor, 0,
                                                              markdownStylePointSize(MarkdownTextStyle::body)
                                                                  * m_environment.textScale);
        child.prose->setBlocks(child.segment.blocks);
        child.widget = text;
        return;
    }
    child.widget = makeBlockView(child.segment.blocks.first());
}

QWidget *MarkdownBlocksView::makeBlockView(const MarkdownBlockNode &node)
{
    const double bodySize = markdownStylePointSize(MarkdownTextStyle::body) * m_environment.textScale;
    switch (node.kind()) {
    case MarkdownBlockNode::Kind::heading: {
        const int level = node.level();
        const MarkdownTextStyle style = level == 1   ? MarkdownTextStyle::title2
                                        : level == 2 ? MarkdownTextStyle::title3
                                        : level == 3 ? MarkdownTextStyle::headline
                                        : level == 4 ? MarkdownTextStyle::body
                                                     : MarkdownTextStyle::callout;
        QFont font = MarkdownProseText::baseFont(markdownStylePointSize(style) * m_environment.textScale);
        font.setWeight(level < 3 ? QFont::Bold : QFont::DemiBold);
        auto *text = new SelectableProseText(m_environment, this);
        QTextCursor cursor(text->document());
        cursor.beginEditBlock();
        QTextBlockFormat format;
        format.setTopMargin(level < 3 ? 6 : 2);
        format.setHeadingLevel(std::min(level, 6));
        cursor.setBlockFormat(format);
        MarkdownProseText::insertInline(cursor, node.text(), font, m_textColor);
        cursor.endEditBlock();
        text->setAccessibleName(node.text().characters());
        text->setProperty("headingLevel", std::min(level, 6));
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
        return makeSelectableText(node.source(), MarkdownTextStyle::callout, true, true, m_environment, this);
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
