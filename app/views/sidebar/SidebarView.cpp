#include "app/views/sidebar/SidebarView.h"

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationSearch.h"
#include "app/conversations/DayChangeWatcher.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/ReadState.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/platform/Preferences.h"
#include "app/views/components/NativeSearchField.h"
#include "app/views/sidebar/ListErrorBanner.h"
#include "app/views/sidebar/SidebarTreeView.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

const char *const sidebarViewContext = "Sidebar";

QString sidebarViewText(const char *source, const char *comment)
{
    return QCoreApplication::translate(sidebarViewContext, source, comment);
}

} // namespace

SidebarView::SidebarView(std::shared_ptr<WorkspaceSession> session, SidebarEnvironment environment, QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_environment(std::move(environment)),
      m_folds(m_environment.preferences, m_session->identity().workspace.id)
{
    m_state.filter = m_environment.filter;
    m_model = new SidebarItemModel(
        m_session, &m_state, &m_folds, [this](vrax::Task<void> task) { runRead(std::move(task)); }, this);
    m_delegate = new ConversationRowDelegate(m_model, m_environment.rowSize, this);
    m_delegate->onCommitRename = [this]() { commitRename(); };
    buildLayout();

    connect(m_model, &SidebarItemModel::rebuilt, this, &SidebarView::modelRebuilt);
    connect(m_session.get(), &Model::changed, this, &SidebarView::sessionChanged);
    connect(m_session->list().get(), &Model::changed, this, &SidebarView::listChanged);
    if (m_session->projects())
        connect(m_session->projects().get(), &Model::changed, this, &SidebarView::projectsChanged);

    m_day = makeModel<DayChangeWatcher>(m_state.calendar);
    connect(m_day.get(), &Model::changed, this, [this]() {
        m_state.today = QDateTime::currentDateTime();
        m_model->scheduleRebuild();
    });

    m_spinTimer.setInterval(83);
    connect(&m_spinTimer, &QTimer::timeout, this, &SidebarView::spinnerTick);

    m_lastSelection = m_session->selection();
    m_newProjectRequest = m_session->newProjectRequest();
    m_wasComplete = m_session->list()->isComplete();
    // The search text as the view finds it goes to the company search once.
    m_lastSearchText = m_session->list()->searchText();
    m_searchField->setBoundText(m_lastSearchText);
    if (m_session->search())
        m_session->search()->search(m_lastSearchText);
    projectsChanged();
    modelRebuilt(true);
    takeRequests();
}

SidebarView::~SidebarView()
{
    m_spinTimer.stop();
    // Nothing the session or the closing rename field says reaches a view going away.
    disconnect(m_session.get(), nullptr, this, nullptr);
    disconnect(m_session->list().get(), nullptr, this, nullptr);
    if (m_session->projects())
        disconnect(m_session->projects().get(), nullptr, this, nullptr);
    m_delegate->onCommitRename = nullptr;
    m_delegate->blockSignals(true);
    m_model->blockSignals(true);
    // Actions that must finish go to the registry when there is one.
    if (m_environment.tasks) {
        for (auto &action : m_actions)
            m_environment.tasks->adopt(std::move(action));
    }
}

QTreeView *SidebarView::list() const
{
    return m_tree;
}

void SidebarView::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_searchField = new NativeSearchField(sidebarViewText("Search Conversations", "Sidebar search prompt"), true, this);
    auto *searchBox = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(12, 0, 12, 8);
    searchLayout->addWidget(m_searchField);
    column->addWidget(searchBox);
    connect(m_searchField, &NativeSearchField::boundTextChanged, this,
            [this](const QString &text) { m_session->list()->setSearchText(text); });

    m_agentBar = new QWidget(this);
    buildAgentBar(m_agentBar);
    column->addWidget(m_agentBar);

    auto *stack = new QWidget(this);
    auto *grid = new QGridLayout(stack);
    grid->setContentsMargins(0, 0, 0, 0);
    m_tree = new SidebarTreeView(this, stack);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(m_delegate);
    grid->addWidget(m_tree, 0, 0);
    m_overlay = new QWidget(stack);
    m_overlay->setLayout(new QVBoxLayout);
    grid->addWidget(m_overlay, 0, 0, Qt::AlignCenter);
    column->addWidget(stack, 1);

    auto *filterBar = new QWidget(this);
    buildFilterBar(filterBar);
    column->addWidget(filterBar);

    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::viewSelectionChanged);
    connect(m_tree, &QTreeView::clicked, this, &SidebarView::rowClicked);
    // The primary action: a double click, or Return (SidebarTreeView); never `activated`,
    // which a single-click desktop sends on one click.
    connect(m_tree, &QTreeView::doubleClicked, this, &SidebarView::rowActivated);
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) { foldChanged(index, true); });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &index) { foldChanged(index, false); });
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::RevertModelCache)
                    cancelRename();
            });
    m_tree->viewport()->installEventFilter(this);

    // F2 renames the selected conversation, as file lists do.
    auto *rename = new QAction(this);
    rename->setShortcut(Qt::Key_F2);
    rename->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(rename, &QAction::triggered, this, [this]() {
        const auto &selection = m_session->selection();
        if (!selection || !selection->isSession() || !m_model->canSendMessages())
            return;
        if (const auto summary = m_session->list()->summary(*selection->sessionId()))
            m_session->setRenameRequest(*summary);
    });
    m_tree->addAction(rename);
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

