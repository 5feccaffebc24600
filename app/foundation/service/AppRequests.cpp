#include "app/foundation/service/AppRequests.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/Formats.h"
#include "sdk/core/RecordTable.h"
#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/schema/types/VerifyMfaRecoveryRequest.h"

#include <QtCore/QCryptographicHash>

namespace velko {

using vrax::RequestBody;
using vrax::RequestSpec;

QString lowercaseHex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

QString multipartBoundary(const QString &text)
{
    return QStringLiteral("velko-") + lowercaseHex(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256));
}

QString uploadBoundary(const QString &key, QByteArrayView fileBytes)
{
    QString candidate = multipartBoundary(key);
    for (qint64 n = 1; fileBytes.contains(QByteArrayView(candidate.toUtf8())); ++n)
        candidate = multipartBoundary(key + QLatin1Char(':') + QString::number(n));
    return candidate;
}

namespace {

QByteArray escapedFilename(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

QByteArray partContentType(const std::optional<QString> &type)
{
    QByteArray out = type ? type->toUtf8() : QByteArrayLiteral("application/octet-stream");
    out.replace("\r", "");
    out.replace("\n", "");
    return out;
}

} // namespace

RequestSpec uploadFileRequest(const vrax::FilePart &file, const QString &key)
{
    const QString boundary = uploadBoundary(key, file.data);
    const QByteArray b = boundary.toUtf8();
    const QByteArray name = escapedFilename(file.filename);
    const QByteArray type = partContentType(file.contentType);

    QByteArray body;
    body.reserve(file.data.size() + 2 * b.size() + name.size() + type.size() + 128);
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n";
    body += "Content-Type: " + type + "\r\n";
    body += "\r\n";
    body += file.data;
    body += "\r\n--" + b + "--\r\n";

    RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/files");
    spec.body = RequestBody::raw(std::move(body), QStringLiteral("multipart/form-data; boundary=") + boundary);
    spec.idempotent = true;
    spec.options.idempotencyKey = key;
    return spec;
}

RequestSpec conversationExportRequest(const QString &sessionId, const QString &format)
{
    RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/sessions/") + vrax::pathSegment(sessionId) + QStringLiteral("/export");
    spec.query = {vrax::QueryItem{QStringLiteral("format"), format}};
    spec.idempotent = false;
    return spec;
}

RequestSpec conversationShareRequest(const QString &sessionId, const QString &method, std::optional<RequestBody> body)
{
    RequestSpec spec;
    spec.method = method;
    spec.path = QStringLiteral("/api/v1/sessions/") + vrax::pathSegment(sessionId) + QStringLiteral("/share");
    spec.body = std::move(body);
    const bool isPost = method == QLatin1String("POST");
    const bool isGet = method == QLatin1String("GET");
    spec.idempotent = !isPost;
    if (!isPost && !isGet)
        spec.options.idempotencyKey = vrax::newUUIDString();
    return spec;
}

RequestSpec leaveMembershipRequest(const QString &workspaceId, const QString &key)
{
    RequestSpec spec;
    spec.method = QStringLiteral("DELETE");
    spec.path = QStringLiteral("/api/v1/me/memberships/") + vrax::pathSegment(workspaceId);
    spec.idempotent = true;
    spec.options.idempotencyKey = key;
    return spec;
}

RequestSpec twoFactorRecoveryRequest(const vrax::VRAXClient &client, const QString &code)
{
    RequestSpec spec;
    try {
        spec.body = client.encode(vrax::VerifyMfaRecoveryRequest{code});
    } catch (const vrax::VRAXError &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
    }
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/auth/mfa/recovery");
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    return spec;
}

RequestSpec noRetryPostRequest(const QString &path, RequestBody body)
{
    RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = path;
    spec.body = std::move(body);
    spec.idempotent = true;
    spec.options.maxRetries = 0;
    spec.options.idempotencyKey = vrax::newUUIDString();
    return spec;
}

namespace {

using namespace vrax::codec;

constexpr FieldSpec inviteDeclineFields[] = {
    {u"declined", Required, &member<&InviteDeclineReply::declined>, &Codec<bool>::value},
};
constexpr RecordSpec inviteDeclineSpec{"InviteDeclineReply", inviteDeclineFields, std::size(inviteDeclineFields),
                                       nullptr};

} // namespace

void decodeJSON(const vrax::JSONValue &json, InviteDeclineReply &out)
{
    decodeRecord(json, &out, inviteDeclineSpec);
}

} // namespace velko
