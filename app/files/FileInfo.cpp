#include "app/files/FileInfo.h"

#include "app/foundation/text/DateText.h"

#include "sdk/schema/types/FileEntry.h"
#include "sdk/schema/types/FileRecord.h"

namespace velko {

FileInfo FileInfo::fromRecord(const vrax::FileRecord &record)
{
    return FileInfo{record.fileId, record.filename, record.mimeType, record.sizeBytes,
                    parseISO8601Date(record.createdAt)};
}

FileInfo FileInfo::fromEntry(const vrax::FileEntry &entry)
{
    return FileInfo{entry.fileId, entry.filename, entry.mimeType, entry.sizeBytes, parseISO8601Date(entry.createdAt)};
}

size_t qHash(const FileInfo &info, size_t seed)
{
    return qHashMulti(seed, info.id, info.name, info.mimeType, info.sizeBytes.has_value(), info.sizeBytes.value_or(0),
                      info.createdAt.has_value(), info.createdAt ? info.createdAt->toMSecsSinceEpoch() : 0);
}

} // namespace velko