// --- After a build ------------------------------------------------------------------------

void SidebarView::modelRebuilt(bool wasReset)
{
    const QString keptCurrent = m_tree->keptCurrentKey();
    applyFolds();
    if (wasReset)
        placeBanners();
    else
        placeBanners();
    syncViewSelection();
    m_tree->restoreKeptCurrent(keptCurrent);
    startVisibleLoads();
    updateBars();
    updateOverlay();
    markSelectedRead();

    // The rename field follows the rename request across builds.
    const auto &rename = m_session->renameRequest();
    if (rename) {
        const QModelIndex index = m_model->indexForConversation(rename->id);
        if (index.isValid() && !m_tree->isPersistentEditorOpen(index) && !m_tree->isEditing())
            m_tree->edit(index);
    }

    bool spinning = false;
    m_model->forEachNode(
        [&](const SidebarNode &node) { spinning = spinning || node.kind == SidebarRowKind::spinner || node.isBusy; });
    if (!spinning) {
        for (const auto &model : m_session->heldModels())
            spinning = spinning || (model && model->isWorking());
    }
    if (!spinning && m_session->inbox())
        spinning = !m_session->inbox()->feed().workingSessions().isEmpty();
    if (spinning && !m_spinTimer.isActive())
        m_spinTimer.start();
    else if (!spinning)
        m_spinTimer.stop();
}

void SidebarView::applyFolds()
{
    m_applyingFolds = true;
    const QSet<QString> collapsed = m_folds.collapsedSections();
    const QSet<QString> expanded = m_folds.expandedGroups();
    m_model->forEachNode([&](const SidebarNode &node) {
        if (node.children.empty())
            return;
        const bool open = !node.isFoldable ? true
                          : node.isGroup   ? expanded.contains(node.foldId)
                                           : !collapsed.contains(node.foldId);
        const QModelIndex index = m_model->indexOf(&node);
        if (m_tree->isExpanded(index) != open)
            m_tree->setExpanded(index, open);
    });
    m_applyingFolds = false;
}

void SidebarView::placeBanners()
{
    m_model->forEachNode([&](const SidebarNode &node) {
        if (node.kind != SidebarRowKind::banner || !node.error)
            return;
        const QModelIndex index = m_model->indexOf(&node);
        auto *existing = qobject_cast<ListErrorBanner *>(m_tree->indexWidget(index));
        if (existing && existing->error().id == node.error->id)
            return;
        const QString key = node.key;
        auto *banner = new ListErrorBanner(
            *node.error,
            [this, key]() {
                const QModelIndex at = m_model->indexForKey(key);
                if (const SidebarNode *current = m_model->node(at); current && current->action)
                    current->action();
            },
            m_environment.errors);
        m_tree->setIndexWidget(index, banner);
        emit m_delegate->sizeHintChanged(index);
    });
}

void SidebarView::startVisibleLoads()
{
    m_model->forEachNode([&](const SidebarNode &node) {
        if (node.kind != SidebarRowKind::spinner || !node.action)
            return;
        for (const SidebarNode *p = node.parent; p && p->parent; p = p->parent) {
            if (!m_tree->isExpanded(m_model->indexOf(p)))
                return;
        }
        node.action();
    });
}

