#pragma once

#include <QtCore/QString>

namespace velko {

// Why dropped, pasted or chosen items were left out of a draft; the composer
// shows message() as a note.
enum class AttachmentRefusal {
    folder,     // a folder was among the items (the files inside it are not added)
    unreadable, // an item could not be loaded, was a link to no local file, or picture data of no known type
};

QString attachmentRefusalMessage(AttachmentRefusal refusal);

} // namespace velko
