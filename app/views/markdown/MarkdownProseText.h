#pragma once

// Prose as rich text. Paragraphs, and lists made only of paragraphs and such
// lists, are written into one QTextDocument so that one selection can cross
// them: list markers stand in a right-aligned column set by tab stops, task
// boxes are text objects, inline code carries a pill property that the prose
// view paints behind it. Code blocks and the inline text of headings and
// table cells are written here too.
//
//   QTextDocument document;
//   MarkdownProseDocument prose(&document, palette.color(QPalette::Text), 0, bodySize);
//   prose.setBlocks(blocks);      // again with more blocks: only the tail is rewritten

#include "app/conversations/MarkdownBlockNode.h"
#include "app/views/markdown/CodeHighlighter.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QTextFormat>

#include <memory>

class QTextCursor;
class QTextDocument;
class QPalette;

namespace velko {

namespace MarkdownProseText {

// Character properties that travel with the text.
// Inline code: a pill is painted behind the run (bool true).
inline constexpr int codePillProperty = QTextFormat::UserProperty + 0x4D01;
// A task box's character when copied: "☐" or "☑︎" (text).
inline constexpr int taskMarkerProperty = QTextFormat::UserProperty + 0x4D02;
// What a screen reader says for a task box: "To do" or "Done".
inline constexpr int taskDescriptionProperty = QTextFormat::UserProperty + 0x4D03;
// The object type of a task box.
inline constexpr int taskBoxObjectType = QTextFormat::UserObject + 0x4D;

inline const QString openTaskMarker = QStringLiteral("\u2610");
inline const QString doneTaskMarker = QStringLiteral("\u2611\uFE0E");

// The regular application font at a point size.
QFont baseFont(double pointSize);
// The fixed-pitch system font at a point size.
QFont monospacedFont(double pointSize, bool semibold = false);

// Writes an inline text at the cursor: every run in `font` (bold and italic
// as its intents say, code monospaced) and `color`; line breaks become line
// separators so the paragraph stays one paragraph.
void insertInline(QTextCursor &cursor, const MarkdownInlineText &text, const QFont &font, const QColor &color);

// Writes highlighted code at the cursor in the monospaced font: token
// colours resolved for the palette, uncoloured runs in the palette's text
// colour. Lines stay paragraphs of their own.
void insertCode(QTextCursor &cursor, const QList<CodeToken> &tokens, double pointSize, const QPalette &palette,
                bool increasedContrast);

// Lets a document draw task boxes (done once per document).
void enableTaskBoxes(QTextDocument *document);

// A new document holding prose blocks (see MarkdownProseDocument).
std::unique_ptr<QTextDocument> document(const QList<MarkdownBlockNode> &blocks, const QColor &color, int depth,
                                        double pointSize);

} // namespace MarkdownProseText

// Whether a block is prose: a paragraph, or a list whose items hold only
// prose (an empty list or item counts).
bool isMarkdownProse(const MarkdownBlockNode &block);

// A cut of a block list: maximal runs of prose, and single other blocks.
struct MarkdownSegment
{
    bool prose = false;
    QList<MarkdownBlockNode> blocks; // a prose run, or the one block

    bool operator==(const MarkdownSegment &other) const = default;

    static QList<MarkdownSegment> segments(const QList<MarkdownBlockNode> &blocks);
};

// Keeps a document showing a list of prose blocks. Changing the list
// rewrites the paragraphs from the first block that changed to the end, so
// a streamed reply costs what its last block costs.
class MarkdownProseDocument
{
public:
    MarkdownProseDocument(QTextDocument *document, const QColor &color, int depth, double pointSize);

    void setBlocks(const QList<MarkdownBlockNode> &blocks);
    const QList<MarkdownBlockNode> &blocks() const { return m_blocks; }

private:
    QTextDocument *m_document;
    QColor m_color;
    int m_depth;
    double m_pointSize;
    QList<MarkdownBlockNode> m_blocks;
    // The first paragraph of each block's lines.
    QList<int> m_firstLine;
    int m_lineCount = 0;
};

} // namespace velko