void SidebarView::runRead(vrax::Task<void> task)
{
    std::erase_if(m_reads, [](const vrax::TaskHandle<void> &h) { return h.isDone(); });
    m_reads.push_back(vrax::spawn(std::move(task)));
}

void SidebarView::spinnerTick()
{
    m_phase = (m_phase + 1) % 12;
    m_delegate->setPhase(m_phase);
    QModelIndex index = m_tree->indexAt(QPoint(1, 1));
    const int bottom = m_tree->viewport()->height();
    while (index.isValid()) {
        const QRect rect = m_tree->visualRect(index);
        if (rect.top() > bottom)
            break;
        if (const SidebarNode *node = m_model->node(index); node && m_model->isSpinning(*node))
            m_tree->viewport()->update(rect);
        index = m_tree->indexBelow(index);
    }
    if (m_overlay->isVisible())
        m_overlay->update();
}

// --- Folding -----------------------------------------------------------------------------------

void SidebarView::foldChanged(const QModelIndex &index, bool expanded)
{
    if (m_applyingFolds)
        return;
    const SidebarNode *node = m_model->node(index);
    if (!node || !node->isFoldable) {
        if (node && !expanded) {
            m_applyingFolds = true;
            m_tree->expand(index);
            m_applyingFolds = false;
        }
        return;
    }
    if (node->isGroup)
        m_folds.setGroupExpanded(node->foldId, expanded);
    else
        m_folds.setSectionFolded(node->foldId, !expanded);
    m_model->scheduleRebuild();
}

void SidebarView::toggleFold(const QModelIndex &index)
{
    const SidebarNode *node = m_model->node(index);
    if (!node || !node->isFoldable)
        return;
    m_tree->setExpanded(index, !m_tree->isExpanded(index));
}

// --- Selection ------------------------------------------------------------------------------------

void SidebarView::syncViewSelection(bool scrolls)
{
    m_syncingSelection = true;
    QItemSelection selection;
    const auto add = [&selection](const QModelIndex &index) {
        if (index.isValid())
            selection.select(index, index);
    };
    const auto &current = m_session->selection();
    QModelIndex currentIndex;
    if (current) {
        currentIndex = m_model->indexForSelection(*current);
        add(currentIndex);
    }
    for (const QString &id : m_state.extraSelection)
        add(m_model->indexForConversation(id));
    m_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (currentIndex.isValid()) {
        // Putting the current row back after a press on a row that cannot be
        // selected must not scroll: the release would land on another row and
        // the press's click ("Show More", a section header) would be lost.
        const bool autoScrolls = m_tree->hasAutoScroll();
        if (!scrolls)
            m_tree->setAutoScroll(false);
        m_tree->selectionModel()->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
        m_tree->setAutoScroll(autoScrolls);
    }
    m_syncingSelection = false;
}

void SidebarView::viewSelectionChanged()
{
    if (m_syncingSelection)
        return;
    struct Value
    {
        std::optional<ConversationSelection> current;
        std::optional<QUuid> preserved;
    };
    QList<Value> values;
    QSet<QString> seen;
    for (const QModelIndex &index : m_tree->selectionModel()->selectedIndexes()) {
        const SidebarNode *node = m_model->node(index);
        if (!node || !node->isSelectable())
            continue;
        QString key;
        Value value;
        if (node->preservedId) {
            key = QStringLiteral("kept:") + node->preservedId->toString();
            value.preserved = node->preservedId;
        } else if (node->selection) {
            key = node->selection->isSession() ? QStringLiteral("s:") + *node->selection->sessionId()
                                               : QStringLiteral("p:") + QString::number(int(node->selection->kind()));
            value.current = node->selection;
        } else {
            continue;
        }
        if (seen.contains(key))
            continue;
        seen.insert(key);
        values.append(value);
    }

    if (values.size() < 2) {
        if (values.isEmpty()) {
            // Moving onto a row that cannot be selected is not a deselection.
            const SidebarNode *current = m_model->node(m_tree->currentIndex());
            if (current && !current->isSelectable()) {
                syncViewSelection(/*scrolls=*/false);
                return;
            }
        }
        m_state.extraSelection.clear();
        if (values.isEmpty()) {
            m_session->setSelection(std::nullopt);
        } else if (values.first().preserved) {
            m_session->restorePreservedDraft(*values.first().preserved);
        } else {
            m_session->setSelection(values.first().current);
        }
        m_model->scheduleRebuild();
        return;
    }

    QSet<QString> ids;
    for (const Value &value : values) {
        if (value.current && value.current->isSession())
            ids.insert(*value.current->sessionId());
    }
    if (ids.isEmpty()) {
        syncViewSelection();
        return;
    }
    std::optional<QString> first;
    for (const QString &id : m_model->visibleConversationOrder()) {
        if (ids.contains(id)) {
            first = id;
            break;
        }
    }
    if (!first)
        first = *ids.cbegin();
    const auto &selection = m_session->selection();
    if (selection && selection->isSession() && ids.contains(*selection->sessionId())) {
        m_state.extraSelection = ids - QSet<QString>{*selection->sessionId()};
        m_model->scheduleRebuild();
        return;
    }
    m_anchoredByList = first;
    m_state.extraSelection = ids - QSet<QString>{*first};
    m_session->setSelection(ConversationSelection::session(*first));
    m_model->scheduleRebuild();
}

