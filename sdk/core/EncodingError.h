#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>

namespace vrax {

// A value that cannot be written as JSON (a non-finite number), with the path
// of member names and array positions (decimal text) that leads to it.
struct EncodingError : std::exception
{
    QString debugDescription;
    QStringList codingPath;

    EncodingError() = default;
    explicit EncodingError(QString debugDescription, QStringList codingPath = {});

    // One line: "invalid value at config.limits.0: Unable to encode nan ...".
    QString description() const;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

} // namespace vrax
