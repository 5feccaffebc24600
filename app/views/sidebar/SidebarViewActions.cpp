// The sidebar's commands: the action runner and Undo, the confirmations and
// the failure alert, the context menus of conversations, drafts and
// projects, renaming, pinning, archiving, moving between projects, deleting,
// and the drag payload.

#include "app/views/sidebar/SidebarView.h"

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/ReadState.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/views/components/MenuText.h"
#include "app/views/sidebar/SidebarSymbols.h"
#include "app/views/sidebar/SidebarTreeView.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace velko {

namespace {

const char *const sidebarActionsContext = "Sidebar";

QString sidebarActionsText(const char *source, const char *comment, int n = -1)
{
    return QCoreApplication::translate(sidebarActionsContext, source, comment, n);
}

vrax::Task<void> sidebarNothing()
{
    co_return;
}

QIcon sidebarMenuIcon(const QString &name, const QWidget *widget)
{
    return sidebarSymbolIcon(name, widget->palette().color(QPalette::Text), 14);
}

// One sidebar change that can be taken back. It is pushed after the change
// succeeded, so its first redo does nothing; its undo runs the reverse
// through the sidebar's runner and leaves nothing to redo.
class SidebarUndoCommand : public QUndoCommand
{
public:
    SidebarUndoCommand(const QString &name, QPointer<SidebarView> view, SidebarView::Action undo)
        : QUndoCommand(name), m_view(std::move(view)), m_undo(std::move(undo))
    {
    }

    void redo() override {}
    void undo() override
    {
        if (m_view)
            m_view->runListAction(m_undo);
        setObsolete(true);
    }

private:
    QPointer<SidebarView> m_view;
    SidebarView::Action m_undo;
};

vrax::Task<void> sidebarListActionTask(QPointer<SidebarView> view, SidebarView::Action action)
{
    std::optional<AppError> failure;
    try {
        co_await action();
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure || failure->kind == AppError::Kind::cancelled || !view)
        co_return;
    view->runListActionFailed(*failure, std::move(action));
}

} // namespace

// --- The runner, Undo and the failure alert -----------------------------------------------------

void SidebarView::runListAction(Action action)
{
    auto task = sidebarListActionTask(QPointer<SidebarView>(this), std::move(action));
    if (m_environment.tasks) {
        m_environment.tasks->spawn(std::move(task));
        return;
    }
    std::erase_if(m_actions, [](const vrax::TaskHandle<void> &h) { return h.isDone(); });
    m_actions.push_back(vrax::spawn(std::move(task)));
}

void SidebarView::runListActionFailed(const AppError &error, Action action)
{
    const QPointer<SidebarView> self(this);
    showFailure(error, [self, action]() {
        if (self)
            self->runListAction(action);
    });
}

void SidebarView::registerUndo(const QString &actionName, Action undo)
{
    if (!m_environment.undoStack)
        return;
    m_environment.undoStack->push(new SidebarUndoCommand(actionName, QPointer<SidebarView>(this), std::move(undo)));
}

void SidebarView::showFailure(const AppError &error, std::function<void()> retry)
{
    m_failure = ListActionFailure{QUuid::createUuid(), error, retry};
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setText(error.title());
    box->setInformativeText(error.message());
    const auto kind = error.recovery.kind();
    const bool offersRetry = retry && (kind == ErrorRecovery::Kind::retry || kind == ErrorRecovery::Kind::retryAfter);
    QPushButton *tryAgain = nullptr;
    if (offersRetry) {
        tryAgain = box->addButton(sidebarActionsText("Try Again", "Button"), QMessageBox::AcceptRole);
        box->addButton(sidebarActionsText("Cancel", "Button"), QMessageBox::RejectRole);
        box->setDefaultButton(tryAgain);
    } else {
        box->setDefaultButton(box->addButton(sidebarActionsText("OK", "Button"), QMessageBox::RejectRole));
    }
    QPushButton *copy =
        box->addButton(sidebarActionsText("Copy Details", "Copy technical error details"), QMessageBox::ActionRole);
    const QUuid failureId = m_failure->id;
    const QPointer<SidebarView> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, box, tryAgain, copy, failureId, error](QAbstractButton *b) {
        if (b == copy) {
            QGuiApplication::clipboard()->clear();
            QGuiApplication::clipboard()->setText(error.technicalDetails());
        }
        if (!self || !self->m_failure || self->m_failure->id != failureId)
            return;
        const auto retry = self->m_failure->retry;
        self->m_failure.reset();
        if (b == tryAgain && retry)
            retry();
        Q_UNUSED(box);
    });
    connect(box, &QDialog::finished, this, [self, failureId]() {
        if (self && self->m_failure && self->m_failure->id == failureId)
            self->m_failure.reset();
    });
    presentDialog(box, {});
}

