#pragma once

// What a file row carries when it is dragged out of the window: the file
// itself, as the address of its local copy ("text/uri-list"), so a file
// manager or another application receives a real file. The copy is made
// only when the drop target asks for it: the directory downloads the file
// then when the cache lacks it. Nothing is handed over (the target sees a
// failed read) when no copy comes, the directory was torn down or the file
// cache was cleared meanwhile (a sign-out).
//
//   auto *data = new FileDragData(file.id, name, mimeType, store);   // owned by the QDrag

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace velko {

class FileDirectory;

class FileDragData : public QMimeData
{
    Q_OBJECT

public:
    FileDragData(QString fileID, QString name, std::optional<QString> mimeType, std::weak_ptr<FileDirectory> store);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The file's content type (from the MIME type, else the name's
    // extension, else generic data).
    QString contentType() const { return m_contentType; }
    // The local copy, fetched on first use and kept for the rest of the drag;
    // none on any failure.
    std::optional<QUrl> localFile() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QString m_fileID;
    QString m_name;
    QString m_contentType;
    std::weak_ptr<FileDirectory> m_store;
    qint64 m_epoch; // the file cache's when the drag began
    mutable bool m_fetched = false;
    mutable std::optional<QUrl> m_local;
};

} // namespace velko
