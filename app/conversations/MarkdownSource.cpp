#include "app/conversations/MarkdownSource.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace velko {

namespace markdown_detail {
void convertBlock(cmark_node *node, int htmlLevel, QList<MarkdownBlockNode> &out);
}

namespace {

struct MarkdownExtensions
{
    cmark_syntax_extension *table = nullptr;
    cmark_syntax_extension *strikethrough = nullptr;
    cmark_syntax_extension *tasklist = nullptr;
};

const MarkdownExtensions &markdownExtensions()
{
    static const MarkdownExtensions extensions = [] {
        cmark_gfm_core_extensions_ensure_registered();
        MarkdownExtensions found;
        found.table = cmark_find_syntax_extension("table");
        found.strikethrough = cmark_find_syntax_extension("strikethrough");
        found.tasklist = cmark_find_syntax_extension("tasklist");
        return found;
    }();
    return extensions;
}

// The document tree of a text; the caller frees it. Smart punctuation off,
// tables, strikethrough and task lists on.
cmark_node *parseMarkdownDocument(const QByteArray &utf8)
{
    const MarkdownExtensions &extensions = markdownExtensions();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (cmark_syntax_extension *extension : {extensions.table, extensions.strikethrough, extensions.tasklist}) {
        if (extension)
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return document;
}

// UTF-16 offsets of the starts of the lines of `text` (CommonMark's line
// endings: "\n", "\r\n" and a lone "\r").
QList<qsizetype> lineStarts(QStringView text)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
            starts.append(i + 1);
    }
    return starts;
}

} // namespace

QList<MarkdownBlockNode> MarkdownSource::parseBlocks(const QString &markdown, int htmlLevel)
{
    QList<MarkdownBlockNode> blocks;
    cmark_node *document = parseMarkdownDocument(markdown.toUtf8());
    if (!document)
        return blocks;
    for (cmark_node *node = cmark_node_first_child(document); node; node = cmark_node_next(node))
        markdown_detail::convertBlock(node, htmlLevel, blocks);
    cmark_node_free(document);
    return blocks;
}

qsizetype MarkdownSource::setText(const QString &text)
{
    const qsizetype common = std::min(text.size(), m_text.size());
    qsizetype prefix = 0;
    while (prefix < common && text.at(prefix) == m_text.at(prefix))
        ++prefix;
    if (prefix == text.size() && prefix == m_text.size())
        return m_blocks.size();
    m_text = text;
    return reparseAfter(prefix);
}

qsizetype MarkdownSource::append(QStringView more)
{
    if (more.isEmpty())
        return m_blocks.size();
    const qsizetype prefix = m_text.size();
    m_text.append(more);
    return reparseAfter(prefix);
}

qsizetype MarkdownSource::reparseAfter(qsizetype unchangedPrefix)
{
    if (m_hasReferenceDefinitions || m_pieces.isEmpty()) {
        parseFrom(0);
        return 0;
    }
    // The last block that starts within the unchanged text may have been
    // cut by the change, and the one before it may take in what the change
    // made of its successor's first line; everything earlier was closed by a
    // line the change did not touch.
    qsizetype last = -1;
    for (qsizetype i = m_pieces.size() - 1; i >= 0; --i) {
        if (m_pieces.at(i).offset <= unchangedPrefix) {
            last = i;
            break;
        }
    }
    const qsizetype restart = std::max<qsizetype>(0, last - 1);
    const qsizetype firstChanged = restart < m_pieces.size() ? m_pieces.at(restart).firstBlock : 0;
    parseFrom(restart);
    return firstChanged;
}

void MarkdownSource::parseFrom(qsizetype pieceIndex)
{
    qsizetype offset = 0;
    qsizetype firstBlock = 0;
    if (pieceIndex > 0 && pieceIndex < m_pieces.size()) {
        offset = m_pieces.at(pieceIndex).offset;
        firstBlock = m_pieces.at(pieceIndex).firstBlock;
    } else {
        pieceIndex = 0;
    }
    const QStringView tail = QStringView(m_text).mid(offset);
    // A link reference definition may change links anywhere in the text:
    // from the first sign of one, the text is always read whole.
    if (!m_hasReferenceDefinitions && tail.contains(QLatin1String("]:"))) {
        m_hasReferenceDefinitions = true;
        if (offset > 0) {
            parseFrom(0);
            return;
        }
    }
    m_pieces.resize(pieceIndex);
    m_blocks.erase(m_blocks.begin() + std::min(firstBlock, m_blocks.size()), m_blocks.end());

    cmark_node *document = parseMarkdownDocument(tail.toUtf8());
    if (!document)
        return;
    const QList<qsizetype> starts = lineStarts(tail);
    qsizetype previous = m_pieces.isEmpty() ? -1 : m_pieces.last().offset;
    for (cmark_node *node = cmark_node_first_child(document); node; node = cmark_node_next(node)) {
        const int line = cmark_node_get_start_line(node);
        const qsizetype at = offset + (line >= 1 && line <= starts.size() ? starts.at(line - 1) : tail.size());
        // A block whose start does not follow its predecessor's is kept
        // with that predecessor, so both are read again together.
        if (at > previous) {
            m_pieces.append(Piece{at, m_blocks.size()});
            previous = at;
        }
        markdown_detail::convertBlock(node, 0, m_blocks);
    }
    cmark_node_free(document);
}

} // namespace velko
