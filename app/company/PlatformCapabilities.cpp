#include "app/company/PlatformCapabilities.h"

#include "sdk/core/JSONReader.h"

namespace velko {

std::optional<PlatformCapabilities> PlatformCapabilities::fromHealthReply(const QByteArray &body)
{
    vrax::JSONValue reply;
    try {
        reply = vrax::parseJSON(body);
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    PlatformCapabilities capabilities;
    const vrax::JSONValue *names = reply.asObject().find(QStringLiteral("capabilities"));
    if (!names || names->isNull())
        return capabilities;
    if (names->kind() != vrax::JSONValue::Kind::Array)
        return std::nullopt;
    for (const vrax::JSONValue &name : names->asArray()) {
        if (name.kind() != vrax::JSONValue::Kind::String)
            return std::nullopt;
        capabilities.names.insert(name.asString());
    }
    return capabilities;
}

} // namespace velko
