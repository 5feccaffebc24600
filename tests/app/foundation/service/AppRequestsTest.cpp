// The requests the application builds itself: what reaches the platform, and
// that a resend of a write is the same write.
#include "app/foundation/service/AppRequests.h"

#include "sdk/core/Formats.h"
#include "sdk/core/RecordCodec.h"
#include "tests/support/ClientFixture.h"

#include <gtest/gtest.h>

using namespace velko;
using vrax::FilePart;
using vrax::RequestBody;
using vrax::RequestSpec;

namespace {

QByteArray bodyOf(const RequestSpec &spec)
{
    return spec.body && spec.body->asRaw() ? spec.body->asRaw()->data : QByteArray();
}

// Known answers: "velko-" and the SHA-256 of the key (and of "K:1", "K:2"
// for the candidates after it), worked out apart from the code.
const QString kKnownKey = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kKnownBoundary = QStringLiteral("velko-4ce2fd613784683058d98db0456ce08ed6ec20cbc450c97353f6733c1fca0768");
const QByteArray kBoundaryK = "velko-86be9a55762d316a3026c2836d044f5fc76e34da10e1b45feee5f18be7edb177";
const QByteArray kBoundaryK1 = "velko-ff0fe4905d02962a39e154215c2c7275e9450777b326f1ed9db002be2181d9e1";
const QByteArray kBoundaryK2 = "velko-2f367331cef6aeed47f0d8d6210547684798e564dd89f5051c2e2a374cfa31be";

} // namespace

TEST(UploadRequest, IsOneFilePartUnderABoundaryMadeFromTheKey)
{
    const QString key = kKnownKey;
    const FilePart file{QStringLiteral("notes.txt"), QStringLiteral("text/plain"), QByteArrayLiteral("hello\r\nworld")};
    const RequestSpec spec = uploadFileRequest(file, key);

    const QString boundary = kKnownBoundary;
    EXPECT_EQ(boundary.size(), 70);
    EXPECT_EQ(spec.method, "POST");
    EXPECT_EQ(spec.path, "/api/v1/files");
    EXPECT_TRUE(spec.query.isEmpty());
    EXPECT_TRUE(spec.headers.isEmpty());
    EXPECT_TRUE(spec.idempotent);
    EXPECT_EQ(spec.options.idempotencyKey, key);
    EXPECT_FALSE(spec.options.maxRetries.has_value());
    ASSERT_TRUE(spec.body && spec.body->asRaw());
    EXPECT_EQ(spec.body->asRaw()->contentType, "multipart/form-data; boundary=" + boundary);
    const QByteArray b = boundary.toUtf8();
    EXPECT_EQ(bodyOf(spec), "--" + b
                                + "\r\n"
                                  "Content-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
                                  "Content-Type: text/plain\r\n"
                                  "\r\n"
                                  "hello\r\nworld"
                                  "\r\n--"
                                + b + "--\r\n");

    // A resend under the same key is the same write; another key is another.
    EXPECT_EQ(bodyOf(uploadFileRequest(file, key)), bodyOf(spec));
    EXPECT_NE(uploadFileRequest(file, QStringLiteral("other")).body->asRaw()->contentType,
              spec.body->asRaw()->contentType);
}

TEST(UploadRequest, BoundaryAvoidsTheFilesBytes)
{
    const QString key = QStringLiteral("K");
    const QByteArray first = kBoundaryK;
    const QByteArray second = kBoundaryK1;
    const QByteArray third = kBoundaryK2;
    struct Row
    {
        QByteArray data;
        QByteArray boundary;
    };
    const Row rows[] = {
        {"plain", first},
        {"xx" + first + "yy", second}, // found anywhere, without its dashes
        {first + "\n" + second, third},
        {second, first}, // only the first candidate matters at first
    };
    for (const Row &row : rows) {
        const RequestSpec spec = uploadFileRequest(FilePart{QStringLiteral("f"), std::nullopt, row.data}, key);
        EXPECT_EQ(spec.body->asRaw()->contentType, "multipart/form-data; boundary=" + QString::fromUtf8(row.boundary))
            << row.data.left(20).constData();
        EXPECT_TRUE(bodyOf(spec).startsWith("--" + row.boundary + "\r\n"));
    }
}

