#include "app/views/inspector/FilesInspector.h"

#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/ActionErrorRow.h"
#include "app/views/inspector/FileDragData.h"
#include "app/views/inspector/FileRow.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/LoadStateRows.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

namespace {

// The list, whose rows leave the window as files: copied, never moved out of it.
class FilesInspectorList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    std::function<QMimeData *(const QString &id)> makeDragData;

protected:
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        if (items.size() != 1 || !makeDragData)
            return nullptr;
        return makeDragData(items.first()->data(Qt::UserRole).toString());
    }
    void startDrag(Qt::DropActions) override { QListWidget::startDrag(Qt::CopyAction); }
};

bool filesCanRead(const QSet<QString> &scopes)
{
    return scopes.contains(QStringLiteral("*")) || scopes.contains(QStringLiteral("files:read"));
}

QString filesStaleSaveReason()
{
    return FilesInspector::tr("Its conversation closed or file access changed while you chose where to save it. Open "
                              "the conversation and save the file again.");
}

} // namespace

FilesInspectorSetup FilesInspectorSetup::forWorkspace(const std::shared_ptr<WorkspaceSession> &workspace,
                                                      const std::shared_ptr<ConversationModel> &model)
{
    FilesInspectorSetup setup;
    if (!workspace)
        return setup;
    setup.store = workspace->fileStore();
    setup.canReadFiles = filesCanRead(workspace->identity().scopes);
    const std::weak_ptr<WorkspaceSession> weakWorkspace = workspace;
    const std::weak_ptr<ConversationModel> weakModel = model;
    setup.isStillShown = [weakWorkspace, weakModel]() {
        const auto session = weakWorkspace.lock();
        const auto shown = weakModel.lock();
        if (!session || !shown || !session->selection())
            return false;
        return session->existingModel(*session->selection()) == shown;
    };
    return setup;
}

FilesInspector::FilesInspector(std::shared_ptr<ConversationModel> model, FilesInspectorSetup setup, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_setup(std::move(setup))
{
    //: Inspector pane
    setAccessibleName(tr("Files"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 4, 8, 8);
    m_column->setSpacing(6);
    auto *list = new FilesInspectorList(this);
    list->makeDragData = [this](const QString &id) { return dragData(id); };
    m_list = list;
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAccessibleName(tr("Files"));
    m_list->installEventFilter(this);
    m_column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &FilesInspector::showContextMenu);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this]() {
        if (m_isRemakingRows)
            return;
        const std::optional<QString> id = selectedID();
        if (id == m_selectedID)
            return;
        m_selectedID = id;
        // Another file (or none) is selected: a Quick Look still waiting for its download is dropped.
        cancelPreview();
        emit fileActionsChanged();
    });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (const auto file = actionableFile(item->data(Qt::UserRole).toString()))
            open(*file);
    });
    m_drawnEpoch = FileByteCache::epoch();

    connect(m_model.get(), &ConversationModel::transcriptChanged, this, &FilesInspector::scheduleRebuild);
    connect(m_model.get(), &Model::changed, this, &FilesInspector::scheduleRebuild);
    if (m_model->files)
        connect(m_model->files.get(), &Model::changed, this, &FilesInspector::scheduleRebuild);
    if (m_setup.store)
        connect(m_setup.store.get(), &Model::changed, this, &FilesInspector::scheduleRebuild);
    rebuild();
}

FilesInspector::~FilesInspector()
{
    for (auto &task : m_tasks)
        task.cancel();
    m_previewTask.cancel();
}

void FilesInspector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_isVisible = true;
    m_transcriptTaskID.clear();
    m_unnamedIds.clear();
    loadWhatIsMissing();
}

void FilesInspector::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_isVisible = false;
    resetActionContext();
}

void FilesInspector::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this]() {
        m_rebuildQueued = false;
        rebuild();
    });
}

QList<ConversationFile> FilesInspector::files() const
{
    return m_files;
}

