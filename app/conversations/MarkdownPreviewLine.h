#pragma once

#include <QtCore/QString>

#include <optional>

namespace velko {

// A one-line plain preview of a Markdown text: its first non-empty line with
// an unfinished link at its end cut back to the label, leading heading and
// quote marks, a bullet, a task marker and a list number (of up to three
// digits) dropped, and inline Markdown reduced to its characters. None when
// nothing remains.
std::optional<QString> markdownPreviewLine(const QString &text);

} // namespace velko
