#pragma once

#include <QtCore/QString>

namespace velko {

// Line feed, carriage return, vertical tab, form feed, next line and the
// Unicode line and paragraph separators.
bool isLineBreak(QChar c);

// Spaces, tabs and the other horizontal space characters: white space that
// does not break a line.
bool isHorizontalSpace(QChar c);

// Trimmed of horizontal space at both ends; line breaks stay.
QString trimmedOfHorizontalSpace(const QString &text);

// Trimmed of plain spaces and tabs only, as Markdown counts indentation.
QString trimmedOfSpacesAndTabs(const QString &text);

} // namespace velko
