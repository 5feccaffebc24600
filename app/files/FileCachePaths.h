#pragma once

// Where a downloaded file lives in the byte cache: one folder per platform
// file identifier under the cache root, the file inside it under a name that
// is safe on any Linux file system.
//
//   fileCachePath(root, "art_1", "report: Q1.pdf")
//       -> root + "/art1_5f3a.../report- Q1.pdf"
//
// Both parts are idempotent (applying them again gives the same text), so a
// name read back from a cache path names the same file.

#include <QtCore/QString>

#include <optional>

namespace velko {

// The folder name of an identifier: its letters, digits and "-" in their
// order; an identifier made only of those is its own folder name, any other
// gets "_" and a hash of the whole identifier appended, so that "art_1" and
// "art1" never share a folder. Nothing when no letter, digit or "-" is left.
std::optional<QString> fileCacheFolderName(const QString &fileID);

// The file name: "/" and ":" and control characters become "-", whitespace,
// line breaks and "." are trimmed from both ends, an empty result becomes
// "File", and a name longer than the file system allows is shortened, keeping
// its extension.
QString fileCacheFileName(const QString &name);

// root + "/" + folder + "/" + file name; nothing when the identifier gives no
// folder. `root` is an absolute, clean path.
std::optional<QString> fileCachePath(const QString &root, const QString &fileID, const QString &name);

// The longest file name we write, in UTF-8 bytes: 255 less room for the
// suffix the atomic writer adds to its temporary file.
inline constexpr int fileCacheNameLimit = 240;

} // namespace velko
