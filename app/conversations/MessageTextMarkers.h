#pragma once

// Message texts stored on the platform may carry text meant for the agent,
// not the person: a voice-call instruction at the start of a message spoken in
// a voice call, and at the end a block listing attached files or a voice
// message's audio. Titles, previews and transcript lines recognise and drop
// them. Pure functions over text.

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

namespace MessageTextMarkers {

// The exact texts: an en dash between 1 and 3; em dashes in the headers.
extern const QString voiceCallPrefix;
extern const QString attachedFilesHeader;
extern const QString voiceMessageHeader;

struct AttachedFiles
{
    QString body;
    QList<QString> fileNames;

    friend bool operator==(const AttachedFiles &, const AttachedFiles &) = default;
};

// The text after the voice-call instruction, trimmed; the empty text for a
// cut-off copy of the instruction alone; otherwise the text unchanged.
QString strippingVoiceCallPrefix(const QString &text);
// Whether the text began with the instruction (or is a cut-off copy of it).
bool isVoiceCall(const QString &text);
// The body before a trailing file block (trimmed) and the block's file names;
// the whole text unchanged and no names when it ends in no block.
AttachedFiles splitAttachedFiles(const QString &text);
// The file names of a candidate block (a tail of a text beginning with "["),
// or none when it is no block.
std::optional<QList<QString>> parseFileBlock(const QString &candidate);

} // namespace MessageTextMarkers

} // namespace velko
