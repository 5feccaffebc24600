#pragma once

// FilesInspector: the Files tab of the conversation inspector: the files the
// person attached, the files the agents created and the artifacts of the
// conversation's runs, newest first, one FileRow each. From the list the
// person opens a file (double click or "Open"), previews it (Space or
// "Quick Look"), saves a copy ("Save As…") or drags it out as a file; the
// menu commands reach the selected file through its FileActions bundle while
// the tab has focus. The records of files known
// only by identifier are read while the tab shows, and the artifact list is
// read again whenever the transcript gains an entry.
//
// Every file action may wait for a download. Each one carries the action
// context and the file-cache epoch of its start and is dropped when either
// changed, the tab was hidden, the window shows another conversation or the
// file is gone by the time the wait ends.
//
// Files open with the desktop's own application only when their content is
// a picture, a PDF, plain text, audio or video: a file an agent made is
// never handed to a program, a script or an installer.

#include "app/files/ConversationFiles.h"
#include "app/views/shell/FocusedActionPublisher.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QMimeData;
class QMessageBox;
class QVBoxLayout;

namespace velko {

class ConversationModel;
class FileDirectory;
class FileRow;
class WorkspaceSession;

struct FilesInspectorSetup
{
    std::shared_ptr<FileDirectory> store;
    // The sign-in may read files (its scopes hold "*" or "files:read").
    bool canReadFiles = false;
    // Whether the window still shows the inspected conversation.
    std::function<bool()> isStillShown;
    // Opens a local file with the desktop's handler; QDesktopServices when empty.
    std::function<bool(const QUrl &)> openExternally;
    // Asks where to save a copy (the desktop's save dialog when empty); an
    // empty path means the person cancelled.
    std::function<QString(QWidget *window, const QString &suggestedName)> chooseSavePath;

    // The setup of a workspace session's window: its file directory, its
    // scopes, and whether its selection still shows `model`.
    static FilesInspectorSetup forWorkspace(const std::shared_ptr<WorkspaceSession> &workspace,
                                            const std::shared_ptr<ConversationModel> &model);
};

class FilesInspector : public QWidget, public FocusedActionPublisher
{
    Q_OBJECT

public:
    FilesInspector(std::shared_ptr<ConversationModel> model, FilesInspectorSetup setup = {}, QWidget *parent = nullptr);
    ~FilesInspector() override;

    // The files listed, in order.
    QList<ConversationFile> files() const;
    QList<FileRow *> rows() const;
    QListWidget *list() const { return m_list; }
    // The texts under the list: placeholder, failures and notes.
    QStringList noteTexts() const;

    // The file a command may act on: none without the right to read files,
    // for an unknown identifier or a file that is gone.
    std::optional<ConversationFile> actionableFile(const std::optional<QString> &id) const;
    void open(const ConversationFile &file);
    void quickLook(const ConversationFile &file);
    void saveAs(const ConversationFile &file);
    // The commands' bundle for the selected file: none without a selection
    // or when the selected file is no longer listed.
    std::optional<FileActions> selectedFileActions() const;
    std::optional<FileActions> fileActions() const override { return selectedFileActions(); }
    // What a drag of the file's row carries; null when the row can't be
    // dragged (no right to read files, or the file is gone).
    QMimeData *dragData(const QString &id) const;

    // The entries of the list's menu for a file ("Open", "Quick Look", "Save As…").
    QStringList contextMenuTexts(const std::optional<QString> &id) const;

    // The alert of a failed save, or of a file that does not open here.
    QMessageBox *alert() const { return m_alert; }

    // Whether a file of this content opens with the desktop's application.
    static bool isSafeToOpen(const QString &localPath);
    // Writes a copy of `source` to `destination` through a staged file renamed
    // into place, readable by its owner only; the reason on failure.
    static std::optional<QString> writeCopy(const QString &source, const QString &destination);

signals:
    // The selected file, or what may be done with it, changed: the menus
    // read selectedFileActions() again.
    void fileActionsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ActionContext
    {
        QUuid id;
        qint64 epoch = 0;
    };

    void scheduleRebuild();
    void rebuild();
    void loadWhatIsMissing();
    void resetActionContext();
    // The identifier of the selected file's row, if any.
    std::optional<QString> selectedID() const;
    // Drops a Quick Look that still waits for its download.
    void cancelPreview();
    ActionContext currentContext() const;
    bool actionIsCurrent(const ActionContext &context, const ConversationFile &file) const;
    bool isGone(const QString &id) const;
    void showContextMenu(const QPoint &position);
    void retryDownload(const ConversationFile &file, const ActionContext &context);
    void presentAlert(const QString &title, const QString &message);
    void openLocal(const ConversationFile &file, const QUrl &local);

    static vrax::Task<> openTask(QPointer<FilesInspector> self, ConversationFile file, ActionContext context,
                                 bool preview);
    static vrax::Task<> saveTask(QPointer<FilesInspector> self, ConversationFile file, ActionContext context);
    static vrax::Task<> retryTask(QPointer<FilesInspector> self, ConversationFile file, ActionContext context);

    std::shared_ptr<ConversationModel> m_model;
    FilesInspectorSetup m_setup;
    QVBoxLayout *m_column = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_notes = nullptr;
    QList<ConversationFile> m_files;
    QUuid m_actionContextID = QUuid::createUuid();
    qint64 m_drawnEpoch = 0;
    bool m_isVisible = false;
    bool m_rebuildQueued = false;
    bool m_isRemakingRows = false;
    std::optional<QString> m_selectedID;
    QString m_transcriptTaskID;
    QStringList m_unnamedIds;
    QPointer<QMessageBox> m_alert;
    std::vector<vrax::TaskHandle<>> m_tasks;
    vrax::TaskHandle<> m_previewTask;
};

} // namespace velko