TEST(UploadRequest, PartHeadersCannotBeBrokenByTheNameOrType)
{
    struct Row
    {
        QString name;
        std::optional<QString> type;
        QByteArray disposition;
        QByteArray typeLine;
    };
    const Row rows[] = {
        {QStringLiteral("a\"b\r\nc%20d.txt"), QStringLiteral("text/\r\nplain"), "filename=\"a%22b%0D%0Ac%20d.txt\"",
         "Content-Type: text/plain\r\n"},
        {QStringLiteral("résumé 履歴.pdf"), std::nullopt,
         "filename=\"r\xC3\xA9sum\xC3\xA9 \xE5\xB1\xA5\xE6\xAD\xB4.pdf\"",
         "Content-Type: application/octet-stream\r\n"},
        {QStringLiteral("e"), QString(), "filename=\"e\"", "Content-Type: \r\n"},
    };
    for (const Row &row : rows) {
        const QByteArray body = bodyOf(uploadFileRequest(FilePart{row.name, row.type, "x"}, QStringLiteral("k")));
        EXPECT_TRUE(body.contains("; " + row.disposition + "\r\n")) << body.constData();
        EXPECT_TRUE(body.contains("\r\n" + row.typeLine + "\r\n")) << body.constData();
    }
}

TEST(UploadRequest, AnEmptyFileLeavesOnlyThePartHeaders)
{
    const RequestSpec spec = uploadFileRequest(FilePart{QStringLiteral("e"), std::nullopt, {}}, QStringLiteral("K"));
    const QByteArray b = kBoundaryK;
    EXPECT_EQ(bodyOf(spec), "--" + b
                                + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n\r\n--"
                                + b + "--\r\n");
}

TEST(ConversationRequests, ExportAndShareAddressOneSessionSegment)
{
    const QString id = QStringLiteral("a/b c?");
    const RequestSpec exportSpec = conversationExportRequest(id, QStringLiteral("md"));
    EXPECT_EQ(exportSpec.method, "GET");
    EXPECT_EQ(exportSpec.path, "/api/v1/sessions/a%2Fb%20c%3F/export");
    EXPECT_EQ(exportSpec.query, (QList<vrax::QueryItem>{{QStringLiteral("format"), QStringLiteral("md")}}));
    EXPECT_FALSE(exportSpec.idempotent);
    EXPECT_FALSE(exportSpec.body.has_value());
    EXPECT_FALSE(exportSpec.options.idempotencyKey.has_value());

    struct Row
    {
        QString method;
        bool idempotent;
        bool ownKey;
    };
    const Row rows[] = {{"GET", true, false}, {"POST", false, false}, {"DELETE", true, true}, {"post", true, true}};
    for (const Row &row : rows) {
        const RequestSpec a = conversationShareRequest(id, row.method);
        const RequestSpec b = conversationShareRequest(id, row.method);
        EXPECT_EQ(a.method, row.method);
        EXPECT_EQ(a.path, "/api/v1/sessions/a%2Fb%20c%3F/share");
        EXPECT_EQ(a.idempotent, row.idempotent) << row.method.toStdString();
        EXPECT_EQ(a.options.idempotencyKey.has_value(), row.ownKey) << row.method.toStdString();
        if (row.ownKey) {
            EXPECT_TRUE(vrax::isCanonicalUUIDString(*a.options.idempotencyKey));
            EXPECT_NE(a.options.idempotencyKey, b.options.idempotencyKey);
        }
    }
    const RequestSpec create = conversationShareRequest(id, QStringLiteral("POST"), RequestBody::json("{}"));
    ASSERT_TRUE(create.body && create.body->asJson());
    EXPECT_EQ(create.body->asJson()->data, "{}");
}

