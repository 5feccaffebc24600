#include "app/conversations/AttachmentStaging.h"

#include "sdk/core/Formats.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace velko {

namespace {

constexpr auto ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Creates the folder and the missing ones above it, each 0700.
void makeOwnerOnlyFolders(const QString &dir)
{
    QStringList missing;
    QString at = QDir::cleanPath(dir);
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : missing)
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            fail(QStringLiteral("Cannot create the folder %1: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

AttachmentStaging::AttachmentStaging(QString root) : m_root(QDir::cleanPath(root)) {}

AttachmentStaging &AttachmentStaging::shared()
{
    static AttachmentStaging staging;
    return staging;
}

QString AttachmentStaging::defaultRoot()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return cache + QStringLiteral("/ai.velko.mac/Staging");
}

QString AttachmentStaging::plainFileName(const QString &name)
{
    QString plain = name;
    plain.replace(QLatin1Char('/'), QLatin1Char('_'));
    plain.replace(QChar(u'\0'), QLatin1Char('_'));
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String(".."))
        return QStringLiteral("Attachment");
    return plain;
}

QString AttachmentStaging::stage(const QByteArray &bytes, const QString &filename) const
{
    if (m_root.isEmpty() || m_root == QLatin1String("."))
        fail(QStringLiteral("There is no cache folder to stage the file in."));
    makeOwnerOnlyFolders(m_root);
    // Ours alone, even when an earlier run or another tool made it wider.
    if (!QFile::setPermissions(m_root, ownerOnlyFolder))
        fail(QStringLiteral("Cannot restrict the permissions of %1").arg(m_root));
    const QString folder = m_root + QLatin1Char('/') + vrax::newUUIDString();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        fail(QStringLiteral("Cannot create the folder %1: %2")
                 .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    const QString path = folder + QLatin1Char('/') + plainFileName(filename);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(path);
        QDir().rmdir(folder);
        fail(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
    return path;
}

bool AttachmentStaging::isStaged(const QString &path) const
{
    if (m_root.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    // <root>/<UUID>/<file>
    const QFileInfo folder(info.path());
    return folder.path() == m_root && vrax::parseUUID(folder.fileName()).has_value();
}

void AttachmentStaging::remove(const QString &path) const
{
    if (!isStaged(path))
        return;
    const QString clean = QDir::cleanPath(path);
    QFile::remove(clean);
    QDir().rmdir(QFileInfo(clean).path());
}

void AttachmentStaging::removeAll() const
{
    if (m_root.isEmpty())
        return;
    QDir root(m_root);
    if (!root.exists())
        return;
    const auto folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : folders)
        if (vrax::parseUUID(name))
            QDir(root.filePath(name)).removeRecursively();
}

} // namespace velko
