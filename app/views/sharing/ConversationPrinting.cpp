#include "app/views/sharing/ConversationPrinting.h"

#include "app/conversations/MarkdownBlockNode.h"
#include "app/foundation/text/ICUText.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>

#include <unicode/listformatter.h>

namespace velko {

namespace {

// Printed colours are the light theme's, whatever the screen shows.
const QColor printLabel(0, 0, 0, 217);
const QColor printSecondary(60, 60, 67, 153);
const QColor printLink(0, 104, 218);
const QColor printSeparator(0, 0, 0, 40);

QString printText(const char *text, const char *comment)
{
    return QCoreApplication::translate("ConversationPrinting", text, comment);
}

struct PrintFonts
{
    double size = 11;
    double small = 9;
    QFont system(double scale = 1.0, QFont::Weight weight = QFont::Normal) const
    {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(size * scale);
        font.setWeight(weight);
        return font;
    }
    QFont mono(double pointSize) const
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(pointSize);
        return font;
    }
};

class PrintWriter
{
public:
    explicit PrintWriter(QTextDocument &document) : m_cursor(&document) {}

    // One paragraph: its text, then a line break, with the given indent and spacing.
    void paragraph(const QString &text, const QFont &font, const QColor &colour, double indent, double spacingAfter)
    {
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(colour);
        startBlock(indent, indent, spacingAfter);
        m_cursor.insertText(text, format);
    }

    void inlineText(const MarkdownInlineText &text, const QFont &base, const QColor &colour, double indent,
                    double spacingAfter)
    {
        startBlock(indent, indent, spacingAfter);
        writeRuns(text, base, colour);
    }

    void writeRuns(const MarkdownInlineText &text, const QFont &base, const QColor &colour)
    {
        for (const MarkdownInlineRun &run : text.runs()) {
            QTextCharFormat format;
            QFont font = base;
            if (run.has(MarkdownIntent::code)) {
                font = m_fonts.mono(base.pointSizeF() * 0.92);
                font.setWeight(run.has(MarkdownIntent::stronglyEmphasized) ? QFont::Bold : QFont::Normal);
            } else {
                if (run.has(MarkdownIntent::emphasized))
                    font.setItalic(true);
                if (run.has(MarkdownIntent::stronglyEmphasized))
                    font.setBold(true);
            }
            if (run.has(MarkdownIntent::strikethrough))
                font.setStrikeOut(true);
            format.setFont(font);
            format.setForeground(colour);
            if (!run.link.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(run.link.toString());
                format.setForeground(printLink);
                format.setFontUnderline(true);
            }
            m_cursor.insertText(run.text, format);
        }
    }

