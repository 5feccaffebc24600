#include "app/files/FileCachePaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>

namespace velko {

namespace {

constexpr int fileCacheFolderHashLength = 16; // hex digits: 64 bits, no chance collision

bool isFolderCharacter(QChar c)
{
    return c.isLetter() || c.isNumber() || c == u'-';
}

// "<safe>_<16 hex digits>": what fileCacheFolderName makes of an identifier
// with other characters; read as already safe so that the function is
// idempotent.
bool isHashedFolderName(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[^_]+_[0-9a-f]{16}$"));
    if (!shape.match(text).hasMatch())
        return false;
    const QStringView safe = QStringView(text).left(text.size() - fileCacheFolderHashLength - 1);
    for (QChar c : safe)
        if (!isFolderCharacter(c))
            return false;
    return true;
}

bool isTrimmedFromFileName(QChar c)
{
    return c.isSpace() || c == u'.';
}

QString fallbackFileName()
{
    //: Fallback name of a downloaded file
    return QCoreApplication::translate("FileCache", "File");
}

// Cuts `text` to at most `bytes` UTF-8 bytes without splitting a character.
QString cutFileNameToUtf8(const QString &text, int bytes)
{
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString piece = pair ? text.mid(i, 2) : text.mid(i, 1);
        const int size = int(piece.toUtf8().size());
        if (used + size > bytes)
            break;
        out += piece;
        used += size;
        if (pair)
            ++i;
    }
    return out;
}

QString shortenedFileName(const QString &name)
{
    if (name.toUtf8().size() <= fileCacheNameLimit)
        return name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && name.size() - dot <= 16)
        extension = name.mid(dot);
    const int room = fileCacheNameLimit - int(extension.toUtf8().size());
    QString stem = cutFileNameToUtf8(name.left(name.size() - extension.size()), room);
    while (!stem.isEmpty() && isTrimmedFromFileName(stem.back()))
        stem.chop(1);
    if (stem.isEmpty())
        return cutFileNameToUtf8(name, fileCacheNameLimit);
    return stem + extension;
}

} // namespace

std::optional<QString> fileCacheFolderName(const QString &fileID)
{
    QString safe;
    safe.reserve(fileID.size());
    for (QChar c : fileID)
        if (isFolderCharacter(c))
            safe.append(c);
    if (safe.isEmpty())
        return std::nullopt;
    if (safe.size() == fileID.size() || isHashedFolderName(fileID))
        return fileID;
    const QByteArray hash = QCryptographicHash::hash(fileID.toUtf8(), QCryptographicHash::Sha256).toHex();
    return safe + u'_' + QString::fromLatin1(hash.left(fileCacheFolderHashLength));
}

QString fileCacheFileName(const QString &name)
{
    // Trimmed first, so that a trailing line break goes rather than turning
    // into "-" with the other control characters.
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && isTrimmedFromFileName(name.at(start)))
        ++start;
    while (end > start && isTrimmedFromFileName(name.at(end - 1)))
        --end;
    QString safe = name.mid(start, end - start);
    if (safe.isEmpty())
        return fallbackFileName();
    for (QChar &c : safe)
        if (c == u'/' || c == u':' || c.category() == QChar::Other_Control)
            c = u'-';
    return shortenedFileName(safe);
}

std::optional<QString> fileCachePath(const QString &root, const QString &fileID, const QString &name)
{
    const auto folder = fileCacheFolderName(fileID);
    if (!folder)
        return std::nullopt;
    return root + u'/' + *folder + u'/' + fileCacheFileName(name);
}

} // namespace velko