QList<FileRow *> FilesInspector::rows() const
{
    QList<FileRow *> out;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto *row = qobject_cast<FileRow *>(m_list->itemWidget(m_list->item(i))))
            out.append(row);
    return out;
}

QStringList FilesInspector::noteTexts() const
{
    QStringList out;
    if (!m_notes)
        return out;
    for (const QLabel *label : m_notes->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out.append(label->text());
    return out;
}

void FilesInspector::loadWhatIsMissing()
{
    if (!m_isVisible)
        return;
    const auto entries = m_model->transcriptEntries().value_or(QList<TranscriptEntry>());
    const QString taskID =
        QString::number(entries.size()) + QLatin1Char('|') + (entries.isEmpty() ? QString() : entries.last().id);
    if (taskID != m_transcriptTaskID) {
        m_transcriptTaskID = taskID;
        if (m_model->files)
            m_model->files->reload();
    }
    QStringList unnamed;
    for (const ConversationFile &file : std::as_const(m_files))
        if (!file.knownName)
            unnamed.append(file.id);
    std::sort(unnamed.begin(), unnamed.end());
    if (unnamed != m_unnamedIds) {
        m_unnamedIds = unnamed;
        if (m_setup.canReadFiles && m_setup.store && !unnamed.isEmpty())
            m_setup.store->requestRecords(unnamed);
    }
}

void FilesInspector::rebuild()
{
    if (FileByteCache::epoch() != m_drawnEpoch) {
        m_drawnEpoch = FileByteCache::epoch();
        resetActionContext();
    }
    const QList<ConversationFile> files = m_model->transcriptFiles();
    const std::optional<QString> selected = selectedID();
    const bool sameFiles = files.size() == m_files.size()
                           && std::equal(files.begin(), files.end(), m_files.begin(),
                                         [](const ConversationFile &a, const ConversationFile &b) { return a == b; });
    m_files = files;
    if (!sameFiles) {
        // The rows follow the directory by themselves; only a changed list is made afresh.
        m_isRemakingRows = true;
        m_list->clear();
        for (const ConversationFile &file : std::as_const(m_files)) {
            auto *item = new QListWidgetItem(m_list);
            item->setData(Qt::UserRole, file.id);
            QPointer<FilesInspector> self = this;
            const ConversationFile rowFile = file;
            const ActionContext started = currentContext();
            // The retry of a failed download, in the context of the row's making.
            auto *made = new FileRow(
                file, m_setup.store, m_setup.canReadFiles,
                [self, rowFile, started]() {
                    if (self)
                        self->retryDownload(rowFile, started);
                },
                m_list);
            made->setContentsMargins(4, 2, 4, 2);
            item->setSizeHint(made->sizeHint());
            m_list->setItemWidget(item, made);
            if (selected && *selected == file.id)
                m_list->setCurrentItem(item);
        }
        m_isRemakingRows = false;
        if (!selectedID() && m_selectedID) {
            // The selected file left the list.
            m_selectedID.reset();
            cancelPreview();
        }
    }
    m_list->setVisible(!m_files.isEmpty());

    delete m_notes;
    m_notes = new QWidget(this);
    auto *notes = new QVBoxLayout(m_notes);
    notes->setContentsMargins(4, 0, 4, 0);
    notes->setSpacing(4);
    const auto &transcript = m_model->transcript();
    const auto artifacts =
        m_model->files ? m_model->files->artifacts() : LoadState<QList<ConversationFile>>::loaded({});
    if (m_files.isEmpty()) {
        const bool transcriptHeld = transcript.carriedValue().has_value();
        if (transcript.isFailed() && !transcriptHeld) {
            const std::weak_ptr<ConversationModel> weak = m_model;
            notes->addWidget(new ActionErrorRow(
                *transcript.error(),
                [weak]() {
                    if (const auto model = weak.lock())
                        model->load();
                },
                {}, ErrorViewEnvironment(), m_notes));
        } else if (!transcriptHeld || (!artifacts.isFailed() && !artifacts.carriedValue())) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addStretch(1);
            QWidget *spinner = loadStateSpinner(m_notes);
            spinner->setMaximumWidth(24);
            row->addWidget(spinner);
            //: Inspector Files tab while it loads
            row->addWidget(inspectorLabel(tr("Loading the files…"), TextStyle::callout, m_notes, true));
            row->addStretch(1);
            notes->addLayout(row);
        } else if (!artifacts.isFailed()) {
            //: Files pane empty title
            notes->addWidget(inspectorLabel(tr("No Files Yet"), TextStyle::callout, m_notes, false, QFont::DemiBold));
            //: Files pane empty message
            notes->addWidget(inspectorLabel(tr("Files you attach and files the agents create appear here."),
                                            TextStyle::caption, m_notes, true));
        }
    }
    if (artifacts.isFailed()) {
        const std::weak_ptr<ConversationFiles> weakFiles = m_model->files;
        notes->addWidget(new ActionErrorRow(
            *artifacts.error(),
            [weakFiles]() {
                if (const auto files = weakFiles.lock())
                    files->reload();
            },
            {}, ErrorViewEnvironment(), m_notes));
    }
    if (!m_setup.canReadFiles) {
        //: Files pane permission note
        auto *note = inspectorLabel(tr("This sign-in isn't allowed to open files."), TextStyle::caption, m_notes, true);
        //: Help text of a permission note; the argument is the scope's technical name
        note->setToolTip(tr("Permission: %1").arg(QStringLiteral("files:read")));
        notes->addWidget(note);
    }
    if (m_model->files && m_model->files->artifactsTruncated())
        //: Files pane note when the artifact scan was capped
        notes->addWidget(inspectorLabel(tr("Files of the oldest runs may be missing from this list."),
                                        TextStyle::caption, m_notes, true));
    m_column->addWidget(m_notes, m_files.isEmpty() ? 1 : 0, Qt::AlignTop);
    loadWhatIsMissing();
    emit fileActionsChanged();
}

