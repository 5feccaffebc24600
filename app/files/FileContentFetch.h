#pragma once

// The transfer of a platform file's content into the byte cache, streamed:
// the body goes piece by piece to a partial file off the main thread and is
// never held whole in memory.
//
// - A full download (no limit) is repeated on the client's retry rules and
//   stops, failing as `payloadTooLarge`, once the body passes the largest
//   file the cache keeps.
// - A limited read (the automatic previews) asks for "Range: bytes=0-(L-1)",
//   is sent once, stops reading past its limit and is accepted only when the
//   reply certainly holds the whole file: a success of at most L bytes that
//   ignored the range, or a 206 whose "Content-Range" shows the whole length.
//   Anything else ends in AutomaticReadLimit, which is no error: the file is
//   simply not fetched automatically.

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace velko {

class FileByteCache;

// The limited read did not deliver the whole file within its limit.
class AutomaticReadLimit : public std::exception
{
public:
    const char *what() const noexcept override { return "the file is larger than the automatic read limit"; }
};

// The largest body a full download accepts: a larger file could not stay in
// the cache anyway.
inline constexpr qint64 fullDownloadByteLimit = 268435456;

// Fetches GET "/api/v1/files/{fetchID}/content" into the cache file of
// (cacheID, name) and gives its address and size. Throws AutomaticReadLimit (limited
// reads), vrax::VRAXError (the platform or the transport), AppError
// (`payloadTooLarge`), FileCacheError (the disk) and CancellationError.
struct FetchedContent
{
    QUrl url;
    qint64 bytes = 0;
};

vrax::Task<FetchedContent> fetchFileContent(std::shared_ptr<FileByteCache> cache, vrax::VRAXClient client,
                                            QString fetchID, QString cacheID, QString name,
                                            std::optional<qint64> maximumBytes,
                                            qint64 fullLimit = fullDownloadByteLimit);

// Whether a 206 reply of `received` bytes holds the whole file by its
// "Content-Range" value.
bool contentRangeCoversWholeFile(const std::optional<QByteArray> &contentRange, qint64 received);

} // namespace velko
