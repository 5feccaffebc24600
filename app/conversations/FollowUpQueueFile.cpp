#include "app/conversations/FollowUpQueueFile.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/Multipart.h"
#include "sdk/schema/types/SendSessionMessageRequest.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace velko {

using vrax::DecodingError;
using vrax::JSONObject;
using vrax::JSONValue;
using File = FollowUpQueueFile;

namespace {

const QString kQueued = QStringLiteral("queued");
const QString kReview = QStringLiteral("review");

[[noreturn]] void failQueueFile(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// --- Reading: strict, with the path of keys in every error -----------------

[[noreturn]] void mismatch(const QStringList &path, const char *expected)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        QStringLiteral("Expected %1").arg(QLatin1String(expected)));
}

const JSONObject &queueObject(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::Object)
        mismatch(path, "an object");
    return v.asObject();
}

// A member that must be present and not null.
const JSONValue &required(const JSONObject &o, const QString &key, const QStringList &path)
{
    const JSONValue *v = o.find(key);
    if (!v || v->isNull())
        throw DecodingError(DecodingError::Kind::KeyNotFound, path + QStringList{key},
                            QStringLiteral("No value for key \"%1\"").arg(key));
    return *v;
}

// A member that may be missing or null.
const JSONValue *optional(const JSONObject &o, const QString &key)
{
    const JSONValue *v = o.find(key);
    return v && !v->isNull() ? v : nullptr;
}

QString string(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::String)
        mismatch(path, "a string");
    return v.asString();
}

double number(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::Number)
        mismatch(path, "a number");
    return v.asDouble();
}

qint64 integer(const JSONValue &v, const QStringList &path)
{
    const auto exact = v.kind() == JSONValue::Kind::Number ? v.exactInteger() : std::nullopt;
    if (!exact || double(*exact) != v.asDouble())
        mismatch(path, "an integer");
    return *exact;
}

const JSONValue::Array &array(const JSONValue &v, const QStringList &path)
{
    if (v.kind() != JSONValue::Kind::Array)
        mismatch(path, "an array");
    return v.asArray();
}

File::StoredFile decodeFile(const JSONValue &v, const QStringList &path)
{
    const JSONObject &o = queueObject(v, path);
    File::StoredFile f;
    f.id = string(required(o, QStringLiteral("id"), path), path + QStringList{QStringLiteral("id")});
    f.filename = string(required(o, QStringLiteral("filename"), path), path + QStringList{QStringLiteral("filename")});
    f.mimeType = string(required(o, QStringLiteral("mimeType"), path), path + QStringList{QStringLiteral("mimeType")});
    if (const JSONValue *size = optional(o, QStringLiteral("sizeBytes")))
        f.sizeBytes = integer(*size, path + QStringList{QStringLiteral("sizeBytes")});
    return f;
}

