#include "app/conversations/MarkdownBlockNode.h"

#include "app/conversations/MarkdownSource.h"
#include "app/conversations/ToolCallReferences.h"
#include "app/foundation/text/TextTrimming.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QRegularExpression>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

// Node types the extensions register at start-up; the library exports them
// without declaring them in its headers.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace velko {

struct MarkdownBlockNode::Payload
{
    Kind kind = Kind::rule;
    int level = 0;
    MarkdownInlineText text;
    MarkdownList list;
    QList<MarkdownBlockNode> blocks;
    std::optional<QString> language;
    QString string; // code, formula, HTML, file identifier
    QString label;  // file label, picture's alternative text
    QUrl url;
    MarkdownTable table;

    bool operator==(const Payload &other) const = default;
};

// ---- inline text ------------------------------------------------------------

MarkdownInlineText::MarkdownInlineText(const QString &plain)
{
    append(plain);
}

void MarkdownInlineText::append(const QString &text, quint8 intents, const QUrl &link)
{
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().intents == intents && m_runs.last().link == link) {
        m_runs.last().text += text;
        return;
    }
    m_runs.append(MarkdownInlineRun{text, intents, link});
}

void MarkdownInlineText::append(const MarkdownInlineText &other)
{
    for (const MarkdownInlineRun &run : other.m_runs)
        append(run.text, run.intents, run.link);
}

void MarkdownInlineText::setLink(const QUrl &link)
{
    QList<MarkdownInlineRun> runs;
    runs.swap(m_runs);
    for (MarkdownInlineRun &run : runs)
        append(run.text, run.intents, link);
}

QString MarkdownInlineText::characters() const
{
    if (m_runs.size() == 1)
        return m_runs.first().text;
    QString out;
    for (const MarkdownInlineRun &run : m_runs)
        out += run.text;
    return out;
}

int MarkdownTable::columnCount() const
{
    qsizetype count = header.size();
    for (const auto &row : rows)
        count = std::max(count, row.size());
    return int(count);
}

// ---- block values -----------------------------------------------------------

MarkdownBlockNode::MarkdownBlockNode(std::shared_ptr<const Payload> payload) : m_payload(std::move(payload)) {}

namespace {

std::shared_ptr<MarkdownBlockNode::Payload> payloadOf(MarkdownBlockNode::Kind kind)
{
    auto payload = std::make_shared<MarkdownBlockNode::Payload>();
    payload->kind = kind;
    return payload;
}

} // namespace

