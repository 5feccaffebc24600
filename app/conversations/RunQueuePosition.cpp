#include "app/conversations/RunQueuePosition.h"

#include "sdk/core/RecordTable.h"

namespace velko {

namespace {

using namespace vrax::codec;

constexpr FieldSpec queueFields[] = {
    {u"queue_position", Optional, &member<&RunQueuePosition::queuePosition>, &Codec<std::optional<qint64>>::value},
};
constexpr RecordSpec queueSpec{"RunQueuePosition", queueFields, std::size(queueFields), nullptr};

} // namespace

void decodeJSON(const vrax::JSONValue &json, RunQueuePosition &out)
{
    decodeRecord(json, &out, queueSpec);
}

} // namespace velko
