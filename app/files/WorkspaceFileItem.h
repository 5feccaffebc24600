#pragma once

// One row of the company's file list: the file's record and the workspace
// that stores it. Identified by its file identifier; two items are the same
// file only when equal as a whole (a renamed or replaced file is another).

#include "app/files/FileInfo.h"

#include <QtCore/QString>

namespace velko {

struct WorkspaceFileItem
{
    QString workspaceID;
    FileInfo info;

    const QString &id() const { return info.id; }

    friend bool operator==(const WorkspaceFileItem &, const WorkspaceFileItem &) = default;
};

inline size_t qHash(const WorkspaceFileItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.workspaceID, item.info);
}

} // namespace velko
