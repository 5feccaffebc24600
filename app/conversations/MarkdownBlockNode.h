#pragma once

// The value model of a parsed Markdown text: headings, paragraphs, lists,
// quotes, code, tables, platform files, web pictures, formulas and rules, each
// a plain value that compares by content. Replies, documents and notices are
// parsed with cmark-gfm (tables, strikethrough and task lists on, smart
// punctuation off) and converted here; the Markdown views draw these values,
// and "Copy Message", notification bodies and printing use the plain text.
//
//   const QList<MarkdownBlockNode> blocks = MarkdownBlockNode::parse(reply);
//   const QString copied = MarkdownBlockNode::plainText(blocks);
//
// Pure functions on immutable values: safe on any thread.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace velko {

// Inline styles of a run, as bits: the values are those of the platform's
// attributed texts, so they stay stable when stored or compared.
enum class MarkdownIntent : quint8 {
    emphasized = 1,
    stronglyEmphasized = 2,
    code = 4,
    strikethrough = 32,
};

// One run of inline text: characters with their styles and link. Inline code
// is drawn on a faint tint; that tint follows from the code bit.
struct MarkdownInlineRun
{
    QString text;
    quint8 intents = 0;
    QUrl link; // empty: no link

    bool has(MarkdownIntent intent) const { return (intents & quint8(intent)) != 0; }
    bool operator==(const MarkdownInlineRun &other) const = default;
};

// Attributed inline text. Adjacent runs never share styles and link, and no
// run is empty, so two texts with the same characters and attributes compare
// equal whatever pieces they were built from.
class MarkdownInlineText
{
public:
    MarkdownInlineText() = default;
    // One run of plain characters (none when the text is empty).
    explicit MarkdownInlineText(const QString &plain);

    // Appends a run, merged into the last one when styles and link match.
    void append(const QString &text, quint8 intents = 0, const QUrl &link = {});
    void append(const MarkdownInlineText &other);
    // Sets the link over every run.
    void setLink(const QUrl &link);

    const QList<MarkdownInlineRun> &runs() const { return m_runs; }
    // The characters without attributes.
    QString characters() const;
    bool isEmpty() const { return m_runs.isEmpty(); }

    bool operator==(const MarkdownInlineText &other) const = default;

private:
    QList<MarkdownInlineRun> m_runs;
};

struct MarkdownList;
struct MarkdownTable;

class MarkdownBlockNode
{
public:
    enum class Kind { heading, paragraph, list, quote, code, table, file, image, math, html, rule };

    static MarkdownBlockNode heading(int level, const MarkdownInlineText &text);
    static MarkdownBlockNode paragraph(const MarkdownInlineText &text);
    static MarkdownBlockNode list(const MarkdownList &list);
    static MarkdownBlockNode quote(const QList<MarkdownBlockNode> &blocks);
    static MarkdownBlockNode code(const std::optional<QString> &language, const QString &code);
    static MarkdownBlockNode table(const MarkdownTable &table);
    // `id` is the lowercased identifier of a platform file.
    static MarkdownBlockNode file(const QString &id, const QString &label);
    static MarkdownBlockNode image(const QUrl &url, const QString &alt);
    static MarkdownBlockNode math(const QString &formula);
    static MarkdownBlockNode html(const QString &source);
    static MarkdownBlockNode rule();

    Kind kind() const;
    // heading
    int level() const;
    // heading, paragraph
    const MarkdownInlineText &text() const;
    const MarkdownList &list() const;
    // quote
    const QList<MarkdownBlockNode> &blocks() const;
    // code
    const std::optional<QString> &language() const;
    const QString &codeText() const;
    const MarkdownTable &table() const;
    // file: identifier and label; image: alternative text in `label`
    const QString &fileId() const;
    const QString &label() const;
    const QUrl &url() const;
    const QString &alt() const { return label(); }
    // math: the formula; html: the raw HTML
    const QString &source() const;

    // Blocks of a Markdown text in document order; never fails (any text,
    // the empty one included, yields a possibly empty list).
    static QList<MarkdownBlockNode> parse(const QString &markdown);
    // Plain text: blocks rendered one by one, empty results dropped, the rest
    // joined by blank lines. List markers are "• ", "3. ", "☐ " and "☑︎ ".
    static QString plainText(const QList<MarkdownBlockNode> &blocks, const QString &indent = {});
    QString plainText(const QString &indent = {}) const;

    bool operator==(const MarkdownBlockNode &other) const;
    bool operator!=(const MarkdownBlockNode &other) const { return !(*this == other); }

    struct Payload;

private:
    explicit MarkdownBlockNode(std::shared_ptr<const Payload> payload);
    std::shared_ptr<const Payload> m_payload;
};

struct MarkdownListItem
{
    // Absent for an ordinary item; false for "[ ]", true for "[x]".
    std::optional<bool> checked;
    QList<MarkdownBlockNode> blocks;

    bool operator==(const MarkdownListItem &other) const = default;
};

struct MarkdownList
{
    bool ordered = false;
    // The number of the first item as written; 1 for a bullet list.
    int start = 1;
    QList<MarkdownListItem> items;

    bool operator==(const MarkdownList &other) const = default;
};

struct MarkdownTable
{
    enum class Alignment { leading, center, trailing };

    QList<MarkdownInlineText> header;
    QList<Alignment> alignments;
    // One entry per cell as the parser gives them: a row may be shorter or
    // longer than the header.
    QList<QList<MarkdownInlineText>> rows;

    // The larger of the header's and the longest row's cell count.
    int columnCount() const;

    bool operator==(const MarkdownTable &other) const = default;
};

size_t qHash(const MarkdownInlineText &text, size_t seed = 0);
size_t qHash(const MarkdownBlockNode &node, size_t seed = 0);

} // namespace velko
