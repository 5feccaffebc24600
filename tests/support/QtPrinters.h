// Lets GoogleTest print Qt values in failure messages as text, not as a dump
// of bytes (or, for QString, as a list of QChar). Include it in a test file
// that compares Qt strings.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <ostream>

inline void PrintTo(const QByteArray &value, std::ostream *out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QString &value, std::ostream *out)
{
    *out << '"' << value.toStdString() << '"';
}
