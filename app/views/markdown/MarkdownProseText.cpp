#include "app/views/markdown/MarkdownProseText.h"

#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextObjectInterface>

#include <cmath>

namespace velko {

namespace {

// Draws a task box: a rounded square, ticked when done, in the secondary
// text colour, sitting on the descender like a glyph.
class TaskBoxObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QFontMetricsF metrics(format.toCharFormat().font());
        const qreal side = std::ceil(metrics.ascent());
        return QSizeF(side, side);
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        const bool done =
            format.property(MarkdownProseText::taskMarkerProperty).toString() == MarkdownProseText::doneTaskMarker;
        QColor color = format.foreground().color();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal inset = rect.width() * 0.12;
        const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
        painter->setPen(QPen(color, std::max<qreal>(1.0, rect.width() / 14)));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box, box.width() * 0.2, box.width() * 0.2);
        if (done) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.74);
            tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
            painter->setPen(
                QPen(color, std::max<qreal>(1.4, rect.width() / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->drawPath(tick);
        }
        painter->restore();
    }
};

struct ProsePiece
{
    QString text;
    QTextCharFormat format;
};

struct ProseLine
{
    QList<ProsePiece> pieces;
    QTextBlockFormat format;
};

QColor secondaryColor()
{
    QColor color = QGuiApplication::palette().color(QPalette::Text);
    color.setAlphaF(0.55f);
    return color;
}

QTextCharFormat plainFormat(const QFont &font, const QColor &color)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(color);
    return format;
}

QTextBlockFormat indentedFormat(double firstLineIndent, double headIndent)
{
    QTextBlockFormat format;
    format.setLeftMargin(headIndent);
    format.setTextIndent(firstLineIndent - headIndent);
    return format;
}

// Pieces of an inline text, as insertInline writes them.
void appendInlinePieces(QList<ProsePiece> &pieces, const MarkdownInlineText &text, const QFont &font,
                        const QColor &color)
{
    for (const MarkdownInlineRun &run : text.runs()) {
        QString characters = run.text;
        characters.replace(u'\n', QChar::LineSeparator);
        QTextCharFormat format;
        const bool strong = run.has(MarkdownIntent::stronglyEmphasized);
        if (run.has(MarkdownIntent::code)) {
            format.setFont(MarkdownProseText::monospacedFont(font.pointSizeF(), strong),
                           QTextCharFormat::FontPropertiesAll);
            format.setProperty(MarkdownProseText::codePillProperty, true);
        } else {
            QFont styled = font;
            if (strong)
                styled.setWeight(QFont::Bold);
            if (run.has(MarkdownIntent::emphasized))
                styled.setItalic(true);
            format.setFont(styled, QTextCharFormat::FontPropertiesAll);
        }
        format.setForeground(color);
        if (run.has(MarkdownIntent::strikethrough))
            format.setFontStrikeOut(true);
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link.toString());
            format.setForeground(QGuiApplication::palette().color(QPalette::Link));
        }
        pieces.append(ProsePiece{characters, format});
    }
}

QString bulletFor(int depth)
{
    return depth <= 0 ? QStringLiteral("\u2022") : depth == 1 ? QStringLiteral("\u25E6") : QStringLiteral("\u25AA");
}

ProsePiece markerPiece(const MarkdownListItem &item, qsizetype index, const MarkdownList &list, int depth,
                       const QFont &font)
{
    if (item.checked) {
        QTextCharFormat format = plainFormat(font, secondaryColor());
        format.setObjectType(MarkdownProseText::taskBoxObjectType);
        format.setVerticalAlignment(QTextCharFormat::AlignBottom);
        format.setProperty(MarkdownProseText::taskMarkerProperty,
                           *item.checked ? MarkdownProseText::doneTaskMarker : MarkdownProseText::openTaskMarker);
        //: Task list item state
        format.setProperty(MarkdownProseText::taskDescriptionProperty,
                           *item.checked ? QCoreApplication::translate("Markdown", "Done")
                                         : QCoreApplication::translate("Markdown", "To do"));
        return ProsePiece{QString(QChar::ObjectReplacementCharacter), format};
    }
    if (list.ordered)
        return ProsePiece{QString::number(qint64(list.start) + index) + u'.', plainFormat(font, secondaryColor())};
    return ProsePiece{bulletFor(depth), plainFormat(font, secondaryColor())};
}

