#include "app/conversations/ConversationOutboxFile.h"

#include "app/conversations/FollowUpQueueFile.h"
#include "app/foundation/service/AppError.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

namespace velko {

using vrax::DecodingError;
using vrax::JSONObject;
using vrax::JSONValue;

namespace {

Q_LOGGING_CATEGORY(outboxFileLog, "ai.velko.mac.conversation.outbox")

[[noreturn]] void outboxMismatch(const QStringList &path, const char *expected)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        QStringLiteral("Expected %1").arg(QLatin1String(expected)));
}

const JSONObject &outboxObject(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::Object)
        outboxMismatch(path, "an object");
    return v.asObject();
}

const JSONValue *outboxMember(const JSONObject &o, const char *key)
{
    const JSONValue *v = o.find(QLatin1String(key));
    return v && !v->isNull() ? v : nullptr;
}

const JSONValue &outboxRequired(const JSONObject &o, const char *key, const QStringList &path)
{
    const JSONValue *v = outboxMember(o, key);
    if (!v)
        throw DecodingError(DecodingError::Kind::KeyNotFound, path + QStringList{QLatin1String(key)},
                            QStringLiteral("No value for key \"%1\"").arg(QLatin1String(key)));
    return *v;
}

QString outboxString(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::String)
        outboxMismatch(path, "a string");
    return v.asString();
}

QString outboxRequiredString(const JSONObject &o, const char *key, const QStringList &path)
{
    return outboxString(outboxRequired(o, key, path), path + QStringList{QLatin1String(key)});
}

QUuid outboxUUID(const JSONObject &o, const char *key, const QStringList &path)
{
    const QString text = outboxRequiredString(o, key, path);
    const auto uuid = vrax::parseUUID(text);
    if (!uuid)
        throw DecodingError(DecodingError::Kind::DataCorrupted, path + QStringList{QLatin1String(key)},
                            QStringLiteral("Not a UUID"));
    return *uuid;
}

std::optional<QByteArray> outboxBytes(const JSONObject &o, const char *key, const QStringList &path)
{
    const JSONValue *v = outboxMember(o, key);
    if (!v)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        outboxString(*v, path + QStringList{QLatin1String(key)}).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DecodingError(DecodingError::Kind::DataCorrupted, path + QStringList{QLatin1String(key)},
                            QStringLiteral("Not valid Base64"));
    return *decoded;
}

const JSONValue::Array &outboxArray(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::Array)
        outboxMismatch(path, "an array");
    return v.asArray();
}

TranscriptEntry::Attachment outboxAttachment(const JSONValue &v, const QStringList &path)
{
    const JSONObject &o = outboxObject(v, path);
    TranscriptEntry::Attachment a;
    a.id = outboxRequiredString(o, "id", path);
    a.filename = outboxRequiredString(o, "filename", path);
    a.mimeType = outboxRequiredString(o, "mimeType", path);
    if (const JSONValue *size = outboxMember(o, "sizeBytes")) {
        const auto exact = size->kind() == JSONValue::Kind::Number ? size->exactInteger() : std::nullopt;
        if (!exact)
            outboxMismatch(path + QStringList{QStringLiteral("sizeBytes")}, "an integer");
        a.sizeBytes = *exact;
    }
    return a;
}

OutgoingMessage outboxMessage(const JSONValue &v, const QStringList &path)
{
    const JSONObject &o = outboxObject(v, path);
    OutgoingMessage m;
    m.id = outboxUUID(o, "id", path);
    m.text = outboxRequiredString(o, "text", path);
    const auto &files = outboxArray(outboxRequired(o, "files", path), path + QStringList{QStringLiteral("files")});
    for (qsizetype i = 0; i < files.size(); ++i)
        m.attachments.append(
            outboxAttachment(files[i], path + QStringList{QStringLiteral("files"), QString::number(i)}));
    m.requestKey = vrax::uuidString(outboxUUID(o, "requestKey", path));
    m.encodedMessageBody = outboxBytes(o, "encodedMessageBody", path);
    m.state = OutgoingMessage::State::Sending{};
    return m;
}

} // namespace

