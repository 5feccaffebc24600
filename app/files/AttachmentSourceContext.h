#pragma once

// Where an attachment pick began (from the disk or from the company's stored
// files). A pick that completes is accepted only while a context made at that
// moment equals the pending one: the same pick, composer view, conversation
// model, file directory, workspace and file-cache epoch. So a pick from
// another conversation, another workspace, a replaced directory or a cache
// cleared by signing out is dropped.

#include "app/foundation/runtime/ObjectIdentity.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace velko {

struct AttachmentSourceContext
{
    QUuid id;               // fresh for each pick
    QUuid viewID;           // the composer view, renewed when it resets
    ObjectIdentity modelID; // the conversation model the composer edits
    std::optional<ObjectIdentity> directoryID;
    std::optional<QString> workspaceID;
    qint64 cacheEpoch = 0;

    friend bool operator==(const AttachmentSourceContext &, const AttachmentSourceContext &) = default;
};

} // namespace velko
