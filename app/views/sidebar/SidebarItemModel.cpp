#include "app/views/sidebar/SidebarItemModel.h"

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationSearch.h"
#include "app/conversations/KeyedText.h"
#include "app/conversations/MarkdownPreviewLine.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/ReadState.h"
#include "app/conversations/SidebarFoldState.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/platform/Preferences.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace velko {

namespace {

const char *const sidebarRowsContext = "Sidebar";

QString sidebarRowsText(const char *source, const char *comment)
{
    return QCoreApplication::translate(sidebarRowsContext, source, comment);
}

} // namespace

// The rows of one build, before they replace the model's.
struct SidebarItemModel::Tree
{
    SidebarNodeStore nodes;
    SidebarNode *root = nullptr;

    Tree()
    {
        root = nodes.add();
        root->key = QStringLiteral("root");
    }

    SidebarNode *add(SidebarNode *parent, SidebarRowKind kind, QString key)
    {
        SidebarNode *node = nodes.add();
        node->kind = kind;
        node->key = std::move(key);
        node->parent = parent;
        node->row = int(parent->children.size());
        parent->children.push_back(node);
        return node;
    }
};

SidebarItemModel::SidebarItemModel(std::shared_ptr<WorkspaceSession> session, SidebarViewState *state,
                                   SidebarFoldState *folds, std::function<void(vrax::Task<void>)> run, QObject *parent)
    : QAbstractItemModel(parent), m_session(std::move(session)), m_state(state), m_folds(folds), m_run(std::move(run))
{
    Tree empty;
    m_nodes = std::move(empty.nodes);
    m_root = &m_nodes[0];
    observeModels();
    rebuild();
}

SidebarItemModel::~SidebarItemModel()
{
    for (const auto &connection : m_openModelConnections)
        disconnect(connection);
}

void SidebarItemModel::observeModels()
{
    const auto schedule = [this]() { scheduleRebuild(); };
    connect(m_session.get(), &Model::changed, this, schedule);
    connect(m_session.get(), &WorkspaceSession::modelsChanged, this, [this]() {
        observeOpenModels();
        scheduleRebuild();
    });
    connect(m_session->list().get(), &Model::changed, this, schedule);
    if (m_session->projects())
        connect(m_session->projects().get(), &Model::changed, this, schedule);
    if (m_session->search())
        connect(m_session->search().get(), &Model::changed, this, schedule);
    if (m_session->readState())
        connect(m_session->readState().get(), &Model::changed, this, schedule);
    if (m_session->inbox()) {
        connect(m_session->inbox().get(), &Model::changed, this, schedule);
        connect(&m_session->inbox()->feed(), &Model::changed, this, schedule);
    }
    if (Preferences *preferences = m_folds->preferences()) {
        connect(preferences, &Preferences::valueChanged, this, [this](const QString &key) {
            if (key.startsWith(QLatin1String("sidebar.")))
                scheduleRebuild();
        });
    }
    observeOpenModels();
}

// The open models' own signals fire on every streamed piece: only a change
// of the marks a row shows (working, waiting) or of the draft rebuilds.
void SidebarItemModel::observeOpenModels()
{
    for (const auto &connection : m_openModelConnections)
        disconnect(connection);
    m_openModelConnections.clear();
    QList<std::shared_ptr<ConversationModel>> held = m_session->heldModels();
    for (const auto &model : held) {
        if (!model)
            continue;
        const std::weak_ptr<ConversationModel> weak = model;
        const auto check = [this, weak]() {
            const auto model = weak.lock();
            if (!model)
                return;
            const auto marks = std::make_pair(model->isWorking(), model->isWaitingForPerson());
            const QString key = model->sessionId().value_or(QStringLiteral("\x01draft"));
            const auto it = m_openModelMarks.constFind(key);
            if (it == m_openModelMarks.constEnd() || it.value() != marks || !model->sessionId())
                scheduleRebuild();
        };
        m_openModelConnections.push_back(connect(model.get(), &Model::changed, this, check));
        m_openModelConnections.push_back(connect(model.get(), &ConversationModel::liveChanged, this, check));
        m_openModelConnections.push_back(connect(model.get(), &ConversationModel::outboxChanged, this, check));
    }
}

void SidebarItemModel::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this]() {
        if (m_rebuildPending)
            rebuild();
    });
}

// --- Derived values ----------------------------------------------------------------------

bool SidebarItemModel::canSendMessages() const
{
    const Identity &identity = m_session->identity();
    return identity.role.isDeveloperOrHigher() && identity.allows(QStringLiteral("sessions:write"))
           && identity.allows(QStringLiteral("runs:create"));
}

bool SidebarItemModel::canWriteConversations() const
{
    const Identity &identity = m_session->identity();
    const auto kind = identity.role.kind();
    return (kind == WorkspaceRole::Kind::admin || kind == WorkspaceRole::Kind::owner)
           && identity.allows(QStringLiteral("sessions:write"));
}

bool SidebarItemModel::passesFilter(const ConversationSummary &summary) const
{
    const auto &selection = m_session->selection();
    if (selection && selection->isSession(summary.id))
        return true;
    switch (m_state->filter) {
    case SidebarFilter::all:
        return true;
    case SidebarFilter::unread:
        return m_session->showsUnread(summary);
    case SidebarFilter::working:
        if (const auto model = m_session->openModel(summary.id))
            return model->isWorking() || model->isWaitingForPerson();
        return m_session->inbox() && m_session->inbox()->feed().workingSessions().contains(summary.id);
    case SidebarFilter::active:
        return summary.status.is(ConversationStatusKind::active);
    }
    return true;
}

