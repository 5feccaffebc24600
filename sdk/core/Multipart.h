#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <exception>
#include <optional>
#include <variant>

namespace vrax {

// A file that could not be read.
struct FileReadError : std::exception
{
    QString path;
    QString description;
    QByteArray message;
    FileReadError(QString path, QString description);
    const char *what() const noexcept override { return message.constData(); }
};

// One file of an upload.
struct FilePart
{
    QString filename;
    std::optional<QString> contentType; // absent: application/octet-stream
    QByteArray data;

    // Reads the whole file; the file name is the last component of the path.
    // Throws FileReadError when the file cannot be read or is no regular
    // file (a folder, a FIFO, a device).
    static FilePart fromFile(const QString &path, std::optional<QString> contentType);

    friend bool operator==(const FilePart &, const FilePart &) = default;
};

size_t qHash(const FilePart &part, size_t seed = 0) noexcept;

// The content of one multipart part: plain text or a file.
class MultipartValue
{
public:
    static MultipartValue text(QString text) { return MultipartValue(std::move(text)); }
    static MultipartValue file(FilePart file) { return MultipartValue(std::move(file)); }

    bool isText() const { return std::holds_alternative<QString>(m_value); }
    const QString *textValue() const { return std::get_if<QString>(&m_value); }
    const FilePart *fileValue() const { return std::get_if<FilePart>(&m_value); }

    friend bool operator==(const MultipartValue &, const MultipartValue &) = default;

private:
    explicit MultipartValue(QString text) : m_value(std::move(text)) {}
    explicit MultipartValue(FilePart file) : m_value(std::move(file)) {}
    std::variant<QString, FilePart> m_value;
};

struct MultipartPart
{
    QString name;
    MultipartValue value;

    friend bool operator==(const MultipartPart &, const MultipartPart &) = default;
};

// Writes a multipart/form-data body. Names and file names are written as
// they stand, except that a double quote, CR or LF in them becomes "%22",
// "%0D" or "%0A" (and CR or LF in a content type "%0D" or "%0A"), so no text
// can end a part's header early. Nothing else is checked.
QByteArray encodeMultipart(const QList<MultipartPart> &parts, const QString &boundary);

// A fresh boundary: "vrax-" followed by a random upper-case UUID.
QString makeMultipartBoundary();

// A random UUID in its 36-character text form with upper-case digits.
QString randomUUIDString();

} // namespace vrax