void FilesInspector::resetActionContext()
{
    m_actionContextID = QUuid::createUuid();
    cancelPreview();
    if (m_alert)
        m_alert->close();
    emit fileActionsChanged();
}

void FilesInspector::cancelPreview()
{
    m_previewTask = {};
}

std::optional<QString> FilesInspector::selectedID() const
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.constFirst()->data(Qt::UserRole).toString();
}

std::optional<FileActions> FilesInspector::selectedFileActions() const
{
    const std::optional<QString> selected = selectedID();
    if (!selected)
        return std::nullopt;
    const QString id = *selected;
    for (const ConversationFile &file : m_files) {
        if (file.id != id)
            continue;
        FileActions actions;
        actions.id = file.id;
        actions.canOpen = actionableFile(file.id).has_value();
        const QPointer<FilesInspector> self = const_cast<FilesInspector *>(this);
        actions.open = [self, file]() {
            if (self)
                self->open(file);
        };
        actions.quickLook = [self, file]() {
            if (self)
                self->quickLook(file);
        };
        actions.saveAs = [self, file]() {
            if (self)
                self->saveAs(file);
        };
        actions.print = []() {};
        return actions;
    }
    return std::nullopt;
}

QMimeData *FilesInspector::dragData(const QString &id) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        const auto *row = qobject_cast<FileRow *>(m_list->itemWidget(m_list->item(i)));
        if (row && row->file().id == id)
            return row->canDrag() ? row->makeDragData() : nullptr;
    }
    return nullptr;
}

FilesInspector::ActionContext FilesInspector::currentContext() const
{
    return ActionContext{m_actionContextID, FileByteCache::epoch()};
}

bool FilesInspector::isGone(const QString &id) const
{
    if (!m_setup.store)
        return false;
    const auto notFound = [](const AppError *error) { return error && error->kind == AppError::Kind::notFound; };
    return notFound(m_setup.store->record(id).error()) || notFound(m_setup.store->downloadState(id).error());
}

