#include "sdk/core/Multipart.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHashFunctions>
#include <QtCore/QUuid>

namespace vrax {

FileReadError::FileReadError(QString p, QString d) : path(std::move(p)), description(std::move(d))
{
    message = (QStringLiteral("cannot read ") + path + QStringLiteral(": ") + description).toUtf8();
}

FilePart FilePart::fromFile(const QString &path, std::optional<QString> contentType)
{
    // Only a regular file has an end: reading a FIFO or a device such as
    // /dev/zero whole would wait or grow without bound.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw FileReadError(path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(path, file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    return FilePart{info.fileName(), std::move(contentType), std::move(data)};
}

size_t qHash(const FilePart &part, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, part.filename);
    if (part.contentType) {
        seed = combine(seed, 1);
        seed = combine(seed, *part.contentType);
    } else {
        seed = combine(seed, 0);
    }
    return combine(seed, part.data);
}

namespace {

// A name or file name goes between double quotes in a part's header: a quote
// or a line break in it would end the header early and let the text forge
// headers or parts of its own (a file on Linux may be called `a".txt` or hold
// a newline). They are written as "%22", "%0D" and "%0A", as browsers do;
// every other character is written as it stands.
QByteArray headerText(const QString &text, bool quoted)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains('\r') && !bytes.contains('\n') && !(quoted && bytes.contains('"')))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : std::as_const(bytes)) {
        if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else if (quoted && c == '"')
            out += "%22";
        else
            out += c;
    }
    return out;
}

} // namespace

QByteArray encodeMultipart(const QList<MultipartPart> &parts, const QString &boundary)
{
    const QByteArray b = boundary.toUtf8();
    qsizetype size = b.size() + 8;
    for (const MultipartPart &part : parts) {
        size += b.size() + part.name.size() * 3 + 128;
        if (const FilePart *file = part.value.fileValue())
            size += file->data.size() + file->filename.size() * 3;
        else
            size += part.value.textValue()->size() * 3;
    }
    QByteArray body;
    body.reserve(size);
    for (const MultipartPart &part : parts) {
        body += "--" + b + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + headerText(part.name, true) + '"';
        if (const FilePart *file = part.value.fileValue()) {
            body += "; filename=\"" + headerText(file->filename, true) + "\"\r\n";
            body += "Content-Type: ";
            body += file->contentType ? headerText(*file->contentType, false) : QByteArray("application/octet-stream");
            body += "\r\n\r\n";
            body += file->data;
        } else {
            body += "\r\n\r\n";
            body += part.value.textValue()->toUtf8();
        }
        body += "\r\n";
    }
    body += "--" + b + "--\r\n";
    return body;
}

QString randomUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString makeMultipartBoundary()
{
    return QStringLiteral("vrax-") + randomUUIDString();
}

} // namespace vrax
