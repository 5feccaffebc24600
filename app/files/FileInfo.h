#pragma once

// The metadata of one file stored on the platform, as the file views show it.
// Equal when all five fields are equal; whole records tell versions of one
// file apart.

#include <QtCore/QDateTime>
#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct FileRecord;
struct FileEntry;
} // namespace vrax

namespace velko {

struct FileInfo
{
    QString id;
    QString name;
    QString mimeType;
    std::optional<qint64> sizeBytes;
    std::optional<QDateTime> createdAt; // absent when the platform's text is no valid time

    static FileInfo fromRecord(const vrax::FileRecord &record);
    static FileInfo fromEntry(const vrax::FileEntry &entry);

    friend bool operator==(const FileInfo &, const FileInfo &) = default;
};

size_t qHash(const FileInfo &info, size_t seed = 0);

} // namespace velko