File::StoredMessage decodeMessage(const JSONValue &v, const QStringList &path)
{
    const JSONObject &o = queueObject(v, path);
    auto at = [&path](const char *key) { return path + QStringList{QLatin1String(key)}; };
    File::StoredMessage m;
    m.id = string(required(o, QStringLiteral("id"), path), at("id"));
    if (!vrax::parseUUID(m.id))
        throw DecodingError(DecodingError::Kind::DataCorrupted, at("id"), QStringLiteral("Not a UUID"));
    m.text = string(required(o, QStringLiteral("text"), path), at("text"));
    const auto &files = array(required(o, QStringLiteral("files"), path), at("files"));
    for (qsizetype i = 0; i < files.size(); ++i)
        m.files.append(decodeFile(files[i], at("files") + QStringList{QString::number(i)}));
    m.createdAt = number(required(o, QStringLiteral("createdAt"), path), at("createdAt"));
    if (!vrax::dateFromReferenceSeconds(m.createdAt))
        throw DecodingError(DecodingError::Kind::DataCorrupted, at("createdAt"), QStringLiteral("Not a date"));
    if (const JSONValue *agent = optional(o, QStringLiteral("agentID")))
        m.agentID = string(*agent, at("agentID"));
    if (const JSONValue *key = optional(o, QStringLiteral("requestKey")))
        m.requestKey = string(*key, at("requestKey"));
    if (const JSONValue *body = optional(o, QStringLiteral("encodedMessageBody"))) {
        const auto decoded = QByteArray::fromBase64Encoding(string(*body, at("encodedMessageBody")).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw DecodingError(DecodingError::Kind::DataCorrupted, at("encodedMessageBody"),
                                QStringLiteral("Not valid Base64"));
        m.encodedMessageBody = *decoded;
    }
    m.state = string(required(o, QStringLiteral("state"), path), at("state"));
    return m;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw vrax::FileReadError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw vrax::FileReadError(path, file.errorString());
    return bytes;
}

// Creates `dir` and every missing folder above it with mode 0700; existing
// folders are left as they are.
void makeFolders(const QString &dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo(at).exists()) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            failQueueFile(QStringLiteral("Cannot create the folder %1: %2").arg(folder, systemError(errno)));
    }
    if (!QFileInfo(clean).isDir())
        failQueueFile(QStringLiteral("%1 is not a folder").arg(clean));
}

