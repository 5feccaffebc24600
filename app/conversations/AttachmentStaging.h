#pragma once

// Where pasted or dropped picture data and window captures are written
// before their upload: a per-user folder under the cache folder
// ("<XDG cache>/ai.velko.mac/Staging", mode 0700), one new 0700 folder per
// staged item with the file inside it (0600). Never the shared temporary
// folder, whose files other users could read or replace. A staged file is
// removed once its upload succeeded, and whatever is left at quit.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velko {

class AttachmentStaging
{
public:
    // `root` empty: no place to stage (staging fails).
    explicit AttachmentStaging(QString root = defaultRoot());

    // The process's staging folder.
    static AttachmentStaging &shared();
    static QString defaultRoot();

    const QString &root() const { return m_root; }

    // Writes the bytes as `filename` (made into a plain file name first) into
    // a new folder of its own. Throws std::runtime_error with the system's
    // description when the folder or the file cannot be written.
    QString stage(const QByteArray &bytes, const QString &filename) const;
    // Whether `path` is a file this staging folder made.
    bool isStaged(const QString &path) const;
    // Removes a staged file and its folder; any other path is left alone.
    void remove(const QString &path) const;
    // Removes everything staged (at quit, and for leftovers of an earlier run).
    void removeAll() const;

    // One path component: separators and NUL become "_", and ".", ".." or an
    // empty name become "Attachment".
    static QString plainFileName(const QString &name);

private:
    QString m_root;
};

} // namespace velko
