#pragma once

// The person's text scale and the fonts that follow it. A window sets the
// scale once on its top widget (from the preference "content.textScale");
// every widget below that takes its font through ScaledFont grows and shrinks
// with it, now and whenever the scale changes.
//
//   velko::setContentTextScale(window, preferences.textScale());
//   velko::ScaledFont::apply(titleLabel, velko::TextStyle::headline);
//   const double padding = 8 * velko::contentTextScale(row);   // sizes of one's own
//
// Main thread only.

#include <QtGui/QFont>

#include <optional>

class QWidget;

namespace velko {

enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

enum class FontDesign { standard, serif, rounded, monospaced };

// The base point size of a text style: the application font's size for body,
// the others in the proportions of the desktop's usual type ramp.
double textStylePointSize(TextStyle style);

// The scale in effect for a widget: the value set on the nearest ancestor
// (the widget included), 1.0 when none sets one. Applied as it stands,
// neither rounded nor clamped.
double contentTextScale(const QWidget *widget);
// Sets the scale of a widget and everything below it; fonts applied through
// ScaledFont below it follow at once.
void setContentTextScale(QWidget *widget, double scale);

class ScaledFont
{
public:
    // The system font of the style's size times the scale; semibold for
    // headline and regular for the rest unless a weight is given.
    static QFont font(TextStyle style, double scale, std::optional<QFont::Weight> weight = std::nullopt,
                      std::optional<FontDesign> design = std::nullopt);

    // Sets the widget's font and keeps it following the scale of its
    // ancestors (also after the widget moves to another parent). Nothing
    // else of the widget changes.
    static void apply(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
                      std::optional<FontDesign> design = std::nullopt);
};

} // namespace velko