void writeAtomically(const QByteArray &bytes, const QString &path)
{
    makeFolders(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failQueueFile(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // Owner-only before any content exists; the rename keeps the mode.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        file.cancelWriting();
        failQueueFile(QStringLiteral("Cannot set the permissions of %1: %2").arg(path, systemError(error)));
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        failQueueFile(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        failQueueFile(QStringLiteral("Cannot set the permissions of %1").arg(path));
}

} // namespace

File::StoredMessage File::storedMessage(const QueuedFollowUp &message)
{
    StoredMessage s;
    s.id = vrax::uuidString(message.id);
    s.text = message.text;
    for (const auto &a : message.attachments)
        s.files.append(StoredFile{a.id, a.filename, a.mimeType, a.sizeBytes});
    s.createdAt = vrax::secondsSinceReferenceDate(message.createdAt);
    s.agentID = message.agentID;
    s.requestKey = message.requestKey;
    s.encodedMessageBody = message.encodedMessageBody;
    s.state = message.state.is<QueuedFollowUp::State::Queued>() ? kQueued : kReview;
    return s;
}

File::Envelope File::envelope(const QList<QueuedFollowUp> &messages)
{
    Envelope e;
    e.version = currentVersion;
    e.messages.reserve(messages.size());
    for (const auto &m : messages)
        e.messages.append(storedMessage(m));
    return e;
}

QByteArray File::encode(const Envelope &envelope)
{
    JSONValue::Array messages;
    messages.reserve(envelope.messages.size());
    for (const auto &m : envelope.messages) {
        JSONValue::Array files;
        for (const auto &f : m.files) {
            JSONObject file;
            file.insert(QStringLiteral("id"), f.id);
            file.insert(QStringLiteral("filename"), f.filename);
            file.insert(QStringLiteral("mimeType"), f.mimeType);
            if (f.sizeBytes)
                file.insert(QStringLiteral("sizeBytes"), *f.sizeBytes);
            files.append(std::move(file));
        }
        JSONObject o;
        o.insert(QStringLiteral("id"), m.id);
        o.insert(QStringLiteral("text"), m.text);
        o.insert(QStringLiteral("files"), std::move(files));
        o.insert(QStringLiteral("createdAt"), JSONValue::fromDouble(m.createdAt));
        if (m.agentID)
            o.insert(QStringLiteral("agentID"), *m.agentID);
        if (m.requestKey)
            o.insert(QStringLiteral("requestKey"), *m.requestKey);
        if (m.encodedMessageBody)
            o.insert(QStringLiteral("encodedMessageBody"), QString::fromLatin1(m.encodedMessageBody->toBase64()));
        o.insert(QStringLiteral("state"), m.state);
        messages.append(std::move(o));
    }
    JSONObject root;
    root.insert(QStringLiteral("version"), envelope.version);
    root.insert(QStringLiteral("messages"), std::move(messages));
    return vrax::writeJSON(root);
}

File::Envelope File::decode(const QByteArray &utf8)
{
    const JSONValue root = vrax::parseJSON(utf8);
    const JSONObject &o = queueObject(root, {});
    Envelope e;
    e.version = integer(required(o, QStringLiteral("version"), {}), {QStringLiteral("version")});
    const auto &messages = array(required(o, QStringLiteral("messages"), {}), {QStringLiteral("messages")});
    e.messages.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        e.messages.append(decodeMessage(messages[i], {QStringLiteral("messages"), QString::number(i)}));
    return e;
}

void File::writeFileAtomically(const QByteArray &bytes, const QString &path)
{
    writeAtomically(bytes, path);
}

QByteArray File::readFileBytes(const QString &path)
{
    return readAll(path);
}

void File::writeStorageFile(const Envelope &envelope, const QString &path)
{
    writeAtomically(encode(envelope), path);
}

QList<QueuedFollowUp> File::readStorageFile(const QString &path)
{
    const Envelope e = decode(readAll(path));
    if (e.version != currentVersion)
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::none());
    QList<QueuedFollowUp> out;
    out.reserve(e.messages.size());
    for (const auto &m : e.messages)
        out.append(restoredMessage(m));
    return out;
}

bool File::encodedBodyMatches(const StoredMessage &stored)
{
    if (!stored.encodedMessageBody)
        return false;
    vrax::SendSessionMessageRequest decoded;
    try {
        vrax::decodeJSON(vrax::parseJSON(*stored.encodedMessageBody), decoded);
    } catch (const std::exception &) {
        return false;
    }
    vrax::SendSessionMessageRequest expected;
    expected.content = stored.text;
    if (!stored.files.isEmpty()) {
        QList<QString> ids;
        for (const auto &f : stored.files)
            ids.append(f.id);
        expected.fileIds = std::move(ids);
    }
    return decoded == expected;
}

QueuedFollowUp File::restoredMessage(const StoredMessage &stored)
{
    QueuedFollowUp m;
    m.id = vrax::parseUUID(stored.id).value_or(QUuid());
    m.text = stored.text;
    for (const auto &f : stored.files)
        m.attachments.append(TranscriptEntry::Attachment{f.id, f.filename, f.mimeType, f.sizeBytes});
    m.createdAt = vrax::dateFromReferenceSeconds(stored.createdAt).value_or(QDateTime());
    m.agentID = stored.agentID;
    m.requestKey = stored.requestKey.value_or(vrax::uuidString(m.id));
    m.encodedMessageBody = stored.encodedMessageBody;
    if (!encodedBodyMatches(stored))
        m.state = QueuedFollowUp::State::failed(QueuedFollowUp::bodyMissingError());
    else if (stored.state == kQueued)
        m.state = QueuedFollowUp::State::queued();
    else
        m.state = QueuedFollowUp::State::needsReview();
    return m;
}

QString File::backUpStorageFile(const QString &path)
{
    const QByteArray original = readAll(path);
    const QString backup = path + QStringLiteral(".backup-") + vrax::newUUIDString();
    {
        QFile out(backup);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            failQueueFile(QStringLiteral("Cannot write %1: %2").arg(backup, out.errorString()));
        if (out.write(original) != original.size() || !out.flush())
            failQueueFile(QStringLiteral("Cannot write %1: %2").arg(backup, out.errorString()));
    }
    if (!QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        failQueueFile(QStringLiteral("Cannot set the permissions of %1").arg(backup));
    if (readAll(path) != original)
        throw AppError(AppError::Kind::conflict, ErrorRecovery::retry());
    writeAtomically(encode(Envelope{}), path);
    return backup;
}

void File::removeStorageFile(const QString &path)
{
    QFile::remove(path);
}

} // namespace velko
