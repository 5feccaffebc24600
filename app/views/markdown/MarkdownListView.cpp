#include "app/views/markdown/MarkdownListView.h"

#include "app/views/markdown/MarkdownBlocksView.h"
#include "app/views/markdown/MarkdownProseText.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace velko {

MarkdownListView::MarkdownListView(const MarkdownList &list, int depth, const MarkdownEnvironment &environment,
                                   const QColor &textColor, QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(depth > 0 ? 4 : 0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, list.ordered ? 22 : 14);
    grid->setColumnStretch(1, 1);
    const QFont font = MarkdownProseText::baseFont(textStylePointSize(TextStyle::body) * environment.textScale);
    QColor secondary = textColor;
    secondary.setAlphaF(0.55f);
    for (qsizetype i = 0; i < list.items.size(); ++i) {
        const MarkdownListItem &item = list.items.at(i);
        auto *marker = new QLabel(markerText(list, i, depth), this);
        marker->setFont(font);
        QPalette markerPalette = marker->palette();
        markerPalette.setColor(QPalette::WindowText, secondary);
        marker->setPalette(markerPalette);
        marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        if (item.checked)
            //: Task list item state
            marker->setAccessibleName(*item.checked ? tr("Done") : tr("To do"));
        else if (!list.ordered)
            marker->setAccessibleName(QString());
        grid->addWidget(marker, int(i), 0, Qt::AlignRight | Qt::AlignTop);
        auto *blocks = new MarkdownBlocksView(depth + 1, environment, textColor, this);
        blocks->setBlocks(item.blocks);
        grid->addWidget(blocks, int(i), 1);
    }
}

QString MarkdownListView::markerText(const MarkdownList &list, qsizetype index, int depth)
{
    const MarkdownListItem &item = list.items.at(index);
    if (item.checked)
        return *item.checked ? MarkdownProseText::doneTaskMarker : MarkdownProseText::openTaskMarker;
    if (list.ordered)
        return QString::number(qint64(list.start) + index) + u'.';
    return depth <= 0 ? QStringLiteral("\u2022") : depth == 1 ? QStringLiteral("\u25E6") : QStringLiteral("\u25AA");
}

} // namespace velko
