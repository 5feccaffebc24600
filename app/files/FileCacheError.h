#pragma once

// A failure of the byte cache's disk work: no cache path for an identifier,
// or a file operation that failed (with the system's words, never a path's
// contents beyond the cache's own).

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

namespace velko {

class FileCacheError : public std::exception
{
public:
    enum class Kind {
        noSuchFile, // the identifier gives no cache path, or there is no cache
        io,         // creating a folder, writing or removing failed
    };

    FileCacheError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)), m_what(m_message.toUtf8())
    {
    }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

} // namespace velko
