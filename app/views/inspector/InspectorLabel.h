#pragma once

// The text label the inspector's rows, sections and popovers are made of: it
// wraps, takes its font from a text style that follows the person's text
// scale, and is set in the secondary colour when asked.
//
//   column->addWidget(inspectorLabel(tr("No runs yet"), TextStyle::body, content, true));

#include "app/views/components/ScaledFont.h"

#include <QtGui/QFont>

#include <optional>

class QLabel;
class QString;
class QWidget;

namespace velko {

QLabel *inspectorLabel(const QString &text, TextStyle style, QWidget *parent, bool secondary = false,
                       std::optional<QFont::Weight> weight = std::nullopt);

// A title led by a symbol of the text's height (named after the symbol, and
// hidden from assistive technologies): an error's title, for instance.
QWidget *inspectorSymbolTitle(const QString &symbol, const QString &text, TextStyle style,
                              std::optional<QFont::Weight> weight, QWidget *parent);

} // namespace velko