void SidebarView::selectionDidChange(const std::optional<ConversationSelection> &selection)
{
    if (!selection || !selection->isSession()) {
        m_state.extraSelection.clear();
    } else {
        const QString id = *selection->sessionId();
        if (m_anchoredByList == id) {
            m_anchoredByList.reset();
        } else if (m_state.extraSelection.contains(id)) {
            m_state.extraSelection.remove(id);
        } else {
            m_state.extraSelection.clear();
        }
    }
    const auto &rename = m_session->renameRequest();
    if (rename && !(selection && selection->isSession(rename->id)))
        commitRename();
    if (selection && selection->isSession()) {
        const QString id = *selection->sessionId();
        revealConversation(id);
        QPointer<SidebarView> self(this);
        QTimer::singleShot(0, this, [self, id]() {
            if (!self)
                return;
            if (self->m_model->isRebuildPending())
                self->m_model->rebuild();
            const QModelIndex index = self->m_model->indexForConversation(id);
            if (index.isValid())
                self->m_tree->scrollTo(index, QAbstractItemView::EnsureVisible);
        });
    }
    m_model->scheduleRebuild();
}

void SidebarView::revealConversation(const QString &id)
{
    // Built now: the selection may have changed what the sections hold.
    const std::optional<SidebarLocation> location = m_model->sections().location(id);
    if (!location)
        return;
    switch (location->kind) {
    case SidebarLocation::Kind::dateSection:
        m_folds.setSectionFolded(location->id, false);
        break;
    case SidebarLocation::Kind::project: {
        m_folds.setSectionFolded(QStringLiteral("projects"), false);
        if (m_session->projects()) {
            const auto project = m_session->projects()->project(location->id);
            if (project && project->archivedAt)
                m_folds.setGroupExpanded(SidebarFoldState::archivedProjectsGroupId, true);
        }
        m_folds.setGroupExpanded(location->id, true);
        break;
    }
    case SidebarLocation::Kind::pinned:
        m_folds.setSectionFolded(QStringLiteral("pinned"), false);
        break;
    case SidebarLocation::Kind::archive:
        m_folds.setGroupExpanded(SidebarFoldState::archiveGroupId, true);
        break;
    }
}

void SidebarView::markSelectedRead()
{
    const auto &selection = m_session->selection();
    if (!selection || !selection->isSession() || !m_session->readState())
        return;
    const auto summary = m_session->list()->summary(*selection->sessionId());
    if (!summary)
        return;
    const std::pair<QString, QDateTime> mark{summary->id, summary->updatedAt.value_or(QDateTime())};
    if (m_lastMarked == mark)
        return;
    m_lastMarked = mark;
    // A conversation the person marked unread while it is shown stays unread.
    if (m_session->keptUnreadId() == summary->id)
        return;
    m_session->readState()->markSeen(*summary);
}

void SidebarView::openInNewWindow(const ConversationSelection &selection)
{
    if (m_environment.openInNewWindow)
        m_environment.openInNewWindow(selection);
}

void SidebarView::openHeadAgentConversation()
{
    m_session->openHeadAgentConversation();
}

