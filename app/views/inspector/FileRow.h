#pragma once

// FileRow: one file of the conversation in the Files tab: its type's icon,
// its name, where it came from, its size and how long ago, a spinner while it
// downloads, and what went wrong: bytes no longer stored, a failed download
// with its recovery buttons, or a record that could not be read with Try
// Again. Everything is read from the file and the workspace's file directory;
// the row redraws when the directory's record or download of its file changes.

#include "app/files/ConversationFiles.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMimeData;
class QPushButton;
class QVBoxLayout;

namespace velko {

class FileDirectory;

class FileRow : public QWidget
{
    Q_OBJECT

public:
    FileRow(ConversationFile file, std::shared_ptr<FileDirectory> store, bool canReadFiles,
            std::function<void()> retryDownload, QWidget *parent = nullptr);

    const ConversationFile &file() const { return m_file; }
    // The name shown: the known name, else the record's; none when neither is known.
    std::optional<QString> displayName() const;
    std::optional<QString> displayMimeType() const;
    // Whether the platform no longer has the file.
    bool isGone() const;
    // Whether the row leaves the window as a file when dragged: only with
    // the right to read files and while the platform still has the file.
    bool canDrag() const { return m_canReadFiles && !isGone(); }
    // What the drag carries (the caller owns it); fetched only on the drop.
    QMimeData *makeDragData() const;
    QString nameText() const;
    QString captionText() const;
    QPushButton *recordRetryButton() const { return m_recordRetry; }
    QWidget *downloadSpinner() const { return m_spinner; }

    // "You attached" or "Created by an agent".
    static QString originText(ConversationFile::Origin origin);
    // The icon of a file's type, from its MIME type, else its name's extension.
    static QIcon typeIcon(const std::optional<QString> &mimeType, const std::optional<QString> &name);

private:
    void rebuild();

    ConversationFile m_file;
    std::shared_ptr<FileDirectory> m_store;
    bool m_canReadFiles;
    std::function<void()> m_retryDownload;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_caption = nullptr;
    QPushButton *m_recordRetry = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace velko
