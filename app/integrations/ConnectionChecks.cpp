#include "app/integrations/ConnectionChecks.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXClient.h"

#include <QtCore/QUuid>

namespace velko {

namespace {

vrax::RequestSpec connectionWriteRequest(const QString &method, const QString &path)
{
    vrax::RequestSpec spec;
    spec.method = method;
    spec.path = path;
    spec.idempotent = true;
    // Every new test or removal is a new write; resends of this one keep the key.
    spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
    return spec;
}

} // namespace

ConnectionTestResult ConnectionTestResult::fromReply(const vrax::JSONValue &reply)
{
    ConnectionTestResult result;
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        return result;
    if (const vrax::JSONValue *success = reply.asObject().find(QStringLiteral("success")))
        result.success = success->boolValue().value_or(false);
    if (const vrax::JSONValue *message = reply.asObject().find(QStringLiteral("message")))
        result.message = message->stringValue().value_or(QString());
    return result;
}

vrax::RequestSpec connectionTestRequest(const QString &connectionId)
{
    return connectionWriteRequest(QStringLiteral("POST"), QStringLiteral("/api/v1/integrations/")
                                                              + vrax::VRAXClient::pathSegment(connectionId)
                                                              + QStringLiteral("/test"));
}

vrax::RequestSpec connectionRemovalRequest(const QString &connectionId)
{
    return connectionWriteRequest(QStringLiteral("DELETE"), QStringLiteral("/api/v1/integrations/")
                                                                + vrax::VRAXClient::pathSegment(connectionId));
}

} // namespace velko
