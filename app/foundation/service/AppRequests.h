#pragma once

// The platform requests that the application builds itself (the rest go
// through the library's endpoint groups). Each builder only describes the
// call; the caller sends it through the request helper.

#include "sdk/core/Multipart.h"
#include "sdk/core/RequestSpec.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <optional>

namespace vrax {
class JSONValue;
class VRAXClient;
} // namespace vrax

namespace velko {

// Two lower-case hexadecimal digits per byte, in order.
QString lowercaseHex(QByteArrayView bytes);

// "velko-" and the lower-case hexadecimal SHA-256 digest of the text's UTF-8
// bytes (70 characters).
QString multipartBoundary(const QString &text);

// The boundary of an upload under `key`: multipartBoundary(key), or, when the
// file's bytes contain that, multipartBoundary(key + ":1"), ":2" and so on,
// the first that the file does not contain.
QString uploadBoundary(const QString &key, QByteArrayView fileBytes);

// POST /api/v1/files with a one-part multipart body ("file") written byte for
// byte here. The body depends only on `key` and the file, so a resend under
// the same key repeats exactly the same write.
vrax::RequestSpec uploadFileRequest(const vrax::FilePart &file, const QString &key);

// GET /api/v1/sessions/{id}/export?format=<format> ("md" or "json").
vrax::RequestSpec conversationExportRequest(const QString &sessionId, const QString &format);

// /api/v1/sessions/{id}/share with the given method: "GET" reads the share
// status, "POST" creates a link (not idempotent: never sent twice on its own),
// any other method (the "DELETE" that revokes) is idempotent under a fresh key.
vrax::RequestSpec conversationShareRequest(const QString &sessionId, const QString &method,
                                           std::optional<vrax::RequestBody> body = std::nullopt);

// DELETE /api/v1/me/memberships/{workspaceId} under the caller's key.
vrax::RequestSpec leaveMembershipRequest(const QString &workspaceId, const QString &key);

// POST /api/v1/auth/mfa/recovery with the code the person typed, encoded by
// the client, under a fresh idempotency key. Throws AppError (invalidInput)
// when the body does not encode.
vrax::RequestSpec twoFactorRecoveryRequest(const vrax::VRAXClient &client, const QString &code);

// A POST of an encoded body that the library never retries on its own, under
// a fresh idempotency key. `path` is absolute, under "/api/v1/".
vrax::RequestSpec noRetryPostRequest(const QString &path, vrax::RequestBody body);

// The reply of declining an invitation.
struct InviteDeclineReply
{
    bool declined = false;

    friend bool operator==(const InviteDeclineReply &, const InviteDeclineReply &) = default;
};

// Throws vrax::DecodingError ("declined" missing or not a boolean).
void decodeJSON(const vrax::JSONValue &json, InviteDeclineReply &out);

} // namespace velko