bool SidebarItemModel::draftIsInKnownProject() const
{
    const auto &projectId = m_session->draftProjectId();
    return projectId && m_session->projects() && m_session->projects()->knownProjectIds().contains(*projectId);
}

bool SidebarItemModel::showsProjectsSection() const
{
    const auto &projects = m_session->projects();
    if (!projects || projects->isUnavailable() || m_session->list()->isSearching())
        return false;
    const auto live = projects->live().carriedValue();
    return (live && !live->isEmpty()) || projects->archivedCount() >= 1 || projects->live().isFailed();
}

SidebarSections SidebarItemModel::buildSections() const
{
    const auto &projects = m_session->projects();
    SidebarSections::ProjectSessions sessions;
    QSet<QString> known;
    if (projects) {
        known = projects->knownProjectIds();
        for (auto it = projects->chats().cbegin(); it != projects->chats().cend(); ++it) {
            if (auto carried = it.value().carriedValue())
                sessions.insert(it.key(), *carried);
        }
    }
    const bool reservesToday = m_session->hasDraft() && !draftIsInKnownProject();
    return SidebarSections::build(*m_session->list(), known, sessions, reservesToday, m_state->today, m_state->calendar,
                                  [this](const ConversationSummary &summary) { return passesFilter(summary); });
}

SidebarSections SidebarItemModel::unfilteredSections() const
{
    const auto &projects = m_session->projects();
    SidebarSections::ProjectSessions sessions;
    QSet<QString> known;
    if (projects) {
        known = projects->knownProjectIds();
        for (auto it = projects->chats().cbegin(); it != projects->chats().cend(); ++it) {
            if (auto carried = it.value().carriedValue())
                sessions.insert(it.key(), *carried);
        }
    }
    return SidebarSections::build(*m_session->list(), known, sessions, false, m_state->today, m_state->calendar);
}

QList<QString> SidebarItemModel::visibleConversationOrder() const
{
    const QSet<QString> collapsed = m_folds->collapsedSections();
    const QSet<QString> expanded = m_folds->expandedGroups();
    const bool showsProjects = showsProjectsSection() && !collapsed.contains(QStringLiteral("projects"));
    QList<ProjectItem> projects;
    if (showsProjects && m_session->projects()) {
        projects = m_session->projects()->live().carriedValue().value_or(QList<ProjectItem>());
        if (expanded.contains(SidebarFoldState::archivedProjectsGroupId))
            projects += m_session->projects()->archived().carriedValue().value_or(QList<ProjectItem>());
    }
    return m_sections.visibleConversationIds(projects, collapsed, showsProjects, expanded);
}

