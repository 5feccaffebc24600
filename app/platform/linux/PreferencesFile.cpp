#include "app/platform/linux/PreferencesFile.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>

namespace velko {

QString PreferencesFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

PreferencesStorage::Contents PreferencesFile::read()
{
    QFile file(m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    return {file.readAll(), {}};
}

std::optional<QString> PreferencesFile::setAside()
{
    QString kept = m_path + QStringLiteral(".corrupt-")
                   + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int n = 2; QFile::exists(kept); ++n)
        kept = kept.section(u'~', 0, 0) + u'~' + QString::number(n);
    if (!QFile::rename(m_path, kept))
        return std::nullopt;
    return kept;
}

std::optional<QString> PreferencesFile::write(const QByteArray &bytes)
{
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir))
            return QStringLiteral("Cannot create the folder %1.").arg(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString());
    // Owner-only before any content is written.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return QStringLiteral("Cannot restrict the permissions of %1.").arg(m_path);
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString());
    return std::nullopt;
}

} // namespace velko