std::optional<ConversationFile> FilesInspector::actionableFile(const std::optional<QString> &id) const
{
    if (!m_setup.canReadFiles || !id)
        return std::nullopt;
    for (const ConversationFile &file : m_files) {
        if (file.id == *id)
            return isGone(file.id) ? std::nullopt : std::optional<ConversationFile>(file);
    }
    return std::nullopt;
}

bool FilesInspector::actionIsCurrent(const ActionContext &context, const ConversationFile &file) const
{
    if (!m_isVisible || context.id != m_actionContextID || context.epoch != FileByteCache::epoch())
        return false;
    if (m_setup.isStillShown && !m_setup.isStillShown())
        return false;
    for (const ConversationFile &listed : m_model->transcriptFiles())
        if (listed.id == file.id)
            return actionableFile(file.id).has_value();
    return false;
}

QStringList FilesInspector::contextMenuTexts(const std::optional<QString> &id) const
{
    if (!actionableFile(id))
        return {};
    //: File action
    return {tr("Open"), tr("Quick Look"), tr("Save As…")};
}

void FilesInspector::showContextMenu(const QPoint &position)
{
    QListWidgetItem *item = m_list->itemAt(position);
    const std::optional<ConversationFile> file =
        actionableFile(item ? std::optional<QString>(item->data(Qt::UserRole).toString()) : std::nullopt);
    if (!file)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ConversationFile chosen = *file;
    //: File action
    connect(menu->addAction(tr("Open")), &QAction::triggered, this, [this, chosen]() { open(chosen); });
    //: File action
    connect(menu->addAction(tr("Quick Look")), &QAction::triggered, this, [this, chosen]() { quickLook(chosen); });
    //: File action
    connect(menu->addAction(tr("Save As…")), &QAction::triggered, this, [this, chosen]() { saveAs(chosen); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

bool FilesInspector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        if (const auto file = actionableFile(selectedID())) {
            quickLook(*file);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilesInspector::open(const ConversationFile &file)
{
    const ActionContext context = currentContext();
    if (!actionIsCurrent(context, file))
        return;
    std::erase_if(m_tasks, [](const vrax::TaskHandle<> &task) { return task.isDone(); });
    m_tasks.push_back(vrax::spawn(openTask(this, file, context, false)));
}

void FilesInspector::quickLook(const ConversationFile &file)
{
    // One Quick Look at a time: a later one replaces a request still waiting.
    cancelPreview();
    const ActionContext context = currentContext();
    if (!actionIsCurrent(context, file))
        return;
    m_previewTask = vrax::spawn(openTask(this, file, context, true));
}

void FilesInspector::saveAs(const ConversationFile &file)
{
    const ActionContext context = currentContext();
    if (!actionIsCurrent(context, file))
        return;
    std::erase_if(m_tasks, [](const vrax::TaskHandle<> &task) { return task.isDone(); });
    m_tasks.push_back(vrax::spawn(saveTask(this, file, context)));
}

void FilesInspector::retryDownload(const ConversationFile &file, const ActionContext &context)
{
    if (!actionIsCurrent(context, file))
        return;
    std::erase_if(m_tasks, [](const vrax::TaskHandle<> &task) { return task.isDone(); });
    m_tasks.push_back(vrax::spawn(retryTask(this, file, context)));
}

vrax::Task<> FilesInspector::openTask(QPointer<FilesInspector> self, ConversationFile file, ActionContext context, bool)
{
    const std::shared_ptr<FileDirectory> store = self->m_setup.store;
    if (!store)
        co_return;
    const std::optional<QUrl> local = co_await store->localURL(file.id, file.knownName, file.alternateId);
    if (!self || !local || !self->actionIsCurrent(context, file))
        co_return;
    self->openLocal(file, *local);
}

void FilesInspector::openLocal(const ConversationFile &file, const QUrl &local)
{
    if (!isSafeToOpen(local.toLocalFile())) {
        QString name = file.knownName.value_or(QString());
        if (name.isEmpty())
            name = QFileInfo(local.toLocalFile()).fileName();
        //: Alert title when a file of an unsafe type is not opened; the argument is its name
        presentAlert(tr("“%1” Can't Be Opened Here").arg(name),
                     //: Alert message when a file of an unsafe type is not opened
                     tr("Only pictures, PDFs, text, audio and video open with another application. Use Save As… to "
                        "keep a copy of this file."));
        return;
    }
    if (m_setup.openExternally)
        m_setup.openExternally(local);
    else
        QDesktopServices::openUrl(local);
}

vrax::Task<> FilesInspector::saveTask(QPointer<FilesInspector> self, ConversationFile file, ActionContext context)
{
    const std::shared_ptr<FileDirectory> store = self->m_setup.store;
    QPointer<QWidget> window = QApplication::activeWindow();
    if (!store)
        co_return;
    const std::optional<QUrl> local = co_await store->localURL(file.id, file.knownName, file.alternateId);
    if (!self || !local || !self->actionIsCurrent(context, file))
        co_return;
    QString name = file.knownName.value_or(QString());
    if (name.isEmpty())
        name = QFileInfo(local->toLocalFile()).fileName();
    const QString destination = self->m_setup.chooseSavePath ? self->m_setup.chooseSavePath(window, name)
                                                             : QFileDialog::getSaveFileName(window, QString(), name);
    if (destination.isEmpty() || !self)
        co_return;
    std::optional<QString> failure;
    if (!self->actionIsCurrent(context, file))
        failure = filesStaleSaveReason();
    else
        failure = writeCopy(local->toLocalFile(), destination);
    if (!failure)
        co_return;
    //: Alert title of a failed save; the argument is the file's name
    const QString title = tr("Couldn't Save “%1”").arg(name);
    if (self->actionIsCurrent(context, file)) {
        self->presentAlert(title, *failure);
        co_return;
    }
    // The tab moved on: the window where the save began tells of it.
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, window);
    box->setInformativeText(*failure);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (window && window->isVisible())
        box->setWindowModality(Qt::WindowModal);
    box->open();
}

vrax::Task<> FilesInspector::retryTask(QPointer<FilesInspector> self, ConversationFile file, ActionContext context)
{
    const std::shared_ptr<FileDirectory> store = self->m_setup.store;
    if (!store || !self->actionIsCurrent(context, file))
        co_return;
    // The directory keeps the download's progress and outcome, which the row shows.
    co_await store->localURL(file.id, file.knownName, file.alternateId);
}

void FilesInspector::presentAlert(const QString &title, const QString &message)
{
    if (m_alert)
        m_alert->close();
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setText(title);
    box->setInformativeText(message);
    //: Button
    box->addButton(tr("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    box->open();
}

bool FilesInspector::isSafeToOpen(const QString &localPath)
{
    // Judged by the content, not by what the platform claims; and the name
    // must not make the desktop treat it as something else (a ".desktop" or
    // ".sh" file holding plain text would still be launched as one).
    const auto safe = [](const QMimeType &type) {
        const QString name = type.name();
        if (name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("audio/"))
            || name.startsWith(QLatin1String("video/")))
            return name != QLatin1String("image/svg+xml");
        static const QStringList documents{QStringLiteral("application/pdf"), QStringLiteral("text/plain"),
                                           QStringLiteral("text/markdown"), QStringLiteral("text/csv"),
                                           QStringLiteral("application/json")};
        return documents.contains(name);
    };
    const QMimeDatabase database;
    if (!safe(database.mimeTypeForFile(localPath, QMimeDatabase::MatchContent)))
        return false;
    const QMimeType byName = database.mimeTypeForFile(localPath, QMimeDatabase::MatchExtension);
    return byName.isDefault() || safe(byName);
}

std::optional<QString> FilesInspector::writeCopy(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(destination);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return in.errorString();
        }
        if (out.write(chunk) != chunk.size()) {
            const QString reason = out.errorString();
            out.cancelWriting();
            return reason;
        }
    }
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

} // namespace velko
