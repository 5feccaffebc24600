#pragma once

// The code behind endpoint::replyType<T>(), for the generated units that
// define it: each reply type's is compiled once, next to the type's own code.

#include "sdk/core/RecordCodec.h"
#include "sdk/endpoints/PendingReply.h"

namespace vrax::endpoint {

template <class T>
void *createReplySlot()
{
    return new T();
}

template <class T>
void destroyReplySlot(void *value)
{
    delete static_cast<T *>(value);
}

template <class T>
void decodeReplySlot(const QByteArray &json, void *value)
{
    *static_cast<T *>(value) = decodeValue<T>(json);
}

template <class T>
QByteArray encodeReplySlot(const void *value)
{
    return encodeValueJSON(*static_cast<const T *>(value));
}

template <class T>
inline constexpr ReplyType replyTypeOf{&createReplySlot<T>, &destroyReplySlot<T>, &decodeReplySlot<T>,
                                       &encodeReplySlot<T>};

} // namespace vrax::endpoint
