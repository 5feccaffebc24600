#pragma once

#include <QtCore/QString>

namespace velko {

// The display label of a technical identifier that has no text of its own
// (a tool name, an argument key, a status word): the part after the last "/",
// "_" and "-" read as blanks, runs of blanks made one, the first character
// upper-cased. When nothing is left the identifier comes back unchanged.
// Not localised.
QString humanizedIdentifier(const QString &identifier);

} // namespace velko
