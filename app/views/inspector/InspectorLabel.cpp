#include "app/views/inspector/InspectorLabel.h"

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

} // namespace velko