// --- Reactions to the session and its lists ----------------------------------------------------------

void SidebarView::sessionChanged()
{
    const auto &selection = m_session->selection();
    if (selection != m_lastSelection) {
        m_lastSelection = selection;
        selectionDidChange(selection);
    }
    takeRequests();
}

void SidebarView::listChanged()
{
    const auto &list = m_session->list();
    if (list->searchText() != m_lastSearchText) {
        m_lastSearchText = list->searchText();
        m_state.extraSelection.clear();
        m_searchField->setBoundText(m_lastSearchText);
        if (m_session->search())
            m_session->search()->search(m_lastSearchText);
    }
    if (list->isComplete() && !m_wasComplete) {
        const QSet<QString> known = m_session->projects() ? m_session->projects()->knownProjectIds() : QSet<QString>();
        m_folds.removeCollapsedSections(SidebarSections::staleCollapsedSections(
            m_folds.collapsedSections(), *list, known, m_state.today, m_state.calendar));
    }
    m_wasComplete = list->isComplete();
    if (!m_showsAgentFilter && list->agentIds().size() > 1) {
        m_showsAgentFilter = true;
        updateBars();
    }
}

void SidebarView::projectsChanged()
{
    const auto &projects = m_session->projects();
    if (!projects || !projects->isSettled())
        return;
    const QSet<QString> known = projects->knownProjectIds();
    if (m_lastKnownProjects == known)
        return;
    m_lastKnownProjects = known;
    m_folds.pruneExpandedProjects(*projects);
}

void SidebarView::takeRequests()
{
    if (m_session->searchFocusRequest()) {
        m_session->setSearchFocusRequest(false);
        ++m_searchFocusRequest;
        m_searchField->updateFocus(true, m_searchFocusRequest);
    }
    if (const auto pin = m_session->pinRequest()) {
        m_session->setPinRequest(std::nullopt);
        togglePin(*pin);
    }
    if (const auto archive = m_session->archiveRequest()) {
        m_session->setArchiveRequest(std::nullopt);
        archiveRequested(*archive);
    }
    if (const auto remove = m_session->deleteRequest()) {
        m_session->setDeleteRequest(std::nullopt);
        const auto &selection = m_session->selection();
        if (!m_state.extraSelection.isEmpty() && selection && selection->isSession(remove->id))
            confirmDeleteMany(selectedConversationIds());
        else
            confirmDeleteOne(*remove);
    }
    const auto &rename = m_session->renameRequest();
    const std::optional<QString> renameId = rename ? std::optional<QString>(rename->id) : std::nullopt;
    if (renameId != m_lastRenameId) {
        m_lastRenameId = renameId;
        if (rename)
            beginRename(*rename);
    }
    if (m_session->newProjectRequest() != m_newProjectRequest) {
        m_newProjectRequest = m_session->newProjectRequest();
        if (m_model->canSendMessages() && m_session->projects() && !m_session->projects()->isUnavailable())
            requestProjectName(std::nullopt, QString());
    }
}

// --- Clicks -------------------------------------------------------------------------------------------

void SidebarView::rowClicked(const QModelIndex &index)
{
    const SidebarNode *node = m_model->node(index);
    if (!node)
        return;
    switch (node->kind) {
    case SidebarRowKind::header:
    case SidebarRowKind::projectGroup:
        toggleFold(index);
        break;
    case SidebarRowKind::chiefOfStaff:
        openHeadAgentConversation();
        break;
    case SidebarRowKind::action:
        if (node->key == QLatin1String("action:showAll"))
            setFilter(SidebarFilter::all);
        else if (node->project)
            startConversationInProject(node->project->id);
        else if (node->action)
            node->action();
        break;
    default:
        break;
    }
}

void SidebarView::rowActivated(const QModelIndex &index)
{
    const SidebarNode *node = m_model->node(index);
    if (!node)
        return;
    if (!node->isSelectable()) {
        // Return on a row that only acts (the mouse acts on the click).
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            rowClicked(index);
        return;
    }
    const auto selected = m_tree->selectionModel()->selectedIndexes();
    if (selected.size() != 1)
        return;
    if (node->preservedId || !node->selection || node->selection->kind() == ConversationSelection::Kind::draft)
        return;
    openInNewWindow(*node->selection);
}

} // namespace velko
