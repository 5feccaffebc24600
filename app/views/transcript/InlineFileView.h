#pragma once

// A platform file shown inside a message: the icon of its type and its name
// (the caption given, else the name its record holds, else "File"), in a
// button the person clicks, or presses Return or Space on, to open it. The
// file is downloaded once into the byte cache through the workspace's file
// directory, a spinner turning meanwhile, and opened with the desktop's
// application when its content is of a kind that opens safely (pictures,
// PDFs, text, audio, video); otherwise, or when the download fails, a line
// under the name says why.
//
//   auto *file = new InlineFileView(fileId, QString(), directory, canReadFiles, openFile, parent);
//
// Without a directory (outside a workspace) or without the right to read
// files the name shows and the button is disabled.

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace velko {

class FileDirectory;

class InlineFileView : public QWidget
{
    Q_OBJECT
public:
    // Opens a downloaded file with the desktop's application; none: QDesktopServices.
    using OpenFile = std::function<void(const QUrl &local)>;

    InlineFileView(QString fileId, QString label, std::shared_ptr<FileDirectory> files, bool canReadFiles,
                   OpenFile openFile = {}, QWidget *parent = nullptr);
    ~InlineFileView() override;

    const QString &fileId() const { return m_fileId; }
    QString nameText() const;
    // Why the file did not open; empty while nothing went wrong.
    QString noteText() const;
    QToolButton *button() const { return m_button; }
    bool isOpening() const { return m_opening.has_value() && !m_opening->isDone(); }

    // Downloads the file (once) and opens it.
    void open();

private:
    void refresh();
    static vrax::Task<> openTask(QPointer<InlineFileView> self, std::shared_ptr<FileDirectory> files, QString fileId,
                                 std::optional<QString> name);
    void finishOpening(const std::optional<QUrl> &local);

    QString m_fileId;
    QString m_label;
    std::shared_ptr<FileDirectory> m_files;
    bool m_canReadFiles;
    OpenFile m_openFile;
    QToolButton *m_button = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_note = nullptr;
    QString m_refusal; // set when the downloaded file was of a kind that does not open here
    std::optional<vrax::TaskHandle<>> m_opening;
    bool m_refreshQueued = false;
};

// What the file views of a transcript share: the workspace's file directory
// (none outside a workspace), whether the person may read files, and how a
// downloaded file is opened.
struct InlineFileAccess
{
    std::shared_ptr<FileDirectory> files;
    bool canReadFiles = false;
    InlineFileView::OpenFile openFile;

    InlineFileView *make(const QString &fileId, const QString &label, QWidget *parent = nullptr) const
    {
        return new InlineFileView(fileId, label, files, canReadFiles, openFile, parent);
    }
};

} // namespace velko