void SidebarView::presentDialog(QMessageBox *box, std::function<void(bool)> done)
{
    if (m_dialog)
        m_dialog->reject();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_dialog = box;
    if (done) {
        connect(box, &QMessageBox::buttonClicked, this, [box, done](QAbstractButton *button) {
            done(box->buttonRole(button) == QMessageBox::DestructiveRole
                 || box->buttonRole(button) == QMessageBox::AcceptRole);
        });
    }
    box->open();
}

QMessageBox *SidebarView::openDialog() const
{
    return m_dialog;
}

// --- Confirmations ------------------------------------------------------------------------------------

void SidebarView::confirmDeleteOne(const ConversationSummary &summary)
{
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setText(sidebarActionsText("Delete “%1”?", "Delete confirmation title").arg(summary.displayTitle()));
    box->setInformativeText(sidebarActionsText(
        "The conversation, its runs and files are deleted for everyone in the company. This can't be undone.",
        "Delete confirmation message"));
    box->addButton(sidebarActionsText("Delete", "Button"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(sidebarActionsText("Cancel", "Button"), QMessageBox::RejectRole));
    const QString id = summary.id;
    presentDialog(box, [this, id](bool confirmed) {
        if (!confirmed)
            return;
        std::optional<QString> next;
        const auto &selection = m_session->selection();
        if (selection && selection->isSession(id))
            next = SidebarSections::nextSelection({id}, m_model->visibleConversationOrder());
        const std::weak_ptr<WorkspaceSession> weak = m_session;
        runListAction([weak, id, next]() -> vrax::Task<void> { return deleteOneAndSelect(weak, id, next); });
    });
}

vrax::Task<void> SidebarView::deleteOneAndSelect(std::weak_ptr<WorkspaceSession> weak, QString id,
                                                 std::optional<QString> next)
{
    auto session = weak.lock();
    if (!session)
        co_return;
    co_await session->deleteConversation(id);
    session = weak.lock();
    if (session && next)
        session->setSelection(ConversationSelection::session(*next));
}

vrax::Task<void> SidebarView::deleteManyAndSelect(std::weak_ptr<WorkspaceSession> weak, QList<QString> ids,
                                                  std::optional<QString> next)
{
    auto session = weak.lock();
    if (!session)
        co_return;
    co_await session->deleteConversations(ids);
    session = weak.lock();
    if (session && next)
        session->setSelection(ConversationSelection::session(*next));
}

void SidebarView::confirmDeleteMany(const QList<QString> &ids)
{
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setText(sidebarActionsText("Delete %n Conversations?",
                                    "Confirmation title before deleting several conversations; pluralized",
                                    int(ids.size())));
    box->setInformativeText(sidebarActionsText(
        "The conversations, their runs and files are deleted for everyone in the company. This can't be undone.",
        "Delete confirmation message for several conversations"));
    box->addButton(sidebarActionsText("Delete", "Button"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(sidebarActionsText("Cancel", "Button"), QMessageBox::RejectRole));
    presentDialog(box, [this, ids](bool confirmed) {
        if (!confirmed)
            return;
        m_state.extraSelection.clear();
        std::optional<QString> next;
        const auto &selection = m_session->selection();
        if (selection && selection->isSession() && ids.contains(*selection->sessionId()))
            next = SidebarSections::nextSelection(QSet<QString>(ids.cbegin(), ids.cend()),
                                                  m_model->visibleConversationOrder());
        const std::weak_ptr<WorkspaceSession> weak = m_session;
        runListAction([weak, ids, next]() -> vrax::Task<void> { return deleteManyAndSelect(weak, ids, next); });
        m_model->scheduleRebuild();
    });
}

void SidebarView::confirmDeleteProject(const ProjectItem &project)
{
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setText(sidebarActionsText("Delete “%1”?", "Delete project confirmation title").arg(project.name));
    box->setInformativeText(sidebarActionsText("Its conversations stay, outside any project. The project's "
                                               "instructions and files are removed for everyone.",
                                               "Delete project confirmation message"));
    box->addButton(sidebarActionsText("Delete Project", "Button"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(sidebarActionsText("Cancel", "Button"), QMessageBox::RejectRole));
    const QString id = project.id;
    presentDialog(box, [this, id](bool confirmed) {
        if (!confirmed || !m_session->projects())
            return;
        const std::weak_ptr<ProjectListModel> weak = m_session->projects();
        runListAction([weak, id]() -> vrax::Task<void> {
            const auto projects = weak.lock();
            return projects ? projects->delete_(id) : sidebarNothing();
        });
    });
}

void SidebarView::confirmDiscardKeptDraft(const QUuid &id)
{
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setText(sidebarActionsText("Discard This Draft?", "Confirmation title before discarding a kept draft"));
    box->setInformativeText(sidebarActionsText("Its text, files and any message that wasn't sent are removed from "
                                               "this computer. This can't be undone.",
                                               "Confirmation message before discarding a kept draft"));
    box->addButton(sidebarActionsText("Discard Draft", "Context menu"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(sidebarActionsText("Cancel", "Button"), QMessageBox::RejectRole));
    presentDialog(box, [this, id](bool confirmed) {
        if (confirmed)
            m_session->discardPreservedDraft(id);
    });
}

void SidebarView::requestProjectName(std::optional<QString> projectId, const QString &name)
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(projectId ? sidebarActionsText("Rename Project", "Alert title")
                                     : sidebarActionsText("New Project", "Alert title"));
    auto *form = new QFormLayout(dialog);
    auto *field = new QLineEdit(name, dialog);
    field->setObjectName(QStringLiteral("projectName"));
    form->addRow(sidebarActionsText("Name", "Project name field"), field);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(sidebarActionsText("Cancel", "Button"), QDialogButtonBox::RejectRole);
    QPushButton *confirm =
        buttons->addButton(projectId ? sidebarActionsText("Rename", "Button") : sidebarActionsText("Create", "Button"),
                           QDialogButtonBox::AcceptRole);
    confirm->setDefault(true);
    const auto update = [confirm, field]() { confirm->setEnabled(!field->text().trimmed().isEmpty()); };
    update();
    connect(field, &QLineEdit::textChanged, dialog, update);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, field, projectId]() {
        const QString text = field->text();
        if (text.trimmed().isEmpty())
            return;
        dialog->accept();
        if (!m_session->projects())
            return;
        const std::weak_ptr<ProjectListModel> weak = m_session->projects();
        if (projectId) {
            const QString id = *projectId;
            runListAction([weak, id, text]() -> vrax::Task<void> {
                const auto projects = weak.lock();
                return projects ? projects->rename(id, text) : sidebarNothing();
            });
        } else {
            runListAction([weak, text]() -> vrax::Task<void> {
                const auto projects = weak.lock();
                return projects ? projects->create(text) : sidebarNothing();
            });
        }
    });
    dialog->open();
}

// --- Commands on conversations --------------------------------------------------------------------------

QList<ConversationSummary> SidebarView::summariesOf(const QList<QString> &ids) const
{
    QList<ConversationSummary> summaries;
    for (const QString &id : ids) {
        if (auto summary = m_session->list()->summary(id))
            summaries.append(*summary);
    }
    return summaries;
}

void SidebarView::deleteCommand()
{
    if (m_state.extraSelection.isEmpty()) {
        const auto &selection = m_session->selection();
        if (!selection)
            return;
        if (selection->kind() == ConversationSelection::Kind::draft) {
            m_session->discardDraft(m_environment.undoStack);
            return;
        }
        if (!selection->isSession() || !m_model->canWriteConversations())
            return;
        if (const auto summary = m_session->list()->summary(*selection->sessionId()))
            confirmDeleteOne(*summary);
        return;
    }
    if (m_model->canWriteConversations())
        confirmDeleteMany(selectedConversationIds());
}

void SidebarView::markRead(const QList<QString> &ids)
{
    if (!m_session->readState())
        return;
    for (const ConversationSummary &summary : summariesOf(ids))
        m_session->readState()->markSeen(summary);
}

void SidebarView::markUnread(const ConversationSummary &summary)
{
    if (!m_session->readState())
        return;
    m_session->readState()->markUnread(summary);
    const auto &selection = m_session->selection();
    if (selection && selection->isSession(summary.id)) {
        m_session->setKeptUnreadId(summary.id);
        m_lastMarked = std::make_pair(summary.id, summary.updatedAt.value_or(QDateTime()));
    }
}

void SidebarView::beginRename(const ConversationSummary &request)
{
    const auto &list = m_session->list();
    if (!m_model->sections().containsConversation(request.id)) {
        if (list->isSearching())
            list->setSearchText(QString());
        if (list->agentFilter() && request.agentId != list->agentFilter())
            list->setAgentFilter(std::nullopt);
        if (!m_model->passesFilter(request))
            setFilter(SidebarFilter::all);
        m_model->rebuild();
    }
    const SidebarSections unfiltered = m_model->unfilteredSections();
    const auto summary = list->summary(request.id);
    if (!unfiltered.containsConversation(request.id) || !summary || summary->isPlaceholder) {
        m_session->setRenameRequest(std::nullopt);
        return;
    }
    m_state.renameText = summary->editableTitle().value_or(QString());
    revealConversation(request.id);
    QPointer<SidebarView> self(this);
    const QString id = request.id;
    QTimer::singleShot(0, this, [self, id]() {
        if (!self)
            return;
        const auto &rename = self->m_session->renameRequest();
        if (!rename || rename->id != id)
            return;
        if (self->m_model->isRebuildPending())
            self->m_model->rebuild();
        const QModelIndex index = self->m_model->indexForConversation(id);
        if (!index.isValid())
            return;
        self->m_tree->scrollTo(index, QAbstractItemView::EnsureVisible);
        if (!self->m_tree->isEditing())
            self->m_tree->edit(index);
    });
}

void SidebarView::commitRename()
{
    const auto rename = m_session->renameRequest();
    if (!rename)
        return;
    const QString text = m_state.renameText.trimmed();
    m_lastRenameId.reset();
    m_session->setRenameRequest(std::nullopt);
    const auto summary = m_session->list()->summary(rename->id);
    const ConversationSummary current = summary ? *summary : *rename;
    if (text.isEmpty() || text == current.editableTitle().value_or(QString()))
        return;
    renameConversation(current, text, current.title);
}

void SidebarView::cancelRename()
{
    m_lastRenameId.reset();
    m_session->setRenameRequest(std::nullopt);
}

void SidebarView::renameConversation(const ConversationSummary &summary, const QString &title,
                                     const std::optional<QString> &previousTitle)
{
    const std::weak_ptr<ConversationListModel> weak = m_session->list();
    const QPointer<SidebarView> self(this);
    const QString id = summary.id;
    runListAction([weak, self, id, title, previousTitle]() -> vrax::Task<void> {
        return renameWithUndo(weak, self, id, title, previousTitle);
    });
}

vrax::Task<void> SidebarView::renameWithUndo(std::weak_ptr<ConversationListModel> weak, QPointer<SidebarView> self,
                                             QString id, QString title, std::optional<QString> previousTitle)
{
    auto list = weak.lock();
    if (!list)
        co_return;
    co_await list->rename(id, title);
    if (!self)
        co_return;
    const std::optional<QString> previous =
        previousTitle && !previousTitle->trimmed().isEmpty() ? previousTitle : std::nullopt;
    self->registerUndo(sidebarActionsText("Rename", "Undo action name"), [weak, id, previous]() -> vrax::Task<void> {
        const auto list = weak.lock();
        return list ? list->setTitle(id, previous) : sidebarNothing();
    });
}

void SidebarView::togglePin(const ConversationSummary &summary)
{
    const std::weak_ptr<ConversationListModel> weak = m_session->list();
    const QPointer<SidebarView> self(this);
    const QString id = summary.id;
    const bool wasPinned = summary.isPinned;
    runListAction([weak, self, id, wasPinned]() -> vrax::Task<void> { return pinWithUndo(weak, self, id, wasPinned); });
}

vrax::Task<void> SidebarView::pinWithUndo(std::weak_ptr<ConversationListModel> weak, QPointer<SidebarView> self,
                                          QString id, bool wasPinned)
{
    auto list = weak.lock();
    if (!list)
        co_return;
    co_await list->setPinned(id, !wasPinned);
    if (!self)
        co_return;
    const QString name =
        wasPinned ? sidebarActionsText("Unpin", "Context menu") : sidebarActionsText("Pin", "Context menu");
    self->registerUndo(name, [weak, id, wasPinned]() -> vrax::Task<void> {
        const auto list = weak.lock();
        return list ? list->setPinned(id, wasPinned) : sidebarNothing();
    });
}

void SidebarView::archiveRequested(const ConversationSummary &summary)
{
    QList<ConversationSummary> candidates;
    if (m_state.extraSelection.isEmpty())
        candidates = {summary};
    else
        candidates = summariesOf(selectedConversationIds());
    const bool allArchived =
        std::all_of(candidates.cbegin(), candidates.cend(), [](const ConversationSummary &s) { return s.isArchived; });
    archive(candidates, !allArchived);
}

void SidebarView::archive(const QList<ConversationSummary> &summaries, bool archived)
{
    QList<QString> ids;
    for (const ConversationSummary &summary : summaries) {
        if (summary.isArchived != archived)
            ids.append(summary.id);
    }
    if (ids.isEmpty())
        return;
    std::optional<QString> next;
    const auto &selection = m_session->selection();
    if (archived && selection && selection->isSession() && ids.contains(*selection->sessionId()))
        next = SidebarSections::nextSelection(QSet<QString>(ids.cbegin(), ids.cend()),
                                              m_model->visibleConversationOrder());
    for (const QString &id : ids)
        m_state.extraSelection.remove(id);
    m_model->scheduleRebuild();
    setArchived(ids, archived, next);
}

void SidebarView::setArchived(QList<QString> ids, bool archived, std::optional<QString> selectAfter)
{
    const std::weak_ptr<ConversationListModel> weak = m_session->list();
    const std::weak_ptr<WorkspaceSession> session = m_session;
    const QPointer<SidebarView> self(this);
    runListAction([weak, session, self, ids, archived, selectAfter]() -> vrax::Task<void> {
        return archiveWithUndo(weak, session, self, ids, archived, selectAfter);
    });
}

vrax::Task<void> SidebarView::archiveWithUndo(std::weak_ptr<ConversationListModel> weak,
                                              std::weak_ptr<WorkspaceSession> session, QPointer<SidebarView> self,
                                              QList<QString> ids, bool archived, std::optional<QString> selectAfter)
{
    auto list = weak.lock();
    if (!list)
        co_return;
    co_await list->setArchived(ids, archived);
    if (self) {
        const QString name =
            archived ? sidebarActionsText("Archive", "Context menu: archive a project or a conversation (a verb)")
                     : sidebarActionsText("Unarchive", "Context menu: take a conversation out of the archive");
        self->registerUndo(name, [weak, ids, archived]() -> vrax::Task<void> {
            const auto list = weak.lock();
            return list ? list->setArchived(ids, !archived) : sidebarNothing();
        });
    }
    const auto shown = session.lock();
    if (shown && selectAfter) {
        const auto &selection = shown->selection();
        if (selection && selection->isSession() && ids.contains(*selection->sessionId()))
            shown->setSelection(ConversationSelection::session(*selectAfter));
    }
}

void SidebarView::moveConversations(const QList<ConversationSummary> &summaries,
                                    const std::optional<QString> &projectId)
{
    QList<QString> ids;
    QList<std::pair<QString, std::optional<QString>>> record;
    for (const ConversationSummary &summary : summaries) {
        if (summary.projectId == projectId)
            continue;
        ids.append(summary.id);
        record.append({summary.id, summary.projectId});
    }
    if (ids.isEmpty())
        return;
    for (const QString &id : ids)
        m_state.extraSelection.remove(id);
    m_model->scheduleRebuild();
    const std::weak_ptr<ConversationListModel> weak = m_session->list();
    const QPointer<SidebarView> self(this);
    runListAction([weak, self, ids, projectId, record]() -> vrax::Task<void> {
        return moveWithUndo(weak, self, ids, projectId, record);
    });
}

vrax::Task<void> SidebarView::moveWithUndo(std::weak_ptr<ConversationListModel> weak, QPointer<SidebarView> self,
                                           QList<QString> ids, std::optional<QString> projectId,
                                           QList<std::pair<QString, std::optional<QString>>> record)
{
    auto list = weak.lock();
    if (!list)
        co_return;
    co_await list->move(ids, projectId);
    if (!self)
        co_return;
    self->registerUndo(sidebarActionsText("Move to Project", "Undo action name"),
                       [weak, record]() -> vrax::Task<void> { return moveBack(weak, record); });
    if (projectId)
        self->m_folds.setGroupExpanded(*projectId, true);
    const auto &selection = self->m_session->selection();
    if (selection && selection->isSession() && ids.contains(*selection->sessionId())) {
        self->m_model->rebuild();
        self->revealConversation(*selection->sessionId());
    }
}

vrax::Task<void> SidebarView::moveBack(std::weak_ptr<ConversationListModel> weak,
                                       QList<std::pair<QString, std::optional<QString>>> record)
{
    for (const auto &entry : record) {
        auto list = weak.lock();
        if (!list)
            co_return;
        const QList<QString> one{entry.first};
        const std::optional<QString> previous = entry.second;
        co_await list->move(one, previous);
    }
}

void SidebarView::startConversationInProject(const QString &projectId)
{
    m_folds.setSectionFolded(QStringLiteral("projects"), false);
    m_folds.setGroupExpanded(projectId, true);
    m_session->startNewConversationInProject(projectId);
}

// --- Drag and drop ---------------------------------------------------------------------------------------

QString SidebarView::dragMimeType()
{
    return QStringLiteral("mac.velko.ai.conversations");
}

QByteArray SidebarView::dragPayload(const QString &conversationId) const
{
    const QList<QString> selected = selectedConversationIds();
    const QList<QString> ids =
        selected.size() >= 2 && selected.contains(conversationId) ? selected : QList<QString>{conversationId};
    vrax::JSONValue::Array array;
    for (const QString &id : ids)
        array.append(vrax::JSONValue(id));
    vrax::JSONObject object;
    object.insert(QStringLiteral("workspaceId"), vrax::JSONValue(m_session->identity().workspace.id));
    object.insert(QStringLiteral("ids"), vrax::JSONValue(array));
    return vrax::writeJSON(vrax::JSONValue(object));
}

bool SidebarView::dropConversations(const QByteArray &payload, const QString &projectId)
{
    if (!m_model->canSendMessages())
        return false;
    QList<QString> ids;
    try {
        const vrax::JSONValue value = vrax::parseJSON(payload);
        // One item, or a list of items as several drags deliver them. An
        // item that does not read as a workspace and a list of identifiers
        // refuses the whole drop: nothing of a payload not made by a sidebar
        // is moved.
        QList<vrax::JSONValue> items;
        if (const auto many = value.arrayValue())
            items = *many;
        else
            items.append(value);
        for (const vrax::JSONValue &item : items) {
            const auto workspace = item[QStringLiteral("workspaceId")];
            const auto workspaceId = workspace ? workspace->stringValue() : std::nullopt;
            const auto list = item[QStringLiteral("ids")];
            const auto array = list ? list->arrayValue() : std::nullopt;
            if (!workspaceId || !array)
                return false;
            QList<QString> itemIds;
            for (const vrax::JSONValue &id : *array) {
                const auto text = id.stringValue();
                if (!text)
                    return false;
                itemIds.append(*text);
            }
            // Conversations of another workspace are not this list's to move.
            if (*workspaceId == m_session->identity().workspace.id)
                ids += itemIds;
        }
    } catch (...) {
        return false;
    }
    QList<ConversationSummary> kept;
    for (const ConversationSummary &summary : summariesOf(ids)) {
        if (!summary.isPlaceholder)
            kept.append(summary);
    }
    if (kept.isEmpty())
        return false;
    moveConversations(kept, projectId);
    return true;
}

// --- Context menus -------------------------------------------------------------------------------------------

QMenu *SidebarView::makeContextMenu(const QModelIndex &index, QWidget *parent)
{
    const SidebarNode *node = m_model->node(index);
    if (!node)
        return nullptr;
    auto *menu = new QMenu(parent);
    switch (node->kind) {
    case SidebarRowKind::topItem: {
        const ConversationSelection selection = *node->selection;
        menu->addAction(sidebarMenuIcon(QStringLiteral("macwindow.badge.plus"), menu),
                        sidebarActionsText("Open in New Window", "Context menu"), this,
                        [this, selection]() { openInNewWindow(selection); });
        break;
    }
    case SidebarRowKind::conversation: {
        const ConversationSummary &summary = *node->conversation;
        const auto &selection = m_session->selection();
        const bool several = m_state.extraSelection.contains(summary.id)
                             || (!m_state.extraSelection.isEmpty() && selection && selection->isSession(summary.id));
        if (several) {
            // The label, the direction and the action all read this one list.
            fillSeveralMenu(menu, summariesOf(selectedConversationIds()));
        } else {
            fillConversationMenu(menu, summary);
        }
        break;
    }
    case SidebarRowKind::draft: {
        if (m_session->draftProjectId()) {
            menu->addAction(sidebarActionsText("Remove from Project", "Context menu"), this,
                            [this]() { m_session->removeDraftFromProject(); });
            menu->addSeparator();
        }
        menu->addAction(sidebarMenuIcon(QStringLiteral("trash"), menu),
                        sidebarActionsText("Discard Draft", "Context menu"), this,
                        [this]() { m_session->discardDraft(m_environment.undoStack); });
        break;
    }
    case SidebarRowKind::keptDraft: {
        const QUuid id = *node->preservedId;
        bool discardable = true;
        for (const auto &kept : m_session->preservedDrafts()) {
            if (kept.id != id || !kept.model)
                continue;
            for (const OutgoingMessage &message : kept.model->outbox())
                discardable = discardable && message.state.is<OutgoingMessage::State::Failed>();
        }
        if (discardable)
            menu->addAction(sidebarMenuIcon(QStringLiteral("trash"), menu),
                            sidebarActionsText("Discard Draft…", "Context menu: asks before discarding a kept draft"),
                            this, [this, id]() { confirmDiscardKeptDraft(id); });
        break;
    }
    case SidebarRowKind::projectGroup:
        if (node->project && m_model->canSendMessages())
            fillProjectMenu(menu, *node->project);
        break;
    default:
        break;
    }
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void SidebarView::fillConversationMenu(QMenu *menu, const ConversationSummary &summary)
{
    const bool canSend = m_model->canSendMessages() && !summary.isPlaceholder;
    const bool canDelete = m_model->canWriteConversations() && !summary.isPlaceholder;
    const QString id = summary.id;
    menu->addAction(sidebarMenuIcon(QStringLiteral("macwindow.badge.plus"), menu),
                    sidebarActionsText("Open in New Window", "Context menu"), this,
                    [this, id]() { openInNewWindow(ConversationSelection::session(id)); });
    menu->addSeparator();
    if (m_session->showsUnread(summary))
        menu->addAction(sidebarMenuIcon(QStringLiteral("envelope.open"), menu),
                        sidebarActionsText("Mark as Read", "Context menu"), this, [this, id]() { markRead({id}); });
    else
        menu->addAction(sidebarMenuIcon(QStringLiteral("envelope.badge"), menu),
                        sidebarActionsText("Mark as Unread", "Context menu"), this,
                        [this, summary]() { markUnread(summary); });
    if (canSend) {
        menu->addAction(sidebarMenuIcon(QStringLiteral("pencil"), menu), sidebarActionsText("Rename…", "Context menu"),
                        this, [this, summary]() { m_session->setRenameRequest(summary); });
        if (!summary.isArchived)
            menu->addAction(
                sidebarMenuIcon(summary.isPinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"), menu),
                summary.isPinned ? sidebarActionsText("Unpin", "Context menu")
                                 : sidebarActionsText("Pin", "Context menu"),
                this, [this, summary]() { togglePin(summary); });
        if (summary.isArchived)
            menu->addAction(sidebarMenuIcon(QStringLiteral("tray.and.arrow.up"), menu),
                            sidebarActionsText("Unarchive", "Context menu: take a conversation out of the archive"),
                            this, [this, summary]() { archive({summary}, false); });
        else
            menu->addAction(sidebarMenuIcon(QStringLiteral("archivebox"), menu),
                            sidebarActionsText("Archive", "Context menu: archive a project or a conversation (a verb)"),
                            this, [this, summary]() { archive({summary}, true); });
        fillMoveMenu(menu, {summary});
    }
    if (canDelete) {
        if (canSend)
            menu->addSeparator();
        menu->addAction(sidebarMenuIcon(QStringLiteral("trash"), menu), sidebarActionsText("Delete…", "Context menu"),
                        this, [this, summary]() { m_session->setDeleteRequest(summary); });
    }
}

void SidebarView::fillSeveralMenu(QMenu *menu, const QList<ConversationSummary> &summaries)
{
    const int n = int(summaries.size());
    const char *comment = "Context menu for several conversations; pluralized";
    menu->addAction(sidebarMenuIcon(QStringLiteral("envelope.open"), menu),
                    sidebarActionsText("Mark %n as Read", comment, n), this, [this, summaries]() {
                        QList<QString> ids;
                        for (const ConversationSummary &s : summaries)
                            ids.append(s.id);
                        markRead(ids);
                    });
    if (m_model->canSendMessages()) {
        const bool anyLive = std::any_of(summaries.cbegin(), summaries.cend(),
                                         [](const ConversationSummary &s) { return !s.isArchived; });
        if (anyLive)
            menu->addAction(sidebarMenuIcon(QStringLiteral("archivebox"), menu),
                            sidebarActionsText("Archive %n Conversations", comment, n), this,
                            [this, summaries]() { archive(summaries, true); });
        else
            menu->addAction(sidebarMenuIcon(QStringLiteral("tray.and.arrow.up"), menu),
                            sidebarActionsText("Unarchive %n Conversations", comment, n), this,
                            [this, summaries]() { archive(summaries, false); });
        fillMoveMenu(menu, summaries);
    }
    if (m_model->canWriteConversations()) {
        menu->addSeparator();
        QList<QString> ids;
        for (const ConversationSummary &s : summaries)
            ids.append(s.id);
        menu->addAction(sidebarMenuIcon(QStringLiteral("trash"), menu),
                        sidebarActionsText("Delete %n Conversations…", comment, n), this,
                        [this, ids]() { confirmDeleteMany(ids); });
    }
}

void SidebarView::fillMoveMenu(QMenu *menu, const QList<ConversationSummary> &summaries)
{
    const auto &projects = m_session->projects();
    if (!projects || projects->isUnavailable())
        return;
    const QList<ProjectItem> live = projects->live().carriedValue().value_or(QList<ProjectItem>());
    const bool anyInProject = std::any_of(summaries.cbegin(), summaries.cend(),
                                          [](const ConversationSummary &s) { return s.projectId.has_value(); });
    if (live.isEmpty() && !anyInProject)
        return;
    QMenu *move = menu->addMenu(sidebarMenuIcon(QStringLiteral("folder"), menu),
                                sidebarActionsText("Move to Project", "Context menu submenu"));
    for (const ProjectItem &project : live) {
        QAction *toggle = move->addAction(menuText(project.name));
        toggle->setCheckable(true);
        toggle->setChecked(std::all_of(summaries.cbegin(), summaries.cend(),
                                       [&](const ConversationSummary &s) { return s.projectId == project.id; }));
        const QString id = project.id;
        connect(toggle, &QAction::triggered, this, [this, summaries, id]() { moveConversations(summaries, id); });
    }
    if (anyInProject) {
        move->addSeparator();
        move->addAction(sidebarActionsText("Remove from Project", "Context menu"), this,
                        [this, summaries]() { moveConversations(summaries, std::nullopt); });
    }
}

void SidebarView::fillProjectMenu(QMenu *menu, const ProjectItem &project)
{
    const bool archived = project.archivedAt.has_value();
    const QString id = project.id;
    if (!archived) {
        menu->addAction(sidebarMenuIcon(QStringLiteral("square.and.pencil"), menu),
                        sidebarActionsText("New Conversation in Project", "Context menu of a project"), this,
                        [this, id]() { startConversationInProject(id); });
        menu->addSeparator();
    }
    const QString name = project.name;
    menu->addAction(sidebarMenuIcon(QStringLiteral("pencil"), menu), sidebarActionsText("Rename…", "Context menu"),
                    this, [this, id, name]() { requestProjectName(id, name); });
    const std::weak_ptr<ProjectListModel> weak = m_session->projects();
    const auto setArchived = [this, weak, id](bool value) {
        runListAction([weak, id, value]() -> vrax::Task<void> {
            const auto projects = weak.lock();
            return projects ? projects->setArchived(id, value) : sidebarNothing();
        });
    };
    if (archived)
        menu->addAction(sidebarMenuIcon(QStringLiteral("arrow.uturn.backward"), menu),
                        sidebarActionsText("Restore", "Context menu: take a project out of the archive"), this,
                        [setArchived]() { setArchived(false); });
    else
        menu->addAction(sidebarMenuIcon(QStringLiteral("archivebox"), menu),
                        sidebarActionsText("Archive", "Context menu: archive a project or a conversation (a verb)"),
                        this, [setArchived]() { setArchived(true); });
    menu->addSeparator();
    menu->addAction(sidebarMenuIcon(QStringLiteral("trash"), menu),
                    sidebarActionsText("Delete Project…", "Context menu"), this,
                    [this, project]() { confirmDeleteProject(project); });
}

} // namespace velko
