// The follow-up queue file is read back from disk at start-up, where anything
// may have written it: any bytes must decode into an envelope or fail with a
// decoding error, a decoded envelope must write back into bytes that decode
// into the same envelope, and each of its messages must restore into a
// queued follow-up without failing.
#include "app/conversations/FollowUpQueueFile.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/EncodingError.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using File = velko::FollowUpQueueFile;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    File::Envelope envelope;
    try {
        envelope = File::decode(bytes);
    } catch (const vrax::DecodingError &) {
        return 0;
    }
    for (const File::StoredMessage &stored : envelope.messages)
        (void)File::restoredMessage(stored);
    QByteArray written;
    try {
        written = File::encode(envelope);
    } catch (const vrax::EncodingError &) {
        return 0; // a time beyond a double's range: read, never written
    }
    try {
        if (!(File::decode(written) == envelope))
            std::abort();
    } catch (const vrax::DecodingError &) {
        std::abort();
    }
    return 0;
}
