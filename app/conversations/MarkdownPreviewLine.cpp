#include "app/conversations/MarkdownPreviewLine.h"

#include "app/foundation/text/DateText.h"
#include "app/foundation/text/TextTrimming.h"

#include <QtCore/QRegularExpression>

#include <cmark-gfm.h>

namespace velko {

namespace {

void appendPlainText(cmark_node *node, QString &out)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
        out += QString::fromUtf8(cmark_node_get_literal(node));
        return;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
        out += u' ';
        return;
    default:
        break;
    }
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        appendPlainText(child, out);
}

// Inline Markdown only: the line is read as the text of one paragraph, so
// that "1986. A year" or "+ x" stays a sentence. A no-break space in front keeps
// every block rule away and reads like the start of a line to emphasis.
QString inlinePlainText(const QString &line)
{
    const QByteArray source = QStringLiteral("\u00A0").toUtf8() + line.toUtf8();
    cmark_node *document = cmark_parse_document(source.constData(), size_t(source.size()), CMARK_OPT_DEFAULT);
    if (!document)
        return line;
    QString plain;
    appendPlainText(document, plain);
    cmark_node_free(document);
    if (plain.startsWith(QChar(0x00A0)))
        plain.remove(0, 1);
    return plain;
}

} // namespace

std::optional<QString> markdownPreviewLine(const QString &text)
{
    const std::optional<QString> first = firstNonEmptyLine(text);
    if (!first)
        return std::nullopt;
    QString line = *first;

    static const QRegularExpression cutDestination(QStringLiteral("!?\\[([^\\]]*)\\]\\([^)]*$"));
    static const QRegularExpression cutLabel(QStringLiteral("!?\\[([^\\]]*)$"));
    line.replace(cutDestination, QStringLiteral("\\1"));
    line.replace(cutLabel, QStringLiteral("\\1"));

    while (line.startsWith(u'#') || line.startsWith(u'>'))
        line = trimmedOfSpacesAndTabs(line.mid(1));
    for (const char *bullet : {"- ", "* ", "+ "})
        if (line.startsWith(QLatin1String(bullet)))
            line.remove(0, 2);
    for (const char *task : {"[ ] ", "[x] ", "[X] "})
        if (line.startsWith(QLatin1String(task)))
            line.remove(0, 4);
    static const QRegularExpression listNumber(QStringLiteral("^\\d{1,3}[.)] "));
    line.remove(listNumber);

    const QString plain = inlinePlainText(line);
    if (plain.isEmpty())
        return std::nullopt;
    return plain;
}

} // namespace velko
