#include "app/views/markdown/MarkdownTableView.h"

#include "app/views/markdown/MarkdownProseText.h"
#include "app/views/markdown/SelectableProseText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtGui/QTextCursor>
#include <QtGui/QTextTable>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace velko {

namespace {

constexpr double maximumCellWidth = 300;
constexpr double horizontalPadding = 10;
constexpr double verticalPadding = 6;
constexpr double tableCornerRadius = 8;

Qt::Alignment alignmentOf(const MarkdownTable &table, int column)
{
    const auto alignment =
        column < table.alignments.size() ? table.alignments.at(column) : MarkdownTable::Alignment::leading;
    switch (alignment) {
    case MarkdownTable::Alignment::center:
        return Qt::AlignHCenter;
    case MarkdownTable::Alignment::trailing:
        return Qt::AlignRight;
    case MarkdownTable::Alignment::leading:
        break;
    }
    return Qt::AlignLeft;
}

MarkdownInlineText cellAt(const QList<MarkdownInlineText> &cells, int column)
{
    return column < cells.size() ? cells.at(column) : MarkdownInlineText();
}

} // namespace

MarkdownTableView::MarkdownTableView(const MarkdownTable &table, const MarkdownEnvironment &environment,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_text = new SelectableProseText(environment, this);
    m_text->setHugsContent(true);
    m_text->installEventFilter(this);
    layout->addWidget(m_text, 0, Qt::AlignLeft);

    const int columns = table.columnCount();
    const double pointSize = textStylePointSize(TextStyle::callout) * environment.textScale;
    const QFont bodyFont = MarkdownProseText::baseFont(pointSize);
    QFont headerFont = bodyFont;
    headerFont.setWeight(QFont::DemiBold);
    const QColor color = palette().color(QPalette::Text);
    QColor headerFill = color;
    headerFill.setAlphaF(0.05f);
    QColor divider = color;
    divider.setAlphaF(0.15f);

    // Columns as wide as their widest cell, at most 300 points.
    QList<QTextLength> widths;
    const QFontMetricsF headerMetrics(headerFont);
    const QFontMetricsF bodyMetrics(bodyFont);
    for (int column = 0; column < columns; ++column) {
        double widest = headerMetrics.horizontalAdvance(cellAt(table.header, column).characters());
        for (const auto &row : table.rows)
            widest = std::max(widest, bodyMetrics.horizontalAdvance(cellAt(row, column).characters()));
        widths.append(QTextLength(QTextLength::FixedLength,
                                  std::ceil(std::min(widest + 2, maximumCellWidth)) + 2 * horizontalPadding));
    }

    QTextCursor cursor(m_text->document());
    cursor.beginEditBlock();
    if (columns > 0) {
        QTextTableFormat format;
        format.setBorder(0);
        format.setCellSpacing(0);
        format.setCellPadding(0);
        format.setBorderCollapse(true);
        format.setColumnWidthConstraints(widths);
        format.setHeaderRowCount(1);
        QTextTable *grid = cursor.insertTable(int(table.rows.size()) + 1, columns, format);
        for (int row = 0; row <= table.rows.size(); ++row) {
            const bool header = row == 0;
            const QList<MarkdownInlineText> &cells = header ? table.header : table.rows.at(row - 1);
            for (int column = 0; column < columns; ++column) {
                QTextTableCell cell = grid->cellAt(row, column);
                QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                cellFormat.setLeftPadding(horizontalPadding);
                cellFormat.setRightPadding(horizontalPadding);
                cellFormat.setTopPadding(verticalPadding);
                cellFormat.setBottomPadding(verticalPadding);
                if (header)
                    cellFormat.setBackground(headerFill);
                if (row < table.rows.size()) {
                    cellFormat.setBottomBorder(1);
                    cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    cellFormat.setBottomBorderBrush(divider);
                }
                cell.setFormat(cellFormat);
                QTextCursor inCell = cell.firstCursorPosition();
                QTextBlockFormat blockFormat = inCell.blockFormat();
                blockFormat.setAlignment(alignmentOf(table, column));
                inCell.setBlockFormat(blockFormat);
                MarkdownProseText::insertInline(inCell, cellAt(cells, column), header ? headerFont : bodyFont, color);
            }
        }
    }
    cursor.endEditBlock();

    //: Screen-reader label of a table in a message
    setAccessibleName(tr("Table, %n rows", nullptr, int(table.rows.size())));
    QStringList spoken;
    for (qsizetype row = 0; row < table.rows.size(); ++row)
        spoken.append(spokenRow(table, row));
    setAccessibleDescription(spoken.join(u'\n'));
}

QString MarkdownTableView::spokenRow(const MarkdownTable &table, qsizetype row)
{
    const QList<MarkdownInlineText> &cells = table.rows.at(row);
    QStringList parts;
    for (int column = 0; column < table.columnCount(); ++column) {
        const QString value = cellAt(cells, column).characters();
        if (value.isEmpty())
            continue;
        const QString header = cellAt(table.header, column).characters();
        parts.append(column == 0 || header.isEmpty() ? value : header + QStringLiteral(": ") + value);
    }
    return parts.join(QStringLiteral(", "));
}

bool MarkdownTableView::eventFilter(QObject *watched, QEvent *event)
{
    // The content is clipped to the inside of the rounded border, so the
    // header's tint does not stand out of its corners.
    if (watched == m_text && event->type() == QEvent::Resize) {
        QPainterPath inside;
        inside.addRoundedRect(QRectF(m_text->rect()), tableCornerRadius - 1, tableCornerRadius - 1);
        m_text->setMask(QRegion(inside.toFillPolygon().toPolygon()));
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownTableView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::Text);
    border.setAlphaF(0.15f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    const QRect frame = m_text->geometry().adjusted(-1, -1, 1, 1);
    painter.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), tableCornerRadius, tableCornerRadius);
}

} // namespace velko
