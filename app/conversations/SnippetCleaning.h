#pragma once

// Plain text for a one-line caption from an excerpt of a message: the
// platform's search excerpts and the list's own search snippets may hold
// Markdown, cut off at either end. Links keep their text, emphasis, code and
// strike-through markers and heading markers go, and so do the broken pieces
// of such markup that a cut leaves at the ends. Nothing else is trimmed and
// line breaks stay. Pure; callable on any thread.

#include <QtCore/QString>

namespace velko {

QString cleanSnippet(const QString &text);

} // namespace velko
