#include "app/views/inspector/FileDragData.h"

#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>

namespace velko {

namespace {

const QString fileDragURIList = QStringLiteral("text/uri-list");

QString fileDragContentType(const std::optional<QString> &mimeType, const QString &name)
{
    const QMimeDatabase database;
    if (mimeType && !mimeType->isEmpty()) {
        const QMimeType type = database.mimeTypeForName(*mimeType);
        if (type.isValid())
            return type.name();
    }
    if (!name.isEmpty() && !QFileInfo(name).suffix().isEmpty()) {
        const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            return type.name();
    }
    return QStringLiteral("application/octet-stream");
}

} // namespace

FileDragData::FileDragData(QString fileID, QString name, std::optional<QString> mimeType,
                           std::weak_ptr<FileDirectory> store)
    : m_fileID(std::move(fileID)), m_name(std::move(name)), m_contentType(fileDragContentType(mimeType, m_name)),
      m_store(std::move(store)), m_epoch(FileByteCache::epoch())
{
}

QStringList FileDragData::formats() const
{
    return {fileDragURIList};
}

bool FileDragData::hasFormat(const QString &mimeType) const
{
    return mimeType == fileDragURIList;
}

std::optional<QUrl> FileDragData::localFile() const
{
    if (m_fetched)
        return m_local;
    m_fetched = true;
    const std::shared_ptr<FileDirectory> store = m_store.lock();
    if (!store || store->isTornDown() || m_epoch != FileByteCache::epoch())
        return std::nullopt;
    const std::optional<QString> name = m_name.isEmpty() ? std::nullopt : std::optional<QString>(m_name);
    // The drop target waits for the answer: the download runs in a loop of its own.
    vrax::TaskHandle<std::optional<QUrl>> fetch = vrax::spawn(store->localURL(m_fileID, name));
    if (!fetch.isDone()) {
        QEventLoop loop;
        fetch.onDone([&loop]() { loop.quit(); });
        if (!fetch.isDone())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    std::optional<QUrl> local;
    try {
        local = fetch.takeResult();
    } catch (...) {
        return std::nullopt;
    }
    const std::shared_ptr<FileDirectory> still = m_store.lock();
    if (!still || still->isTornDown() || m_epoch != FileByteCache::epoch() || !local
        || !QFileInfo::exists(local->toLocalFile()))
        return std::nullopt;
    m_local = local;
    return m_local;
}

QVariant FileDragData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != fileDragURIList)
        return {};
    const std::optional<QUrl> local = localFile();
    if (!local)
        return {};
    if (type.id() == QMetaType::QByteArray)
        return QVariant(local->toEncoded() + "\r\n");
    if (type.id() == QMetaType::QString)
        return QVariant(QString::fromLatin1(local->toEncoded()));
    return QVariant(QList<QVariant>{QVariant(*local)});
}

} // namespace velko
