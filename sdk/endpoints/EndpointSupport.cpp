#include "sdk/endpoints/EndpointSupport.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/VRAXError.h"

#include <QtCore/QLocale>

#include <cmath>

namespace vrax::endpoint {

QString queryValue(qint64 value)
{
    return QString::number(value);
}

QString queryValue(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString queryValue(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace vrax::endpoint

namespace vrax::endpoint {

namespace {

// The one coroutine behind every decoding operation.
Task<void> sendAndDecode(VRAXClient client, RequestSpec spec, std::exception_ptr failure, void *slot,
                         const ReplyType *type)
{
    if (failure)
        std::rethrow_exception(failure);
    const HTTPResponse reply = co_await client.send(std::move(spec));
    try {
        type->decode(reply.body.isEmpty() ? QByteArrayLiteral("null") : reply.body, slot);
    } catch (const DecodingError &error) {
        throw VRAXError::decoding(error, reply.body);
    }
}

} // namespace

ReplyWork decoded(const VRAXClient &client, Call call, const ReplyType &type)
{
    ReplyWork work;
    work.slot = std::unique_ptr<void, ReplySlotDeleter>(type.create(), ReplySlotDeleter{type.destroy});
    work.task = sendAndDecode(client, std::move(call.spec), std::move(call.failure), work.slot.get(), &type);
    return work;
}

Task<void> none(const VRAXClient &client, Call call)
{
    if (call.failure)
        return failedTask<void>(call.failure);
    return client.sendVoid(std::move(call.spec));
}

Task<QString> text(const VRAXClient &client, Call call)
{
    if (call.failure)
        return failedTask<QString>(call.failure);
    return client.sendString(std::move(call.spec));
}

Task<QByteArray> bytes(const VRAXClient &client, Call call)
{
    if (call.failure)
        return failedTask<QByteArray>(call.failure);
    return client.sendData(std::move(call.spec));
}

MultipartValue partValue(const QList<QString> &value)
{
    return MultipartValue::text(QString::fromUtf8(encodeValueJSON(value)));
}

EventStream events(const VRAXClient &client, Call call)
{
    return client.stream(std::move(call.spec));
}

} // namespace vrax::endpoint