TEST(MembershipRequests, LeaveIsStableAndNoRetryPostsGetFreshKeys)
{
    const RequestSpec leave = leaveMembershipRequest(QStringLiteral("t/1"), QStringLiteral("KEY"));
    EXPECT_EQ(leave.method, "DELETE");
    EXPECT_EQ(leave.path, "/api/v1/me/memberships/t%2F1");
    EXPECT_FALSE(leave.body.has_value());
    EXPECT_TRUE(leave.idempotent);
    EXPECT_EQ(leave.options.idempotencyKey, QStringLiteral("KEY"));
    const RequestSpec again = leaveMembershipRequest(QStringLiteral("t/1"), QStringLiteral("KEY"));
    EXPECT_EQ(again.path, leave.path);
    EXPECT_EQ(again.options.idempotencyKey, leave.options.idempotencyKey);

    const RequestSpec a = noRetryPostRequest(QStringLiteral("/api/v1/mcp/connect"), RequestBody::json("{\"a\":1}"));
    const RequestSpec b = noRetryPostRequest(QStringLiteral("/api/v1/mcp/connect"), RequestBody::json("{\"a\":1}"));
    EXPECT_EQ(a.method, "POST");
    EXPECT_EQ(a.path, "/api/v1/mcp/connect");
    EXPECT_TRUE(a.idempotent);
    EXPECT_EQ(a.options.maxRetries, 0);
    ASSERT_TRUE(a.options.idempotencyKey && b.options.idempotencyKey);
    EXPECT_TRUE(vrax::isCanonicalUUIDString(*a.options.idempotencyKey));
    EXPECT_NE(*a.options.idempotencyKey, *b.options.idempotencyKey);
}

TEST(InviteDeclineReply, NeedsTheDeclinedFlag)
{
    EXPECT_FALSE(vrax::decodeValue<InviteDeclineReply>(QByteArray(R"({"declined":false,"extra":1})")).declined);
    EXPECT_TRUE(vrax::decodeValue<InviteDeclineReply>(QByteArray(R"({"declined":true})")).declined);
    for (const char *bad : {R"({})", R"({"declined":"yes"})", R"({"declined":null})", "[]"})
        EXPECT_THROW(vrax::decodeValue<InviteDeclineReply>(QByteArray(bad)), vrax::DecodingError) << bad;
}

// What the platform receives: the body byte for byte, under the key, once,
// and a no-retry write is not sent again after a failure status.
class AppRequestsOnTheWire : public velko::test::ClientFixture
{
};

TEST_F(AppRequestsOnTheWire, UploadAndNoRetryPostArriveAsBuilt)
{
    using velko::test::ScriptedReply;
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, R"({"file_id":"f1"})"));
    const FilePart file{QStringLiteral("a.bin"), QStringLiteral("application/x-thing"), QByteArray("\x00\x01\xff", 3)};
    const RequestSpec spec = uploadFileRequest(file, QStringLiteral("UPLOAD-KEY"));
    const auto sent = drive(client().sendRaw(spec));
    ASSERT_TRUE(sent.value) << (sent.error ? sent.error->description().toStdString() : "");
    const auto received = server.requestsTo("POST", "/api/v1/files");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].body, bodyOf(spec));
    EXPECT_EQ(received[0].header("Content-Type"), spec.body->asRaw()->contentType.toUtf8());
    EXPECT_EQ(received[0].header("Idempotency-Key"), QByteArray("UPLOAD-KEY"));

    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(503, R"({"detail":"busy"})"));
    const auto failed = drive(
        client().sendRaw(noRetryPostRequest(QStringLiteral("/api/v1/mcp/connect"), RequestBody::json(R"({"x":1})"))));
    ASSERT_TRUE(failed.value);
    EXPECT_EQ(failed.value->status, 503);
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/mcp/connect").size(), 1);
}

TEST_F(AppRequestsOnTheWire, RecoveryCodeChecksAreSeparateWrites)
{
    using velko::test::ScriptedReply;
    server.on("POST", "/api/v1/auth/mfa/recovery",
              ScriptedReply::json(200, R"({"verified":true,"recovery_remaining":4})"));
    const RequestSpec first = twoFactorRecoveryRequest(client(), QStringLiteral("abcd-\"1234\""));
    const RequestSpec second = twoFactorRecoveryRequest(client(), QStringLiteral("abcd-\"1234\""));
    EXPECT_EQ(first.method, "POST");
    EXPECT_TRUE(first.idempotent);
    EXPECT_FALSE(first.options.maxRetries.has_value());
    ASSERT_TRUE(first.options.idempotencyKey && second.options.idempotencyKey);
    EXPECT_NE(*first.options.idempotencyKey, *second.options.idempotencyKey);

    ASSERT_TRUE(drive(client().sendRaw(first)).value);
    const auto received = server.requestsTo("POST", "/api/v1/auth/mfa/recovery");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].body, QByteArray(R"({"code":"abcd-\"1234\""})"));
    EXPECT_EQ(received[0].header("Idempotency-Key"), first.options.idempotencyKey->toUtf8());
}
