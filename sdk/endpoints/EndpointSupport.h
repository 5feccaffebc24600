#pragma once

// Small pieces the generated endpoint operations share.

#include "sdk/core/EventStream.h"
#include "sdk/core/Multipart.h"
#include "sdk/core/OpenString.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/async/Task.h"
#include "sdk/endpoints/PendingReply.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <coroutine>
#include <exception>

namespace vrax {
class VRAXClient;
}

namespace vrax::endpoint {

// One operation's request as its builder made it: the description, or the
// failure to make it (a body that does not encode), reported where the
// operation's result is awaited, with nothing sent.
struct Call
{
    RequestSpec spec;
    std::exception_ptr failure;
};

// The shared ends of every operation: send `call` and decode the reply as
// `type` (an empty body reads as JSON null), drop the reply, take it as text
// or as bytes, or open it as an event stream.
ReplyWork decoded(const VRAXClient &client, Call call, const ReplyType &type);
Task<void> none(const VRAXClient &client, Call call);
Task<QString> text(const VRAXClient &client, Call call);
Task<QByteArray> bytes(const VRAXClient &client, Call call);
EventStream events(const VRAXClient &client, Call call);

template <class T>
PendingReply<T> decodedAs(const VRAXClient &client, Call call)
{
    return PendingReply<T>(decoded(client, std::move(call), replyType<T>()));
}

// The text of one query value: text unchanged, integers in decimal, booleans
// as "true" or "false", doubles as their shortest round-trip form with ".0"
// on whole numbers, open string values as their raw text.
inline QString queryValue(const QString &value)
{
    return value;
}
QString queryValue(qint64 value);
QString queryValue(bool value);
QString queryValue(double value);
template <class D>
QString queryValue(const OpenString<D> &value)
{
    return value.rawValue();
}

// The content of a multipart part or a form value: text as it stands, a
// file whole, anything else as its query text.
inline MultipartValue partValue(const QString &value)
{
    return MultipartValue::text(value);
}
inline MultipartValue partValue(const FilePart &value)
{
    return MultipartValue::file(value);
}
// A list of texts as its JSON text, e.g. ["a","b"].
MultipartValue partValue(const QList<QString> &value);
template <class V>
MultipartValue partValue(const V &value)
{
    return MultipartValue::text(queryValue(value));
}

// A task that fails with `error` when awaited: an operation whose request
// cannot be built reports it where its result is awaited, and sends nothing.
template <class T>
Task<T> failedTask(std::exception_ptr error)
{
    co_await std::suspend_never{};
    std::rethrow_exception(error);
}

} // namespace vrax::endpoint
