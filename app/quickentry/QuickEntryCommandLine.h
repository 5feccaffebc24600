#pragma once

// `velko --quick-entry [--text T | --text -] [--] [FILE | URI …]`: text and
// files handed to quick entry from a terminal, a script or the desktop's
// "Open With". Relative paths are taken from the caller's folder; "file:"
// addresses are files; folders, web addresses and anything over the size
// limits are refused with the same sentences quick entry itself shows, before
// anything is handed over. "--text -" reads standard input, never more than
// the text limit allows.
//
// The running instance receives the import as one "velko:quick-entry?…"
// address over the instance channel (percent-encoded text and file
// addresses), and checks it again: the files may have changed meanwhile.

#include "app/quickentry/QuickEntryImport.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <variant>

class QIODevice;

namespace velko {

namespace QuickEntryCommandLine {

inline constexpr char option[] = "--quick-entry";

// True when the arguments (without the program's name) ask for quick entry.
bool isRequested(const QStringList &arguments);
// The import the arguments describe, or the sentence that refuses them.
// `standardInput` is read only for "--text -".
std::variant<QuickEntryImport, QString> parse(const QStringList &arguments, const QString &workingFolder,
                                              QIODevice *standardInput);
// The hand-over address of an import, and the import read back from one
// (none when the address is not a quick-entry address).
QString address(const QuickEntryImport &import);
std::optional<QuickEntryImport> fromAddress(const QString &address);

} // namespace QuickEntryCommandLine

} // namespace velko
