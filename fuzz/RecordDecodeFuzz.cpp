// Any bytes decoded into platform records must give the same record (written
// back as the same bytes) or the same error whether read straight from the
// parsed document or through a JSONValue tree; and a record written straight
// to bytes must give the text of writing its tree.
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Runs.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    bool decoded = false;
    QByteArray written;
    QStringList path;
    QString message;
    bool operator==(const Outcome &) const = default;
};

template <class T>
Outcome decode(const QByteArray &text, bool fromDocument)
{
    Outcome out;
    try {
        const T value = fromDocument ? vrax::decodeValue<T>(text) : vrax::decodeValue<T>(vrax::parseJSON(text));
        out.decoded = true;
        try {
            out.written = vrax::encodeValueJSON(value);
            if (out.written != vrax::writeJSON(vrax::encodeValue(value)))
                std::abort();
        } catch (const vrax::EncodingError &) {
            out.written = "<not finite>";
        }
    } catch (const vrax::DecodingError &e) {
        out.path = e.codingPath;
        out.message = e.debugDescription;
    }
    return out;
}

template <class T>
void check(const QByteArray &text)
{
    if (!(decode<T>(text, true) == decode<T>(text, false)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 6) {
    case 0:
        check<vrax::ConversationEntry>(text);
        break;
    case 1:
        check<vrax::GetSessionMessagesResponse>(text);
        break;
    case 2:
        check<vrax::RunOutput>(text);
        break;
    case 3:
        check<vrax::AgentMetadata>(text);
        break;
    case 4:
        check<QMap<QString, qint64>>(text);
        break;
    default:
        check<std::optional<QList<vrax::ConversationEntryRunMetrics>>>(text);
        break;
    }
    return 0;
}