double numberColumnWidth(const MarkdownList &list, const QFont &font)
{
    if (!list.ordered || list.items.isEmpty())
        return 0;
    const QString last = QString::number(qint64(list.start) + list.items.size() - 1) + u'.';
    return std::ceil(QFontMetricsF(font).horizontalAdvance(last)) + 2;
}

void appendLines(const MarkdownBlockNode &block, int depth, const QFont &font, const QColor &color,
                 QList<ProseLine> &lines, double indent);

void appendListLines(const MarkdownList &list, int depth, const QFont &font, const QColor &color,
                     QList<ProseLine> &lines, double indent)
{
    const double scale = font.pointSizeF() / textStylePointSize(TextStyle::body);
    const double minimumMarkerWidth = (list.ordered ? 22 : 14) * scale;
    const double markerStart = indent + (depth > 0 ? 4 * scale : 0);
    const double markerEnd = markerStart + std::max(minimumMarkerWidth, numberColumnWidth(list, font));
    const double textStart = markerEnd + 6 * scale;
    const QTextCharFormat baseCharacters = plainFormat(font, color);
    for (qsizetype i = 0; i < list.items.size(); ++i) {
        const MarkdownListItem &item = list.items.at(i);
        const qsizetype first = lines.size();
        if (!item.blocks.isEmpty()) {
            if (item.blocks.first().kind() == MarkdownBlockNode::Kind::list) {
                ProseLine empty{{}, indentedFormat(textStart, textStart)};
                empty.format.setBottomMargin(4);
                lines.append(empty);
            }
            for (qsizetype b = 0; b < item.blocks.size(); ++b) {
                appendLines(item.blocks.at(b), depth + 1, font, color, lines, textStart);
                if (b + 1 < item.blocks.size() && !lines.isEmpty())
                    lines.last().format.setBottomMargin(4);
            }
        }
        if (lines.size() == first)
            lines.append(ProseLine{{}, indentedFormat(textStart, textStart)});
        ProseLine &line = lines[first];
        const ProsePiece tab{QStringLiteral("\t"), baseCharacters};
        line.pieces.prepend(tab);
        line.pieces.prepend(markerPiece(item, i, list, depth, font));
        line.pieces.prepend(tab);
        line.format.setTextIndent(markerStart - line.format.leftMargin());
        line.format.setTabPositions(
            {QTextOption::Tab(markerEnd, QTextOption::RightTab), QTextOption::Tab(textStart, QTextOption::LeftTab)});
        if (i + 1 < list.items.size() && !lines.isEmpty())
            lines.last().format.setBottomMargin(4);
    }
}

void appendLines(const MarkdownBlockNode &block, int depth, const QFont &font, const QColor &color,
                 QList<ProseLine> &lines, double indent)
{
    switch (block.kind()) {
    case MarkdownBlockNode::Kind::paragraph: {
        ProseLine line{{}, indentedFormat(indent, indent)};
        appendInlinePieces(line.pieces, block.text(), font, color);
        lines.append(line);
        return;
    }
    case MarkdownBlockNode::Kind::list:
        appendListLines(block.list(), depth, font, color, lines, indent);
        return;
    default:
        lines.append(ProseLine{{}, indentedFormat(indent, indent)});
        return;
    }
}

void writePieces(QTextCursor &cursor, const QList<ProsePiece> &pieces)
{
    for (const ProsePiece &piece : pieces)
        cursor.insertText(piece.text, piece.format);
}

} // namespace

namespace MarkdownProseText {

QFont baseFont(double pointSize)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    return font;
}

QFont monospacedFont(double pointSize, bool semibold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

void insertInline(QTextCursor &cursor, const MarkdownInlineText &text, const QFont &font, const QColor &color)
{
    QList<ProsePiece> pieces;
    appendInlinePieces(pieces, text, font, color);
    writePieces(cursor, pieces);
}

void insertCode(QTextCursor &cursor, const QList<CodeToken> &tokens, double pointSize, const QPalette &palette,
                bool increasedContrast)
{
    const QFont font = monospacedFont(pointSize);
    QColor colors[4];
    bool resolved[4] = {false, false, false, false};
    const QTextCharFormat uncoloured = plainFormat(font, palette.color(QPalette::Text));
    for (const CodeToken &token : tokens) {
        if (!token.role) {
            cursor.insertText(token.text, uncoloured);
            continue;
        }
        const int role = int(*token.role);
        if (!resolved[role]) {
            colors[role] = CodeHighlighter::roleColor(*token.role, increasedContrast, palette);
            resolved[role] = true;
        }
        cursor.insertText(token.text, plainFormat(font, colors[role]));
    }
}

void enableTaskBoxes(QTextDocument *document)
{
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    if (layout->handlerForObject(taskBoxObjectType))
        return;
    layout->registerHandler(taskBoxObjectType, new TaskBoxObject(document));
}

std::unique_ptr<QTextDocument> document(const QList<MarkdownBlockNode> &blocks, const QColor &color, int depth,
                                        double pointSize)
{
    auto document = std::make_unique<QTextDocument>();
    MarkdownProseDocument prose(document.get(), color, depth, pointSize);
    prose.setBlocks(blocks);
    return document;
}

} // namespace MarkdownProseText

