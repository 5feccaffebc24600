#pragma once

// A list drawn block by block (a list that holds a code block, a table or a
// quote, which cannot be part of a prose run): one row per item, its marker
// in a right-aligned column, then the item's blocks one level deeper.

#include "app/conversations/MarkdownBlockNode.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtWidgets/QWidget>

namespace velko {

class MarkdownListView : public QWidget
{
    Q_OBJECT
public:
    MarkdownListView(const MarkdownList &list, int depth, const MarkdownEnvironment &environment,
                     const QColor &textColor, QWidget *parent = nullptr);

    // The marker of the item at `index`: "•", "◦" or "▪" by depth, "3." in a
    // numbered list; a task item's box wins over both ("☐"/"☑︎").
    static QString markerText(const MarkdownList &list, qsizetype index, int depth);
};

} // namespace velko