    void block(const MarkdownBlockNode &node, double indent, const QColor &colour)
    {
        switch (node.kind()) {
        case MarkdownBlockNode::Kind::heading:
            inlineText(node.text(), m_fonts.system(std::max(1.5 - 0.15 * (node.level() - 1), 1.0), QFont::Bold), colour,
                       indent, 6);
            break;
        case MarkdownBlockNode::Kind::paragraph:
            inlineText(node.text(), m_fonts.system(), colour, indent, 6);
            break;
        case MarkdownBlockNode::Kind::list:
            list(node.list(), indent, colour);
            break;
        case MarkdownBlockNode::Kind::quote:
            for (const MarkdownBlockNode &child : node.blocks())
                block(child, indent + 22, printSecondary);
            break;
        case MarkdownBlockNode::Kind::code:
        case MarkdownBlockNode::Kind::math:
        case MarkdownBlockNode::Kind::html: {
            QString code = node.kind() == MarkdownBlockNode::Kind::code ? node.codeText() : node.source();
            while (code.startsWith(QLatin1Char('\n')))
                code.remove(0, 1);
            while (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            code.replace(QLatin1Char('\n'), QChar(0x2028));
            paragraph(code, m_fonts.mono(m_fonts.small), colour, indent, 6);
            break;
        }
        case MarkdownBlockNode::Kind::table:
            table(node.table(), indent, colour);
            break;
        case MarkdownBlockNode::Kind::file:
            paragraph(node.label(), m_fonts.system(), colour, indent, 6);
            break;
        case MarkdownBlockNode::Kind::image:
            paragraph(node.alt().isEmpty() ? node.url().toString() : node.alt(), m_fonts.system(), colour, indent, 6);
            break;
        case MarkdownBlockNode::Kind::rule:
            paragraph(QString(), m_fonts.system(), colour, 0, 6);
            break;
        }
    }

    void list(const MarkdownList &list, double indent, const QColor &colour)
    {
        for (qsizetype i = 0; i < list.items.size(); ++i) {
            const MarkdownListItem &item = list.items[i];
            QString marker;
            if (item.checked)
                marker = *item.checked ? QStringLiteral("\u2611\uFE0E") : QStringLiteral("\u2610");
            else if (list.ordered)
                marker = QString::number(list.start + i) + QLatin1Char('.');
            else
                marker = QStringLiteral("\u2022");
            for (qsizetype b = 0; b < item.blocks.size(); ++b) {
                block(item.blocks[b], indent + 22, colour);
                if (b == 0) {
                    // The marker hangs at the list's indent, before the item's first line.
                    QTextBlock first = m_cursor.block();
                    QTextCursor at(first);
                    QTextCharFormat format;
                    format.setFont(m_fonts.system());
                    format.setForeground(colour);
                    at.insertText(marker + QLatin1Char('\t'), format);
                    QTextBlockFormat hanging = first.blockFormat();
                    hanging.setLeftMargin(indent + 22);
                    hanging.setTextIndent(-22);
                    hanging.setBottomMargin(4);
                    QTextCursor(first).setBlockFormat(hanging);
                }
            }
        }
    }

    void table(const MarkdownTable &table, double indent, const QColor &colour)
    {
        const int columns = table.columnCount();
        if (columns == 0)
            return;
        startBlock(indent, indent, 0);
        QTextTableFormat format;
        format.setBorderCollapse(true);
        format.setBorder(0.5);
        format.setBorderBrush(printSeparator);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setLeftMargin(indent);
        QTextTable *grid = m_cursor.insertTable(int(table.rows.size()) + 1, columns, format);
        const auto fill = [&](int row, const QList<MarkdownInlineText> &cells, bool header) {
            for (int column = 0; column < columns; ++column) {
                QTextCursor cell = grid->cellAt(row, column).firstCursorPosition();
                QTextBlockFormat alignment;
                const auto align = table.alignments.value(column, MarkdownTable::Alignment::leading);
                alignment.setAlignment(align == MarkdownTable::Alignment::center     ? Qt::AlignHCenter
                                       : align == MarkdownTable::Alignment::trailing ? Qt::AlignRight
                                                                                     : Qt::AlignLeft);
                cell.setBlockFormat(alignment);
                PrintWriter inCell(cell, m_fonts);
                inCell.writeRuns(cells.value(column), m_fonts.system(1.0, header ? QFont::Bold : QFont::Normal),
                                 colour);
            }
        };
        fill(0, table.header, true);
        for (qsizetype r = 0; r < table.rows.size(); ++r)
            fill(int(r) + 1, table.rows[r], false);
        m_cursor.movePosition(QTextCursor::End);
    }

    QTextCursor &cursor() { return m_cursor; }
    bool isFirst() const { return m_isFirst; }

private:
    PrintWriter(QTextCursor cursor, const PrintFonts &fonts) : m_cursor(std::move(cursor)), m_fonts(fonts) {}

    void startBlock(double headIndent, double firstIndent, double spacingAfter)
    {
        QTextBlockFormat format;
        format.setLeftMargin(headIndent);
        format.setTextIndent(firstIndent - headIndent);
        format.setBottomMargin(spacingAfter);
        if (m_isFirst) {
            m_cursor.setBlockFormat(format);
            m_isFirst = false;
        } else {
            m_cursor.insertBlock(format);
        }
    }

    QTextCursor m_cursor;
    PrintFonts m_fonts;
    bool m_isFirst = true;
};

QString printListText(const QStringList &names)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icuLocale(QLocale()), status));
    if (U_FAILURE(status) || !formatter)
        return names.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> items;
    for (const QString &name : names)
        items.push_back(toICU(name));
    icu::UnicodeString out;
    formatter->format(items.data(), int32_t(items.size()), out, status);
    return U_FAILURE(status) ? names.join(QStringLiteral(", ")) : fromICU(out);
}

} // namespace

