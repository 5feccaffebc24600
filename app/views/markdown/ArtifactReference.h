#pragma once

// What an artifact window shows: a downloaded file's copy in the file byte
// cache, the title to show for it, and the file-cache epoch at the time the
// reference was made (a window shows its file only while the epoch is still
// the current one: signing out raises it).

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace velko {

struct ArtifactReference
{
    QUrl url; // the local copy (a file address)
    QString title;
    std::optional<qint64> cacheEpoch;

    bool operator==(const ArtifactReference &other) const = default;
};

} // namespace velko
