#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>

namespace vrax {

// A value that could not be read: what went wrong, and where. The path runs
// from the top of the document to the failing value: member names, and array
// positions as their decimal text ("items", "0", "name").
struct DecodingError : std::exception
{
    enum class Kind { TypeMismatch, ValueNotFound, KeyNotFound, DataCorrupted };

    Kind kind = Kind::DataCorrupted;
    QStringList codingPath;
    QString debugDescription;

    DecodingError() = default;
    DecodingError(Kind kind, QStringList codingPath, QString debugDescription);
    DecodingError(Kind kind, QString debugDescription);

    // One line naming the kind, the path and the detail, e.g.
    // "key not found at items.0.name: No value for key \"name\"".
    QString description() const;
    // The description in UTF-8; valid until the error is changed or destroyed.
    const char *what() const noexcept override;

    static QString kindName(Kind kind);
    // The path written as one text: "items.0.name", or "<top level>".
    static QString pathText(const QStringList &codingPath);

private:
    mutable QByteArray m_what;
};

} // namespace vrax
