#pragma once

// Trying a connection and removing it: the two requests, and the verdict a
// test reply carries.

#include "sdk/core/RequestSpec.h"

#include <QtCore/QString>

namespace vrax {
class JSONValue;
}

namespace velko {

// The platform's verdict on a tried connection; `message` may be empty.
struct ConnectionTestResult
{
    bool success = false;
    QString message;

    // "success" when it is a JSON boolean (else false) and "message" when it
    // is a string (else empty); any reply that is no object gives a failure
    // without message.
    static ConnectionTestResult fromReply(const vrax::JSONValue &reply);

    friend bool operator==(const ConnectionTestResult &, const ConnectionTestResult &) = default;
};

// POST /api/v1/integrations/{id}/test, idempotent under a new key.
vrax::RequestSpec connectionTestRequest(const QString &connectionId);
// DELETE /api/v1/integrations/{id}, idempotent under a new key.
vrax::RequestSpec connectionRemovalRequest(const QString &connectionId);

} // namespace velko