QByteArray ConversationOutboxFile::encode(const Contents &contents)
{
    JSONValue::Array messages;
    messages.reserve(contents.messages.size());
    for (const auto &m : contents.messages) {
        JSONValue::Array files;
        for (const auto &a : m.attachments) {
            JSONObject file;
            file.insert(QStringLiteral("id"), a.id);
            file.insert(QStringLiteral("filename"), a.filename);
            file.insert(QStringLiteral("mimeType"), a.mimeType);
            if (a.sizeBytes)
                file.insert(QStringLiteral("sizeBytes"), *a.sizeBytes);
            files.append(std::move(file));
        }
        JSONObject o;
        o.insert(QStringLiteral("id"), vrax::uuidString(m.id));
        o.insert(QStringLiteral("text"), m.text);
        o.insert(QStringLiteral("files"), std::move(files));
        o.insert(QStringLiteral("requestKey"), m.requestKey);
        if (m.encodedMessageBody)
            o.insert(QStringLiteral("encodedMessageBody"), QString::fromLatin1(m.encodedMessageBody->toBase64()));
        messages.append(std::move(o));
    }
    JSONObject root;
    root.insert(QStringLiteral("version"), currentVersion);
    if (contents.sessionId)
        root.insert(QStringLiteral("sessionId"), *contents.sessionId);
    root.insert(QStringLiteral("draftID"), vrax::uuidString(contents.draftID));
    root.insert(QStringLiteral("agentId"), contents.agentId);
    if (contents.projectId)
        root.insert(QStringLiteral("projectId"), *contents.projectId);
    root.insert(QStringLiteral("sessionCreationKey"), vrax::uuidString(contents.sessionCreationKey));
    if (contents.sessionCreationBody)
        root.insert(QStringLiteral("sessionCreationBody"),
                    QString::fromLatin1(contents.sessionCreationBody->toBase64()));
    root.insert(QStringLiteral("messages"), std::move(messages));
    return vrax::writeJSON(root);
}

ConversationOutboxFile::Contents ConversationOutboxFile::decode(const QByteArray &utf8)
{
    const JSONValue document = vrax::parseJSON(utf8);
    const JSONObject &root = outboxObject(document, {});
    const JSONValue &version = outboxRequired(root, "version", {});
    const auto exact = version.kind() == JSONValue::Kind::Number ? version.exactInteger() : std::nullopt;
    if (!exact)
        outboxMismatch({QStringLiteral("version")}, "an integer");
    if (*exact != currentVersion)
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::none());
    Contents c;
    if (const JSONValue *session = outboxMember(root, "sessionId"))
        c.sessionId = outboxString(*session, {QStringLiteral("sessionId")});
    c.draftID = outboxUUID(root, "draftID", {});
    c.agentId = outboxRequiredString(root, "agentId", {});
    if (const JSONValue *project = outboxMember(root, "projectId"))
        c.projectId = outboxString(*project, {QStringLiteral("projectId")});
    c.sessionCreationKey = outboxUUID(root, "sessionCreationKey", {});
    c.sessionCreationBody = outboxBytes(root, "sessionCreationBody", {});
    const auto &messages = outboxArray(outboxRequired(root, "messages", {}), {QStringLiteral("messages")});
    for (qsizetype i = 0; i < messages.size(); ++i)
        c.messages.append(outboxMessage(messages[i], {QStringLiteral("messages"), QString::number(i)}));
    return c;
}

QString ConversationOutboxFile::folder(const QString &directory, const QString &ownerKey, const QString &workspaceId)
{
    return QDir(directory).filePath(vrax::sha256Hex((ownerKey + QChar(u'\0') + workspaceId).toUtf8()));
}

QString ConversationOutboxFile::sessionPath(const QString &folder, const QString &sessionId)
{
    return QDir(folder).filePath(vrax::sha256Hex((QStringLiteral("s:") + sessionId).toUtf8())
                                 + QStringLiteral(".json"));
}

QString ConversationOutboxFile::draftPath(const QString &folder, const QUuid &draftID)
{
    return QDir(folder).filePath(vrax::sha256Hex((QStringLiteral("d:") + vrax::uuidString(draftID)).toUtf8())
                                 + QStringLiteral(".json"));
}

void ConversationOutboxFile::write(const QByteArray &encoded, const QString &path)
{
    FollowUpQueueFile::writeFileAtomically(encoded, path);
}

std::optional<ConversationOutboxFile::Contents> ConversationOutboxFile::read(const QString &path)
{
    if (!QFile::exists(path))
        return std::nullopt;
    return decode(FollowUpQueueFile::readFileBytes(path));
}

QList<ConversationOutboxFile::Contents> ConversationOutboxFile::readFolder(const QString &folder)
{
    QList<Contents> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        try {
            if (auto contents = read(dir.filePath(name)))
                out.append(std::move(*contents));
        } catch (const std::exception &) {
            qCWarning(outboxFileLog) << "an outbox file could not be read and is left in place";
        }
    }
    return out;
}

void ConversationOutboxFile::remove(const QString &path)
{
    QFile::remove(path);
}

} // namespace velko