QList<TranscriptEntry> printableEntries(const QList<TranscriptEntry> &entries)
{
    QList<TranscriptEntry> out;
    for (const TranscriptEntry &entry : entries) {
        const bool speaks = entry.role.is(TranscriptRoleKind::user) || entry.role.is(TranscriptRoleKind::assistant);
        if (speaks && (!entry.text.isEmpty() || !entry.attachments.isEmpty()))
            out.append(entry);
    }
    return out;
}

std::unique_ptr<QTextDocument> printedConversationDocument(const PrintedConversation &conversation)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    PrintWriter writer(*document);
    const PrintFonts fonts;
    writer.cursor().beginEditBlock();
    writer.paragraph(conversation.title, fonts.system(1.6, QFont::Bold), printLabel, 0, 2);
    //: Printed conversation subtitle with the agent's name
    writer.paragraph(printText("Conversation with %1", "Printed conversation subtitle with the agent's name")
                         .arg(conversation.agentName),
                     fonts.system(), printSecondary, 0, 18);
    for (const TranscriptEntry &entry : printableEntries(conversation.entries)) {
        QString header = entry.role.is(TranscriptRoleKind::assistant)
                             ? conversation.agentName
                             : printText("You", "Printed conversation: the person's own messages");
        if (entry.timestamp)
            header += QStringLiteral(" · ") + QLocale().toString(entry.timestamp->toLocalTime(), QLocale::ShortFormat);
        writer.paragraph(header, fonts.system(1.0, QFont::DemiBold), printSecondary, 0, 4);
        for (const MarkdownBlockNode &node : MarkdownBlockNode::parse(entry.text))
            writer.block(node, 0, printLabel);
        if (!entry.attachments.isEmpty()) {
            QStringList names;
            for (const auto &attachment : entry.attachments)
                names.append(attachment.filename);
            writer.paragraph(printText("Attached: %1", "Printed conversation: files attached to a message")
                                 .arg(printListText(names)),
                             fonts.system(), printSecondary, 0, 6);
        }
        writer.paragraph(QString(), fonts.system(), printLabel, 0, 10);
    }
    writer.cursor().endEditBlock();
    return document;
}

QSizeF printedPageSize(const QPrinter &printer)
{
    // A paginated document is laid out in the screen's logical pixels and
    // scaled from them to the printer: the page's points become those pixels,
    // so the text runs the full width between the margins.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
    const QSizeF points = printer.pageLayout().paintRectPoints().size();
    return {points.width() * dpi / 72.0, points.height() * dpiY / 72.0};
}

bool printConversationTo(const PrintedConversation &conversation, QPrinter &printer)
{
    const std::unique_ptr<QTextDocument> document = printedConversationDocument(conversation);
    document->setPageSize(printedPageSize(printer));
    printer.setDocName(conversation.title);
    document->print(&printer);
    return printer.printerState() != QPrinter::Error;
}

void printConversation(const PrintedConversation &conversation, QWidget *window)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(conversation.title);
    auto *dialog = new QPrintDialog(printer.get(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (window)
        dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, qOverload<>(&QDialog::accepted), dialog,
                     [printer, conversation]() { printConversationTo(conversation, *printer); });
    if (window)
        dialog->open();
    else
        dialog->exec();
}

} // namespace velko