QList<QString> SidebarItemModel::selectedConversationIds() const
{
    QList<QString> ids;
    const auto &selection = m_session->selection();
    if (selection && selection->isSession())
        ids.append(*selection->sessionId());
    if (m_state->extraSelection.isEmpty())
        return ids;
    for (const QString &id : visibleConversationOrder()) {
        if (m_state->extraSelection.contains(id) && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

qint64 SidebarItemModel::unreadCount(const SidebarRows &items) const
{
    qint64 count = 0;
    for (const ConversationSummary *summary : items)
        count += m_session->showsUnread(*summary) ? 1 : 0;
    return count;
}

QString SidebarItemModel::agentNameUnlessHead(const std::optional<QString> &agentId) const
{
    if (!agentId || agentId->isEmpty())
        return {};
    const auto &head = m_session->identity().workspace.headAgentId;
    if (head && *head == *agentId)
        return {};
    auto found = m_agentNames.constFind(*agentId);
    if (found == m_agentNames.cend())
        found = m_agentNames.insert(*agentId, m_session->agentName(agentId));
    return found.value();
}

bool SidebarItemModel::isSpinning(const SidebarNode &node) const
{
    if (node.kind == SidebarRowKind::spinner || (node.kind == SidebarRowKind::header && node.isBusy))
        return true;
    if (node.kind != SidebarRowKind::conversation || !node.conversation)
        return false;
    const SidebarConversationLook l = look(node);
    return l.isWorking && !l.isWaiting;
}

bool SidebarItemModel::showsSubtitle(const SidebarNode &node) const
{
    if (!node.conversation)
        return false;
    const ConversationSummary &summary = *node.conversation;
    if (const auto activity = m_session->openModel(summary.id); activity && activity->isWaitingForPerson())
        return true;
    if (summary.isPlaceholder)
        return false;
    const bool previews =
        m_folds->preferences()
            ? m_folds->preferences()->boolValue(QStringLiteral("sidebar.showsPreviews")).value_or(true)
            : true;
    if (previews || node.caption)
        return true;
    return m_session->list()->isSearching() && m_session->list()->searchSnippet(summary).has_value();
}

SidebarConversationLook SidebarItemModel::look(const SidebarNode &node) const
{
    SidebarConversationLook look;
    if (!node.conversation)
        return look;
    const ConversationSummary &summary = *node.conversation;
    const auto activity = m_session->openModel(summary.id);
    look.title = summary.displayTitle();
    look.isWaiting = activity && activity->isWaitingForPerson();
    look.isWorking = activity
                         ? activity->isWorking()
                         : (m_session->inbox() && m_session->inbox()->feed().workingSessions().contains(summary.id));
    look.isUnread = m_session->showsUnread(summary);
    const auto &selection = m_session->selection();
    look.isSelected = selection && selection->isSession(summary.id);
    const auto &rename = m_session->renameRequest();
    look.isRenaming = rename && rename->id == summary.id;

    std::optional<QString> caption = node.caption;
    if (!caption && m_session->list()->isSearching())
        caption = m_session->list()->searchSnippet(summary);
    const bool previews =
        m_folds->preferences()
            ? m_folds->preferences()->boolValue(QStringLiteral("sidebar.showsPreviews")).value_or(true)
            : true;
    const bool showsPreview = (previews || caption) && !summary.isPlaceholder;

    std::optional<QString> captionLine = caption ? markdownPreviewLine(*caption) : std::nullopt;
    if (look.isWaiting) {
        look.subtitle = sidebarRowsText("Waiting for a decision", "Row subtitle");
    } else if (captionLine) {
        look.subtitle = *captionLine;
    } else {
        std::optional<QString> line = summary.preview ? markdownPreviewLine(*summary.preview) : std::nullopt;
        const QString l = line ? *line : sidebarRowsText("No messages yet", "Row subtitle");
        const QString agent = agentNameUnlessHead(summary.agentId);
        look.subtitle = agent.isEmpty()
                            ? l
                            : sidebarRowsText("%1: %2", "Sidebar row subtitle of a conversation with an agent other "
                                                        "than the Head Agent: agent name, then the last message")
                                  .arg(agent, l);
    }
    look.showsSubtitle = showsPreview || look.isWaiting;
    if (summary.updatedAt)
        look.time = listDateText(*summary.updatedAt, QDateTime::currentDateTime(), m_state->calendar);
    return look;
}

bool SidebarItemModel::showsNoSearchResults() const
{
    if (!m_sections.isSearching || !m_sections.pinned.isEmpty() || !m_sections.unpinned.isEmpty()
        || !m_sections.archived.isEmpty())
        return false;
    const auto &search = m_session->search();
    if (!search)
        return true;
    switch (search->state().kind()) {
    case ConversationSearchState::Kind::unavailable:
    case ConversationSearchState::Kind::idle:
        return true;
    case ConversationSearchState::Kind::loaded:
        return search->matches().isEmpty();
    default:
        return false;
    }
}

SidebarItemModel::Overlay SidebarItemModel::overlay() const
{
    const auto &list = m_session->list();
    if (list->conversations().isEmpty() && !m_session->hasDraft()) {
        if (list->state().isLoaded())
            return Overlay::empty;
        if (list->state().isFailed())
            return Overlay::failed;
        return Overlay::loading;
    }
    if (showsNoSearchResults())
        return Overlay::noSearchResults;
    if (list->agentFilter() && !list->isSearching() && !m_session->hasDraft() && !list->firstConversation())
        return Overlay::agentFilterEmpty;
    return Overlay::none;
}

void SidebarItemModel::run(vrax::Task<void> task) const
{
    if (m_run)
        m_run(std::move(task));
}

// --- Building -----------------------------------------------------------------------------

void SidebarItemModel::addConversationRow(Tree &tree, SidebarNode *parent, const ConversationSummary &summary,
                                          const std::optional<QString> &caption)
{
    SidebarNode *node = tree.add(parent, SidebarRowKind::conversation, summary.id);
    node->keyIsConversationId = true;
    node->conversation = &summary;
    node->caption = caption;
    node->selection = ConversationSelection::session(summary.id);
}

void SidebarItemModel::addDraftRow(Tree &tree, SidebarNode *parent)
{
    SidebarNode *node = tree.add(parent, SidebarRowKind::draft, QStringLiteral("draft"));
    node->selection = ConversationSelection::draft();
    node->title = sidebarRowsText("New Conversation", "Title of a conversation with no messages yet");
    const QString agent = agentNameUnlessHead(m_session->draftAgentId());
    QString state =
        agent.isEmpty()
            ? sidebarRowsText("Not sent yet", "Draft conversation subtitle")
            : sidebarRowsText("With %1 · not sent yet", "Draft row subtitle naming the agent it is for").arg(agent);
    const auto &projectId = m_session->draftProjectId();
    if (projectId && m_session->projects()) {
        if (const auto project = m_session->projects()->project(*projectId))
            state = sidebarRowsText("In “%1” · %2",
                                    "Draft row subtitle: the project it will be filed under, then the draft's state")
                        .arg(project->name, state);
    }
    node->caption = state;
}

void SidebarItemModel::addListFooter(Tree &tree, SidebarNode *parent)
{
    const auto &list = m_session->list();
    const PageLoadState &page = list->pageState();
    if (page.kind() == PageLoadState::Kind::failed) {
        SidebarNode *banner = tree.add(parent, SidebarRowKind::banner, QStringLiteral("banner:page"));
        banner->error = std::make_shared<const AppError>(*page.error());
        const QUuid errorId = page.error()->id;
        const std::weak_ptr<ConversationListModel> weak = list;
        banner->action = [this, weak, errorId]() {
            const auto list = weak.lock();
            if (!list || !list->pageState().error() || list->pageState().error()->id != errorId)
                return;
            run(list->loadRemainingPages());
        };
    } else if (page.kind() == PageLoadState::Kind::loading) {
        SidebarNode *spinner = tree.add(parent, SidebarRowKind::spinner, QStringLiteral("spinner:page"));
        spinner->title = sidebarRowsText("Loading older conversations", "Accessibility");
    } else if (list->isSearching() && list->hasMore()) {
        SidebarNode *note = tree.add(parent, SidebarRowKind::note, QStringLiteral("note:incomplete"));
        note->title = sidebarRowsText("Still loading older conversations; results may be incomplete.",
                                      "Sidebar footer during search");
    }
}

void SidebarItemModel::addProjectGroup(Tree &tree, SidebarNode *parent, const ProjectItem &project)
{
    const auto &projects = m_session->projects();
    const auto &list = m_session->list();
    const bool archived = project.archivedAt.has_value();
    SidebarNode *group = tree.add(parent, SidebarRowKind::projectGroup, QStringLiteral("project:") + project.id);
    group->foldId = project.id;
    group->isGroup = true;
    group->isFoldable = true;
    group->title = project.name;
    group->symbol = archived ? QStringLiteral("archivebox") : QStringLiteral("folder");
    group->project = std::make_shared<const ProjectItem>(project);
    static const SidebarRows noConversations;
    const auto found = std::as_const(m_sections.projectConversations).find(project.id);
    const SidebarRows &items = found == m_sections.projectConversations.cend() ? noConversations : found.value();
    group->count = unreadCount(items);
    group->showsCount = group->count > 0;

    const bool draftHere = m_session->hasDraft() && m_session->draftProjectId() == project.id;
    if (draftHere)
        addDraftRow(tree, group);
    for (const ConversationSummary *summary : std::as_const(items))
        addConversationRow(tree, group, *summary);

    const LoadState<ProjectListModel::Chats> chats = projects->chats(project.id);
    if (!list->isComplete() && !chats.isLoaded()) {
        const std::weak_ptr<ProjectListModel> weak = projects;
        const QString projectId = project.id;
        if (chats.isFailed()) {
            SidebarNode *banner = tree.add(group, SidebarRowKind::banner, QStringLiteral("banner:chats:") + project.id);
            banner->error = std::make_shared<const AppError>(*chats.error());
            const QUuid errorId = chats.error()->id;
            banner->action = [this, weak, projectId, errorId]() {
                const auto projects = weak.lock();
                if (!projects)
                    return;
                const auto current = projects->chats(projectId);
                if (!current.error() || current.error()->id != errorId)
                    return;
                if (const auto projects = weak.lock())
                    run(projects->loadChats(projectId));
            };
        } else {
            SidebarNode *spinner =
                tree.add(group, SidebarRowKind::spinner, QStringLiteral("spinner:chats:") + project.id);
            spinner->title = sidebarRowsText("Loading the conversations in “%1”",
                                             "Accessibility label while a sidebar project reads its conversations; "
                                             "the argument is the project's name")
                                 .arg(project.name);
            spinner->action = [this, weak, projectId]() {
                const auto projects = weak.lock();
                if (!projects || projects->chats(projectId).isLoading())
                    return;
                run(projects->loadChats(projectId));
            };
        }
    }

    if (canSendMessages() && !archived && !draftHere) {
        SidebarNode *start = tree.add(group, SidebarRowKind::action, QStringLiteral("new:") + project.id);
        start->title = sidebarRowsText("New Conversation", "Button");
        start->symbol = QStringLiteral("square.and.pencil");
        start->project = group->project;
    } else if (items.isEmpty() && !draftHere && (list->isComplete() || chats.isLoaded())) {
        SidebarNode *note = tree.add(group, SidebarRowKind::note, QStringLiteral("note:empty:") + project.id);
        note->title = sidebarRowsText("No conversations", "Sidebar: a project with no conversations");
    }
}

void SidebarItemModel::addProjectsSection(Tree &tree)
{
    const auto &projects = m_session->projects();
    SidebarNode *section = tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:projects"));
    section->foldId = QStringLiteral("projects");
    section->isFoldable = true;
    section->title = sidebarRowsText("Projects", "Sidebar section");

    const std::weak_ptr<ProjectListModel> weak = projects;
    if (projects->live().isFailed()) {
        SidebarNode *banner = tree.add(section, SidebarRowKind::banner, QStringLiteral("banner:projects"));
        banner->error = std::make_shared<const AppError>(*projects->live().error());
        banner->action = [this, weak]() {
            if (const auto projects = weak.lock())
                run(projects->refresh());
        };
    }
    for (const ProjectItem &project : projects->live().carriedValue().value_or(QList<ProjectItem>()))
        addProjectGroup(tree, section, project);
    if (projects->archivedCount() < 1)
        return;
    SidebarNode *group = tree.add(section, SidebarRowKind::projectGroup, QStringLiteral("group:archived"));
    group->foldId = SidebarFoldState::archivedProjectsGroupId;
    group->isGroup = true;
    group->isFoldable = true;
    group->title = sidebarRowsText("Archived Projects", "Sidebar row holding archived projects");
    group->symbol = QStringLiteral("archivebox");
    group->count = projects->archivedCount();
    group->showsCount = true;
    const LoadState<ProjectListModel::Projects> &archived = projects->archived();
    if (archived.isFailed()) {
        SidebarNode *banner = tree.add(group, SidebarRowKind::banner, QStringLiteral("banner:archivedProjects"));
        banner->error = std::make_shared<const AppError>(*archived.error());
        banner->action = [this, weak]() {
            if (const auto projects = weak.lock())
                run(projects->loadArchived());
        };
    } else if (archived.isIdle() || (archived.isLoading() && !archived.carriedValue())) {
        SidebarNode *spinner = tree.add(group, SidebarRowKind::spinner, QStringLiteral("spinner:archivedProjects"));
        spinner->title = sidebarRowsText("Loading archived projects", "Accessibility");
        spinner->action = [this, weak]() {
            const auto projects = weak.lock();
            if (!projects || projects->archived().isLoading())
                return;
            run(projects->loadArchived());
        };
    }
    for (const ProjectItem &project : archived.carriedValue().value_or(QList<ProjectItem>()))
        addProjectGroup(tree, group, project);
}

void SidebarItemModel::addSearchSections(Tree &tree)
{
    const auto &list = m_session->list();
    SidebarNode *conversations =
        tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:searchConversations"));
    conversations->title =
        sidebarRowsText("Conversations", "Sidebar section holding the draft and the conversations that aren't pinned");
    if (m_session->hasDraft())
        addDraftRow(tree, conversations);
    for (const ConversationSummary *summary : std::as_const(m_sections.unpinned))
        addConversationRow(tree, conversations, *summary);
    addListFooter(tree, conversations);

    if (!m_sections.archived.isEmpty()) {
        SidebarNode *archive = tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:archive"));
        archive->foldId = SidebarFoldState::archiveGroupId;
        archive->isGroup = true;
        archive->isFoldable = true;
        static const KeyedText archiveTitle{
            QT_TRANSLATE_NOOP3("Sidebar", "sidebar.section.archive",
                               "Sidebar section of archived conversations (a noun, the place)"),
            "Archive"};
        archive->title = archiveTitle.text(sidebarRowsContext);
        archive->showsCount = list->isArchiveComplete();
        archive->count = m_sections.archived.size();
        for (const ConversationSummary *summary : std::as_const(m_sections.archived))
            addConversationRow(tree, archive, *summary);
        const std::weak_ptr<ConversationListModel> weak = list;
        const SectionLoadState &state = list->archiveState();
        switch (state.kind()) {
        case SectionLoadState::Kind::notLoaded:
        case SectionLoadState::Kind::loading: {
            SidebarNode *spinner = tree.add(archive, SidebarRowKind::spinner, QStringLiteral("spinner:archive"));
            spinner->title = sidebarRowsText("Loading archived conversations", "Accessibility");
            spinner->action = [this, weak]() {
                const auto list = weak.lock();
                if (list && list->archiveState().kind() == SectionLoadState::Kind::notLoaded)
                    run(list->loadArchive());
            };
            break;
        }
        case SectionLoadState::Kind::failed: {
            SidebarNode *banner = tree.add(archive, SidebarRowKind::banner, QStringLiteral("banner:archive"));
            banner->error = std::make_shared<const AppError>(*state.error());
            const QUuid errorId = state.error()->id;
            banner->action = [this, weak, errorId]() {
                const auto list = weak.lock();
                if (!list || !list->archiveState().error() || list->archiveState().error()->id != errorId)
                    return;
                if (list->archiveHasMore())
                    run(list->loadMoreArchive());
                else
                    run(list->loadArchive());
            };
            break;
        }
        case SectionLoadState::Kind::loaded:
            if (list->archiveHasMore()) {
                SidebarNode *more = tree.add(archive, SidebarRowKind::action, QStringLiteral("action:archiveMore"));
                more->title = sidebarRowsText("Show More", "Button that loads the next page");
                more->action = [this, weak]() {
                    if (const auto list = weak.lock())
                        run(list->loadMoreArchive());
                };
            }
            break;
        }
    }

    const auto &search = m_session->search();
    if (!search)
        return;
    const ConversationSearchState &state = search->state();
    using Kind = ConversationSearchState::Kind;
    if (state.kind() == Kind::unavailable || state.kind() == Kind::idle)
        return;
    m_matches = search->matches();
    const QList<ConversationSearchMatch> &matches = m_matches;
    const std::optional<QString> gap = search->gapText();
    if (state.kind() == Kind::loaded && matches.isEmpty() && m_sections.pinned.isEmpty()
        && m_sections.unpinned.isEmpty() && m_sections.archived.isEmpty() && !gap)
        return;
    SidebarNode *more = tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:moreMatches"));
    more->title = sidebarRowsText("More Matches", "Sidebar section with conversations the workspace search found");
    more->isBusy = state.kind() == Kind::searching;
    const std::weak_ptr<ConversationSearch> weak = search;
    if (state.kind() == Kind::failed) {
        SidebarNode *banner = tree.add(more, SidebarRowKind::banner, QStringLiteral("banner:search"));
        banner->error = std::make_shared<const AppError>(*state.error());
        const QUuid errorId = state.error()->id;
        banner->action = [weak, errorId]() {
            const auto search = weak.lock();
            if (search && search->state().error() && search->state().error()->id == errorId)
                search->retry();
        };
        return;
    }
    for (const ConversationSearchMatch &match : std::as_const(m_matches)) {
        SidebarNode *row = tree.add(more, SidebarRowKind::conversation, QStringLiteral("match:") + match.summary.id);
        row->conversation = &match.summary;
        row->caption = match.caption;
        row->selection = ConversationSelection::session(match.summary.id);
    }
    if (state.kind() != Kind::loaded)
        return;
    if (gap) {
        SidebarNode *note = tree.add(more, SidebarRowKind::action, QStringLiteral("action:searchGap"));
        note->title = *gap;
        note->symbol = QStringLiteral("retry");
        note->action = [weak]() {
            if (const auto search = weak.lock())
                search->retry();
        };
    } else if (matches.isEmpty()) {
        SidebarNode *note = tree.add(more, SidebarRowKind::note, QStringLiteral("note:noOtherMatches"));
        note->title =
            sidebarRowsText("No other matches", "Sidebar search footer when the workspace search found nothing more");
    }
}

void SidebarItemModel::rebuild()
{
    m_rebuildPending = false;
    m_agentNames.clear();
    m_sections = buildSections();
    const auto &list = m_session->list();
    Tree tree;

    // 1. The list's error banner, while there is still something to list.
    if (list->state().isFailed() && (!list->conversations().isEmpty() || m_session->hasDraft())) {
        SidebarNode *banner = tree.add(tree.root, SidebarRowKind::banner, QStringLiteral("banner:list"));
        banner->error = std::make_shared<const AppError>(*list->state().error());
        const QUuid errorId = list->state().error()->id;
        const std::weak_ptr<ConversationListModel> weak = list;
        banner->action = [this, weak, errorId]() {
            const auto list = weak.lock();
            if (!list || !list->state().error() || list->state().error()->id != errorId)
                return;
            run(list->reload());
        };
    }

    // 2. The top items.
    const auto addTop = [&](const ConversationSelection &selection, const QString &key, const QString &symbol) {
        SidebarNode *node = tree.add(tree.root, SidebarRowKind::topItem, key);
        node->selection = selection;
        node->title = m_session->title(selection);
        node->symbol = symbol;
        return node;
    };
    addTop(ConversationSelection::company(), QStringLiteral("top:company"), QStringLiteral("building.2.fill"));
    SidebarNode *needsYou =
        addTop(ConversationSelection::inbox(), QStringLiteral("top:inbox"), QStringLiteral("hand.raised.fill"));
    needsYou->count = m_session->inbox() ? m_session->inbox()->decisionCount() : 0;
    needsYou->showsCount = needsYou->count > 0;
    SidebarNode *chief = tree.add(tree.root, SidebarRowKind::chiefOfStaff, QStringLiteral("top:chief"));
    chief->title = sidebarRowsText("Chief of Staff", "Company lead agent");
    chief->symbol = QStringLiteral("person.crop.circle");
    addTop(ConversationSelection::companySettings(), QStringLiteral("top:settings"), QStringLiteral("gearshape.fill"));

    const QSet<QString> collapsed = m_folds->collapsedSections();

    // 3. Pinned.
    const PageLoadState &pinnedState = list->pinnedState();
    const AppError *pinnedError =
        !list->isSearching() && pinnedState.kind() == PageLoadState::Kind::failed ? pinnedState.error() : nullptr;
    if (!m_sections.pinned.isEmpty() || pinnedError) {
        SidebarNode *pinned = tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:pinned"));
        pinned->foldId = QStringLiteral("pinned");
        pinned->isFoldable = true;
        pinned->title = sidebarRowsText("Pinned", "Sidebar section");
        if (collapsed.contains(pinned->foldId)) {
            pinned->count = unreadCount(m_sections.pinned);
            pinned->showsCount = pinned->count > 0;
        }
        if (pinnedError) {
            SidebarNode *banner = tree.add(pinned, SidebarRowKind::banner, QStringLiteral("banner:pinned"));
            banner->error = std::make_shared<const AppError>(*pinnedError);
            const QUuid errorId = pinnedError->id;
            const std::weak_ptr<ConversationListModel> weak = list;
            banner->action = [this, weak, errorId]() {
                const auto list = weak.lock();
                if (!list || list->isSearching() || !list->pinnedState().error()
                    || list->pinnedState().error()->id != errorId)
                    return;
                if (const auto list = weak.lock())
                    run(list->loadPinned(list->loadGeneration()));
            };
        }
        for (const ConversationSummary *summary : std::as_const(m_sections.pinned))
            addConversationRow(tree, pinned, *summary);
    }

    // 4. Projects.
    if (showsProjectsSection())
        addProjectsSection(tree);

    // 5. Other Drafts.
    if (!m_session->preservedDrafts().isEmpty()) {
        SidebarNode *drafts = tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:keptDrafts"));
        drafts->title = sidebarRowsText("Other Drafts", "Local drafts preserved when Undo restores another draft");
        for (const auto &kept : m_session->preservedDrafts()) {
            SidebarNode *row =
                tree.add(drafts, SidebarRowKind::keptDraft, QStringLiteral("kept:") + kept.id.toString());
            row->preservedId = kept.id;
            row->title = kept.title();
            QString agent;
            if (kept.model) {
                for (const OutgoingMessage &message : kept.model->outbox())
                    row->isFailed = row->isFailed || message.state.is<OutgoingMessage::State::Failed>();
                agent = m_session->agentName(std::optional<QString>(kept.model->agentId()));
            }
            row->caption = row->isFailed ? sidebarRowsText("Not Sent", "Kept draft row: its message failed to send")
                                               + QStringLiteral(" · ") + agent
                                         : agent;
        }
    }

    if (m_sections.isSearching) {
        addSearchSections(tree);
    } else {
        // 6b. The date sections.
        const bool draftInToday = m_session->hasDraft() && !draftIsInKnownProject();
        for (const SidebarDateSection &section : std::as_const(m_sections.dateSections)) {
            SidebarNode *header =
                tree.add(tree.root, SidebarRowKind::header, QStringLiteral("section:") + section.id());
            header->foldId = section.id();
            header->isFoldable = true;
            header->title = section.group.title(m_state->today, m_state->calendar);
            if (collapsed.contains(header->foldId)) {
                header->count = unreadCount(section.items);
                header->showsCount = header->count > 0;
            }
            if (draftInToday && section.group.kind() == ConversationDateGroup::Kind::today)
                addDraftRow(tree, header);
            for (const ConversationSummary *summary : std::as_const(section.items))
                addConversationRow(tree, header, *summary);
        }
        // 6c. The filter hides everything.
        if (m_state->filter != SidebarFilter::all && m_sections.pinned.isEmpty() && m_sections.unpinned.isEmpty()
            && !m_session->hasDraft()) {
            SidebarNode *note = tree.add(tree.root, SidebarRowKind::note, QStringLiteral("note:filtered"));
            note->symbol = QStringLiteral("line.3.horizontal.decrease.circle");
            switch (m_state->filter) {
            case SidebarFilter::unread:
                note->title = sidebarRowsText("No Unread Conversations", "Sidebar: the Unread filter matches nothing");
                break;
            case SidebarFilter::working:
                note->title =
                    sidebarRowsText("No Agent Is Working", "Sidebar: the Agent Working filter matches nothing");
                break;
            case SidebarFilter::active:
                note->title = sidebarRowsText("No Active Conversations", "Sidebar: the Active filter matches nothing");
                break;
            case SidebarFilter::all:
                note->title = sidebarRowsText("No Conversations Yet", "Empty sidebar");
                break;
            }
            SidebarNode *reset = tree.add(tree.root, SidebarRowKind::action, QStringLiteral("action:showAll"));
            reset->title = sidebarRowsText("Show All Conversations", "Button that turns the sidebar filter off");
        }
        // 6d. The list's own paging.
        const PageLoadState::Kind page = list->pageState().kind();
        if (page == PageLoadState::Kind::failed || page == PageLoadState::Kind::loading)
            addListFooter(tree, tree.root);
    }

    // Keep the open models' marks, so that only a change of them rebuilds.
    m_openModelMarks.clear();
    for (const auto &model : m_session->heldModels()) {
        if (model && model->sessionId())
            m_openModelMarks.insert(*model->sessionId(), {model->isWorking(), model->isWaitingForPerson()});
    }

    // Nodes are made depth-first in order: the same keys under the same
    // parents, position by position, are the same rows.
    const bool sameShape = tree.nodes.size() == m_nodes.size() && [&]() {
        for (size_t i = 0; i < tree.nodes.size(); ++i) {
            const SidebarNode *a = &tree.nodes[i];
            const SidebarNode *b = &m_nodes[i];
            if (a->key != b->key || a->keyIsConversationId != b->keyIsConversationId
                || bool(a->parent) != bool(b->parent) || (a->parent && a->parent->key != b->parent->key))
                return false;
        }
        return true;
    }();
    if (sameShape) {
        // The same rows: take the new values in place, so indexes (and an
        // open editor) stay valid.
        for (size_t i = 0; i < tree.nodes.size(); ++i) {
            SidebarNode *target = &m_nodes[i];
            SidebarNode *source = &tree.nodes[i];
            SidebarNode *parent = target->parent;
            std::vector<SidebarNode *> children = std::move(target->children);
            const int row = target->row;
            *target = std::move(*source);
            target->parent = parent;
            target->children = std::move(children);
            target->row = row;
        }
        if (!m_root->children.empty()) {
            const QModelIndex first = index(0, 0);
            const QModelIndex last = index(int(m_root->children.size()) - 1, 0);
            emit dataChanged(first, last);
            forEachNode([this](const SidebarNode &node) {
                if (!node.children.empty())
                    emit dataChanged(indexOf(node.children.front()), indexOf(node.children.back()));
            });
        }
        emit rebuilt(false);
        return;
    }
    beginResetModel();
    m_nodes = std::move(tree.nodes);
    m_root = tree.root;
    m_byKey.clear();
    m_byConversation.clear();
    m_hasConversationIndex = false;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (!m_nodes[i].keyIsConversationId)
            m_byKey.insert(m_nodes[i].key, &m_nodes[i]);
    }
    endResetModel();
    emit rebuilt(true);
}

// --- Rows -----------------------------------------------------------------------------------

const SidebarNode *SidebarItemModel::node(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return static_cast<const SidebarNode *>(index.internalPointer());
}

QModelIndex SidebarItemModel::indexOf(const SidebarNode *node) const
{
    if (!node || node == m_root || !node->parent)
        return {};
    return createIndex(node->row, 0, const_cast<SidebarNode *>(node));
}

QModelIndex SidebarItemModel::indexForKey(const QString &key) const
{
    static const QString conversationPrefix = conversationKey(QString());
    if (key.startsWith(conversationPrefix))
        return indexForConversation(key.mid(conversationPrefix.size()));
    return indexOf(m_byKey.value(key));
}

QModelIndex SidebarItemModel::indexForConversation(const QString &id) const
{
    if (!m_hasConversationIndex) {
        m_hasConversationIndex = true;
        m_byConversation.clear();
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            if (m_nodes[i].keyIsConversationId)
                m_byConversation.insert(m_nodes[i].key, &m_nodes[i]);
        }
    }
    return indexOf(m_byConversation.value(id));
}

QModelIndex SidebarItemModel::indexForSelection(const ConversationSelection &selection) const
{
    using Kind = ConversationSelection::Kind;
    switch (selection.kind()) {
    case Kind::company:
        return indexForKey(QStringLiteral("top:company"));
    case Kind::inbox:
        return indexForKey(QStringLiteral("top:inbox"));
    case Kind::companySettings:
        return indexForKey(QStringLiteral("top:settings"));
    case Kind::draft:
        return indexForKey(QStringLiteral("draft"));
    case Kind::session: {
        const QModelIndex found = indexForConversation(*selection.sessionId());
        return found.isValid() ? found : indexForKey(QStringLiteral("match:") + *selection.sessionId());
    }
    default:
        return {};
    }
}

QModelIndex SidebarItemModel::indexForPreservedDraft(const QUuid &id) const
{
    return indexForKey(QStringLiteral("kept:") + id.toString());
}

void SidebarItemModel::forEachNode(const std::function<void(const SidebarNode &)> &visit) const
{
    for (size_t i = 1; i < m_nodes.size(); ++i)
        visit(m_nodes[i]);
}

QModelIndex SidebarItemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const SidebarNode *p = parent.isValid() ? node(parent) : m_root;
    if (!p || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)]);
}

