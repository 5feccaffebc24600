#pragma once

// A Markdown table: a tinted header row, body rows divided by lines, cells
// padded and at most 300 points wide, columns aligned as the table says, all
// inside a rounded border that scrolls sideways when the table is wider than
// the message; the header's tint and the rows stay inside the rounded
// corners. One QTextDocument holds the whole table, so a selection can
// cross cells. Screen readers hear "Table, N rows" and each row as a sentence.

#include "app/conversations/MarkdownBlockNode.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtWidgets/QWidget>

namespace velko {

class SelectableProseText;

class MarkdownTableView : public QWidget
{
    Q_OBJECT
public:
    MarkdownTableView(const MarkdownTable &table, const MarkdownEnvironment &environment, QWidget *parent = nullptr);

    // A body row as spoken: cell values joined by ", ", each after the
    // column's header and ": " (never the first column's), empty cells left out.
    static QString spokenRow(const MarkdownTable &table, qsizetype row);

    SelectableProseText *text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SelectableProseText *m_text = nullptr;
};

} // namespace velko
