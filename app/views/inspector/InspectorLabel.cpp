#include "app/views/inspector/InspectorLabel.h"

#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/SymbolIcon.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace velko {

QLabel *inspectorLabel(const QString &text, TextStyle style, QWidget *parent, bool secondary,
                       std::optional<QFont::Weight> weight)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    ScaledFont::apply(label, style, weight);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget *inspectorSymbolTitle(const QString &symbol, const QString &text, TextStyle style,
                              std::optional<QFont::Weight> weight, QWidget *parent)
{
    auto *title = new QWidget(parent);
    auto *line = new QHBoxLayout(title);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const int size = QFontMetrics(ScaledFont::font(style, contentTextScale(parent), weight)).height();
    auto *icon = new QLabel(title);
    icon->setObjectName(symbol);
    icon->setPixmap(symbolIcon(symbol, title->palette().color(QPalette::WindowText), size)
                        .pixmap(QSize(size, size), title->devicePixelRatioF()));
    hideFromAccessibility(icon);
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(inspectorLabel(text, style, title, false, weight), 1);
    return title;
}

} // namespace velko