QModelIndex SidebarItemModel::parent(const QModelIndex &child) const
{
    const SidebarNode *n = node(child);
    if (!n || !n->parent || n->parent == m_root)
        return {};
    return indexOf(n->parent);
}

int SidebarItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const SidebarNode *p = parent.isValid() ? node(parent) : m_root;
    return p ? int(p->children.size()) : 0;
}

int SidebarItemModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SidebarItemModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

// What assistive technologies read of a row: its visible texts as one
// element (the count badges, the hand and the unread dot are left out; a
// spinner reads as its label).
QString SidebarItemModel::accessibleText(const SidebarNode &node) const
{
    QStringList parts;
    switch (node.kind) {
    case SidebarRowKind::conversation: {
        if (!node.conversation)
            break;
        const SidebarConversationLook l = look(node);
        parts.append(l.title);
        // While renaming, the row holds its field, which speaks for itself.
        if (l.isRenaming)
            break;
        if (!l.isWaiting && l.isWorking)
            parts.append(sidebarRowsText("Working", "Accessibility"));
        else if (!l.isWaiting && !l.time.isEmpty())
            parts.append(l.time);
        if (l.showsSubtitle)
            parts.append(l.subtitle);
        break;
    }
    case SidebarRowKind::draft:
        parts.append(node.title);
        if (node.caption)
            parts.append(*node.caption);
        break;
    case SidebarRowKind::keptDraft: {
        parts.append(node.title);
        if (node.isFailed)
            parts.append(sidebarRowsText("Not Sent", "Kept draft row: its message failed to send"));
        for (const auto &kept : m_session->preservedDrafts()) {
            if (node.preservedId && kept.id == *node.preservedId && kept.model)
                parts.append(m_session->agentName(std::optional<QString>(kept.model->agentId())));
        }
        break;
    }
    case SidebarRowKind::header:
        parts.append(node.title);
        if (node.isBusy)
            parts.append(sidebarRowsText("Searching the company", "Accessibility"));
        break;
    case SidebarRowKind::banner:
        if (node.error) {
            parts.append(node.error->title());
            parts.append(node.error->message());
        }
        break;
    default:
        parts.append(node.title);
        break;
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

// The row's accessibility value: news of a conversation, the unread count of
// a folded section or of a project (folded or not), the archive's count.
QString SidebarItemModel::accessibleValue(const SidebarNode &node) const
{
    switch (node.kind) {
    case SidebarRowKind::conversation:
        return node.conversation && look(node).isUnread
                   ? sidebarRowsText("Unread", "Accessibility value of a sidebar row with news")
                   : QString();
    case SidebarRowKind::header:
        if (!node.showsCount)
            return {};
        if (node.foldId == SidebarFoldState::archiveGroupId)
            return QCoreApplication::translate(sidebarRowsContext, "%n archived conversations",
                                               "Accessibility label of the sidebar Archive count; pluralized",
                                               int(node.count));
        [[fallthrough]];
    case SidebarRowKind::projectGroup:
        // The archived projects' badge counts projects, not news.
        if (node.count < 1 || (node.kind == SidebarRowKind::projectGroup && !node.project))
            return {};
        return QCoreApplication::translate(sidebarRowsContext, "%n unread",
                                           "Accessibility value of a folded sidebar section with news; pluralized",
                                           int(node.count));
    default:
        return {};
    }
}

QVariant SidebarItemModel::data(const QModelIndex &index, int role) const
{
    const SidebarNode *n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (n->conversation)
            return n->conversation->displayTitle();
        if (n->kind == SidebarRowKind::banner && n->error)
            return n->error->title();
        return n->title;
    case Qt::AccessibleTextRole:
        return accessibleText(*n);
    case Qt::ToolTipRole:
        if (n->kind == SidebarRowKind::conversation) {
            const SidebarConversationLook l = look(*n);
            return QString(l.title + u'\n' + l.subtitle);
        }
        if (n->kind == SidebarRowKind::projectGroup || n->kind == SidebarRowKind::keptDraft)
            return n->title;
        if (n->kind == SidebarRowKind::draft)
            return n->caption.value_or(QString());
        if (n->kind == SidebarRowKind::action && n->project)
            return sidebarRowsText("Start a conversation in “%1”",
                                   "Tooltip of a project's New Conversation row; the argument is the project's name")
                .arg(n->project->name);
        return {};
    case Qt::AccessibleDescriptionRole:
        return accessibleValue(*n);
    case KindRole:
        return int(n->kind);
    case KeyRole:
        return keyOf(*n);
    case ConversationIdRole:
        return n->conversation ? QVariant(n->conversation->id) : QVariant();
    case FoldIdRole:
        return n->foldId;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarItemModel::flags(const QModelIndex &index) const
{
    const SidebarNode *n = node(index);
    if (!n)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (n->isSelectable())
        flags |= Qt::ItemIsSelectable;
    if (n->kind == SidebarRowKind::conversation && n->conversation) {
        const auto &rename = m_session->renameRequest();
        const bool renaming = rename && rename->id == n->conversation->id;
        if (renaming)
            flags |= Qt::ItemIsEditable;
        else if (canSendMessages() && !n->conversation->isPlaceholder)
            flags |= Qt::ItemIsDragEnabled;
    }
    if (n->kind == SidebarRowKind::projectGroup && n->project && !n->project->archivedAt && canSendMessages())
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

} // namespace velko