bool isMarkdownProse(const MarkdownBlockNode &block)
{
    if (block.kind() == MarkdownBlockNode::Kind::paragraph)
        return true;
    if (block.kind() != MarkdownBlockNode::Kind::list)
        return false;
    for (const MarkdownListItem &item : block.list().items) {
        for (const MarkdownBlockNode &child : item.blocks) {
            if (!isMarkdownProse(child))
                return false;
        }
    }
    return true;
}

QList<MarkdownSegment> MarkdownSegment::segments(const QList<MarkdownBlockNode> &blocks)
{
    QList<MarkdownSegment> segments;
    QList<MarkdownBlockNode> run;
    for (const MarkdownBlockNode &block : blocks) {
        if (isMarkdownProse(block)) {
            run.append(block);
            continue;
        }
        if (!run.isEmpty()) {
            segments.append(MarkdownSegment{true, run});
            run.clear();
        }
        segments.append(MarkdownSegment{false, {block}});
    }
    if (!run.isEmpty())
        segments.append(MarkdownSegment{true, run});
    return segments;
}

MarkdownProseDocument::MarkdownProseDocument(QTextDocument *document, const QColor &color, int depth, double pointSize)
    : m_document(document), m_color(color), m_depth(depth), m_pointSize(pointSize)
{
    m_document->setUndoRedoEnabled(false);
    m_document->setDocumentMargin(0);
    MarkdownProseText::enableTaskBoxes(m_document);
}

void MarkdownProseDocument::setBlocks(const QList<MarkdownBlockNode> &blocks)
{
    qsizetype same = 0;
    while (same < blocks.size() && same < m_blocks.size() && blocks.at(same) == m_blocks.at(same))
        ++same;
    if (same == blocks.size() && same == m_blocks.size())
        return;

    const QFont font = MarkdownProseText::baseFont(m_pointSize);
    const double spacing = m_depth == 0 ? 8 : 4;
    const int kept = same < m_firstLine.size() ? m_firstLine.at(same) : m_lineCount;

    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    bool intoCurrentBlock = false;
    if (kept == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setCharFormat(plainFormat(font, m_color));
        intoCurrentBlock = true;
    } else {
        if (kept < m_lineCount) {
            cursor.setPosition(m_document->findBlockByNumber(kept).position() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.movePosition(QTextCursor::End);
        }
        // The kept text's last paragraph is no longer the last one.
        QTextBlockFormat last = cursor.blockFormat();
        last.setBottomMargin(spacing);
        cursor.setBlockFormat(last);
    }

    m_blocks = blocks;
    m_firstLine.resize(same);
    m_lineCount = kept;
    const QTextCharFormat separator = plainFormat(font, m_color);
    for (qsizetype i = same; i < blocks.size(); ++i) {
        m_firstLine.append(m_lineCount);
        QList<ProseLine> lines;
        appendLines(blocks.at(i), m_depth, font, m_color, lines, 0);
        if (lines.isEmpty())
            continue;
        lines.last().format.setBottomMargin(spacing);
        for (const ProseLine &line : lines) {
            if (intoCurrentBlock) {
                cursor.setBlockFormat(line.format);
                intoCurrentBlock = false;
            } else {
                cursor.insertBlock(line.format, separator);
            }
            writePieces(cursor, line.pieces);
        }
        m_lineCount += int(lines.size());
    }
    if (m_lineCount > 0) {
        QTextBlockFormat last = cursor.blockFormat();
        last.setBottomMargin(0);
        cursor.setBlockFormat(last);
    }
    cursor.endEditBlock();
}

} // namespace velko

#include "MarkdownProseText.moc"