MarkdownBlockNode MarkdownBlockNode::heading(int level, const MarkdownInlineText &text)
{
    auto p = payloadOf(Kind::heading);
    p->level = level;
    p->text = text;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::paragraph(const MarkdownInlineText &text)
{
    auto p = payloadOf(Kind::paragraph);
    p->text = text;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::list(const MarkdownList &list)
{
    auto p = payloadOf(Kind::list);
    p->list = list;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::quote(const QList<MarkdownBlockNode> &blocks)
{
    auto p = payloadOf(Kind::quote);
    p->blocks = blocks;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::code(const std::optional<QString> &language, const QString &code)
{
    auto p = payloadOf(Kind::code);
    p->language = language;
    p->string = code;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::table(const MarkdownTable &table)
{
    auto p = payloadOf(Kind::table);
    p->table = table;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::file(const QString &id, const QString &label)
{
    auto p = payloadOf(Kind::file);
    p->string = id;
    p->label = label;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::image(const QUrl &url, const QString &alt)
{
    auto p = payloadOf(Kind::image);
    p->url = url;
    p->label = alt;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::math(const QString &formula)
{
    auto p = payloadOf(Kind::math);
    p->string = formula;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::html(const QString &source)
{
    auto p = payloadOf(Kind::html);
    p->string = source;
    return MarkdownBlockNode(std::move(p));
}

MarkdownBlockNode MarkdownBlockNode::rule()
{
    static const auto shared = std::shared_ptr<const Payload>(payloadOf(Kind::rule));
    return MarkdownBlockNode(shared);
}

MarkdownBlockNode::Kind MarkdownBlockNode::kind() const
{
    return m_payload->kind;
}
int MarkdownBlockNode::level() const
{
    return m_payload->level;
}
const MarkdownInlineText &MarkdownBlockNode::text() const
{
    return m_payload->text;
}
const MarkdownList &MarkdownBlockNode::list() const
{
    return m_payload->list;
}
const QList<MarkdownBlockNode> &MarkdownBlockNode::blocks() const
{
    return m_payload->blocks;
}
const std::optional<QString> &MarkdownBlockNode::language() const
{
    return m_payload->language;
}
const QString &MarkdownBlockNode::codeText() const
{
    return m_payload->string;
}
const MarkdownTable &MarkdownBlockNode::table() const
{
    return m_payload->table;
}
const QString &MarkdownBlockNode::fileId() const
{
    return m_payload->string;
}
const QString &MarkdownBlockNode::label() const
{
    return m_payload->label;
}
const QUrl &MarkdownBlockNode::url() const
{
    return m_payload->url;
}
const QString &MarkdownBlockNode::source() const
{
    return m_payload->string;
}

bool MarkdownBlockNode::operator==(const MarkdownBlockNode &other) const
{
    return m_payload == other.m_payload || *m_payload == *other.m_payload;
}

size_t qHash(const MarkdownInlineText &text, size_t seed)
{
    for (const MarkdownInlineRun &run : text.runs())
        seed = qHashMulti(seed, run.text, run.intents, run.link);
    return seed;
}

size_t qHash(const MarkdownBlockNode &node, size_t seed)
{
    seed = qHashMulti(seed, int(node.kind()));
    switch (node.kind()) {
    case MarkdownBlockNode::Kind::heading:
        return qHashMulti(seed, node.level(), node.text());
    case MarkdownBlockNode::Kind::paragraph:
        return qHash(node.text(), seed);
    case MarkdownBlockNode::Kind::list:
        seed = qHashMulti(seed, node.list().ordered, node.list().start);
        for (const MarkdownListItem &item : node.list().items) {
            seed = qHashMulti(seed, item.checked.has_value(), item.checked.value_or(false));
            for (const MarkdownBlockNode &child : item.blocks)
                seed = qHash(child, seed);
        }
        return seed;
    case MarkdownBlockNode::Kind::quote:
        for (const MarkdownBlockNode &child : node.blocks())
            seed = qHash(child, seed);
        return seed;
    case MarkdownBlockNode::Kind::code:
        return qHashMulti(seed, node.language().value_or(QString()), node.codeText());
    case MarkdownBlockNode::Kind::table:
        for (const MarkdownInlineText &cell : node.table().header)
            seed = qHash(cell, seed);
        for (const auto &row : node.table().rows)
            for (const MarkdownInlineText &cell : row)
                seed = qHash(cell, seed);
        return seed;
    case MarkdownBlockNode::Kind::file:
        return qHashMulti(seed, node.fileId(), node.label());
    case MarkdownBlockNode::Kind::image:
        return qHashMulti(seed, node.url(), node.alt());
    case MarkdownBlockNode::Kind::math:
    case MarkdownBlockNode::Kind::html:
        return qHash(node.source(), seed);
    case MarkdownBlockNode::Kind::rule:
        return seed;
    }
    return seed;
}

// ---- conversion of the cmark-gfm tree ---------------------------------------

namespace {

QString literalOf(cmark_node *node)
{
    const char *literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

// The plain text of a node as the tree gives it: breaks as " " and "\n",
// inline code between single backticks, inline HTML as written.
void appendNodePlainText(cmark_node *node, QString &out)
{
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK
        || type == CMARK_NODE_CODE_BLOCK) {
        out += literalOf(node);
        return;
    }
    if (type == CMARK_NODE_CODE) {
        out += u'`' + literalOf(node) + u'`';
        return;
    }
    if (type == CMARK_NODE_SOFTBREAK) {
        out += u' ';
        return;
    }
    if (type == CMARK_NODE_LINEBREAK) {
        out += u'\n';
        return;
    }
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        appendNodePlainText(child, out);
}

QString nodePlainText(cmark_node *node)
{
    QString out;
    appendNodePlainText(node, out);
    return out;
}

// An address as written, relative ones included; none when it does not parse.
std::optional<QUrl> addressOf(const char *destination)
{
    if (!destination || !*destination)
        return std::nullopt;
    const QUrl url(QString::fromUtf8(destination), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void appendInline(cmark_node *node, quint8 intents, MarkdownInlineText &out);

void appendInlineChildren(cmark_node *node, quint8 intents, MarkdownInlineText &out)
{
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        appendInline(child, intents, out);
}

void appendInline(cmark_node *node, quint8 intents, MarkdownInlineText &out)
{
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
    case CMARK_NODE_TEXT:
        out.append(literalOf(node), intents);
        return;
    case CMARK_NODE_EMPH:
        appendInlineChildren(node, intents | quint8(MarkdownIntent::emphasized), out);
        return;
    case CMARK_NODE_STRONG:
        appendInlineChildren(node, intents | quint8(MarkdownIntent::stronglyEmphasized), out);
        return;
    case CMARK_NODE_CODE:
        out.append(literalOf(node), intents | quint8(MarkdownIntent::code));
        return;
    case CMARK_NODE_SOFTBREAK:
        out.append(QStringLiteral(" "), intents);
        return;
    case CMARK_NODE_LINEBREAK:
        out.append(QStringLiteral("\n"), intents);
        return;
    case CMARK_NODE_HTML_INLINE:
        // Line-break tags break the line; other tags are dropped and the
        // text between them stays.
        if (literalOf(node).toLower().startsWith(QLatin1String("<br")))
            out.append(QStringLiteral("\n"), intents);
        return;
    case CMARK_NODE_LINK: {
        MarkdownInlineText linked;
        appendInlineChildren(node, intents, linked);
        if (const auto url = addressOf(cmark_node_get_url(node)))
            linked.setLink(*url);
        out.append(linked);
        return;
    }
    case CMARK_NODE_IMAGE: {
        QString shown = nodePlainText(node);
        if (shown.isEmpty())
            shown = QString::fromUtf8(cmark_node_get_url(node) ? cmark_node_get_url(node) : "");
        out.append(shown, intents, addressOf(cmark_node_get_url(node)).value_or(QUrl()));
        return;
    }
    default:
        if (type == CMARK_NODE_STRIKETHROUGH) {
            appendInlineChildren(node, intents | quint8(MarkdownIntent::strikethrough), out);
            return;
        }
        out.append(nodePlainText(node), intents);
        return;
    }
}

MarkdownInlineText inlineTextOf(cmark_node *node)
{
    MarkdownInlineText text;
    appendInlineChildren(node, 0, text);
    return text;
}

bool isHTTPAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// A paragraph that is only a formula between "$$" or "\[" and "\]".
std::optional<QString> formulaOf(const QString &plain)
{
    const QString trimmed = plain.trimmed();
    static const std::pair<QLatin1String, QLatin1String> delimiters[] = {
        {QLatin1String("$$"), QLatin1String("$$")},
        {QLatin1String("\\["), QLatin1String("\\]")},
    };
    for (const auto &pair : delimiters) {
        if (trimmed.size() > pair.first.size() + pair.second.size() && trimmed.startsWith(pair.first)
            && trimmed.endsWith(pair.second)) {
            const QString inner =
                trimmed.mid(pair.first.size(), trimmed.size() - pair.first.size() - pair.second.size()).trimmed();
            if (!inner.isEmpty())
                return inner;
        }
    }
    return std::nullopt;
}

MarkdownBlockNode paragraphOf(cmark_node *node)
{
    cmark_node *only = cmark_node_first_child(node);
    if (only && !cmark_node_next(only)) {
        const cmark_node_type type = cmark_node_get_type(only);
        const char *destination = cmark_node_get_url(only);
        const bool hasDestination = destination && *destination;
        if (type == CMARK_NODE_IMAGE && hasDestination) {
            const QString source = QString::fromUtf8(destination);
            if (const auto id = ToolCallReferences::fileId(source))
                return MarkdownBlockNode::file(*id, nodePlainText(only));
            const QUrl url(source, QUrl::StrictMode);
            if (url.isValid() && isHTTPAddress(url))
                return MarkdownBlockNode::image(url, nodePlainText(only));
        } else if (type == CMARK_NODE_LINK && hasDestination) {
            if (const auto id = ToolCallReferences::fileId(QString::fromUtf8(destination)))
                return MarkdownBlockNode::file(*id, nodePlainText(only));
        }
    }
    // Most paragraphs start with a letter: only those that can be a formula
    // pay for their plain text twice.
    if (only && cmark_node_get_type(only) == CMARK_NODE_TEXT) {
        const char *literal = cmark_node_get_literal(only);
        while (literal && (*literal == ' ' || *literal == '\t'))
            ++literal;
        if (literal && (literal[0] == '$' || literal[0] == '\\')) {
            if (const auto formula = formulaOf(nodePlainText(node)))
                return MarkdownBlockNode::math(*formula);
        }
    } else if (only) {
        if (const auto formula = formulaOf(nodePlainText(node)))
            return MarkdownBlockNode::math(*formula);
    }
    return MarkdownBlockNode::paragraph(inlineTextOf(node));
}

QString trailingLineBreaksRemoved(QString code)
{
    qsizetype end = code.size();
    while (end > 0 && (code.at(end - 1) == u'\n' || code.at(end - 1) == u'\r'))
        --end;
    code.truncate(end);
    return code;
}

MarkdownTable tableOf(cmark_node *node)
{
    MarkdownTable table;
    const uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
    const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(node);
    for (uint16_t column = 0; column < columns; ++column) {
        const uint8_t alignment = alignments ? alignments[column] : 0;
        table.alignments.append(alignment == 'c'   ? MarkdownTable::Alignment::center
                                : alignment == 'r' ? MarkdownTable::Alignment::trailing
                                                   : MarkdownTable::Alignment::leading);
    }
    for (cmark_node *row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
        if (cmark_node_get_type(row) != CMARK_NODE_TABLE_ROW)
            continue;
        QList<MarkdownInlineText> cells;
        for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
            cells.append(inlineTextOf(cell));
        if (cmark_gfm_extensions_get_table_row_is_header(row))
            table.header = cells;
        else
            table.rows.append(cells);
    }
    return table;
}

} // namespace

namespace markdown_detail {

void convertBlock(cmark_node *node, int htmlLevel, QList<MarkdownBlockNode> &out);

void convertChildren(cmark_node *node, int htmlLevel, QList<MarkdownBlockNode> &out)
{
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        convertBlock(child, htmlLevel, out);
}

void convertBlock(cmark_node *node, int htmlLevel, QList<MarkdownBlockNode> &out)
{
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
    case CMARK_NODE_HEADING:
        out.append(MarkdownBlockNode::heading(cmark_node_get_heading_level(node), inlineTextOf(node)));
        return;
    case CMARK_NODE_PARAGRAPH:
        out.append(paragraphOf(node));
        return;
    case CMARK_NODE_LIST: {
        MarkdownList list;
        list.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        list.start = list.ordered ? cmark_node_get_list_start(node) : 1;
        for (cmark_node *item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
            MarkdownListItem converted;
            if (qstrcmp(cmark_node_get_type_string(item), "tasklist") == 0)
                converted.checked = cmark_gfm_extensions_get_tasklist_item_checked(item);
            convertChildren(item, htmlLevel, converted.blocks);
            list.items.append(converted);
        }
        out.append(MarkdownBlockNode::list(list));
        return;
    }
    case CMARK_NODE_BLOCK_QUOTE: {
        QList<MarkdownBlockNode> blocks;
        convertChildren(node, htmlLevel, blocks);
        out.append(MarkdownBlockNode::quote(blocks));
        return;
    }
    case CMARK_NODE_CODE_BLOCK: {
        std::optional<QString> language;
        if (const char *info = cmark_node_get_fence_info(node)) {
            const QString trimmed = trimmedOfSpacesAndTabs(QString::fromUtf8(info));
            if (!trimmed.isEmpty())
                language = trimmed;
        }
        out.append(MarkdownBlockNode::code(language, trailingLineBreaksRemoved(literalOf(node))));
        return;
    }
    case CMARK_NODE_THEMATIC_BREAK:
        out.append(MarkdownBlockNode::rule());
        return;
    case CMARK_NODE_HTML_BLOCK: {
        // Raw HTML is not shown: its tags are stripped and what is left is
        // read as Markdown once more. Text that stripping leaves unchanged
        // (an unfinished "<div" while a reply streams) and text met a second
        // time is shown as written, so no input can recurse without end.
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        const QString raw = literalOf(node);
        QString stripped = raw;
        stripped.replace(tag, QString());
        stripped = stripped.trimmed();
        if (stripped.isEmpty())
            return;
        if (htmlLevel > 0 || stripped == raw.trimmed()) {
            out.append(MarkdownBlockNode::paragraph(MarkdownInlineText(stripped)));
            return;
        }
        out.append(MarkdownSource::parseBlocks(stripped, htmlLevel + 1));
        return;
    }
    default:
        break;
    }
    if (type == CMARK_NODE_TABLE) {
        out.append(MarkdownBlockNode::table(tableOf(node)));
        return;
    }
    if (cmark_node_first_child(node)
        && (cmark_node_get_type(cmark_node_first_child(node)) & CMARK_NODE_TYPE_INLINE) != CMARK_NODE_TYPE_INLINE) {
        convertChildren(node, htmlLevel, out);
        return;
    }
    char *rendered = cmark_render_commonmark(node, CMARK_OPT_DEFAULT, 0);
    const QString text = rendered ? QString::fromUtf8(rendered).trimmed() : QString();
    free(rendered);
    if (!text.isEmpty())
        out.append(MarkdownBlockNode::paragraph(MarkdownInlineText(text)));
}

} // namespace markdown_detail

QList<MarkdownBlockNode> MarkdownBlockNode::parse(const QString &markdown)
{
    return MarkdownSource::parseBlocks(markdown, 0);
}

// ---- plain text ---------------------------------------------------------------

QString MarkdownBlockNode::plainText(const QList<MarkdownBlockNode> &blocks, const QString &indent)
{
    QStringList parts;
    for (const MarkdownBlockNode &block : blocks) {
        QString text = block.plainText(indent);
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString MarkdownBlockNode::plainText(const QString &indent) const
{
    switch (kind()) {
    case Kind::heading:
    case Kind::paragraph:
        return indent + text().characters();
    case Kind::list: {
        QStringList lines;
        const MarkdownList &l = list();
        const QString continuation = QStringLiteral("\n") + indent + QStringLiteral("   ");
        for (qsizetype i = 0; i < l.items.size(); ++i) {
            const MarkdownListItem &item = l.items.at(i);
            QString marker;
            if (item.checked)
                marker = *item.checked ? QStringLiteral("\u2611\uFE0E ") : QStringLiteral("\u2610 ");
            else if (l.ordered)
                marker = QString::number(qint64(l.start) + i) + QStringLiteral(". ");
            else
                marker = QStringLiteral("\u2022 ");
            QString body = plainText(item.blocks, QString());
            body.replace(u'\n', continuation);
            lines.append(indent + marker + body);
        }
        return lines.join(u'\n');
    }
    case Kind::quote:
        return plainText(blocks(), indent + QStringLiteral("> "));
    case Kind::code:
        return codeText();
    case Kind::table: {
        QStringList lines;
        const auto cellsLine = [](const QList<MarkdownInlineText> &cells) {
            QStringList texts;
            for (const MarkdownInlineText &cell : cells)
                texts.append(cell.characters());
            return texts.join(u'\t');
        };
        lines.append(cellsLine(table().header));
        for (const auto &row : table().rows)
            lines.append(cellsLine(row));
        return lines.join(u'\n');
    }
    case Kind::file:
        return label();
    case Kind::image:
        return alt().isEmpty() ? url().toString() : alt();
    case Kind::math:
    case Kind::html:
        return source();
    case Kind::rule:
        return QString();
    }
    return QString();
}

} // namespace velko
