// WorkspaceSession: construction, start and teardown; refresh and the
// background reactions; selection, navigation, titles and unread marks.

#include "app/conversations/WorkspaceSession.h"

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentDirectory.h"
#include "app/agents/AgentsOverviewModel.h"
#include "app/agents/HireCatalog.h"
#include "app/company/CompanyLaunch.h"
#include "app/company/CompanyModel.h"
#include "app/company/CompanyOverviewModel.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationSearch.h"
#include "app/conversations/KeyedText.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/ReadState.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "app/platform/Preferences.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskGroup.h"

#include <QtCore/QLoggingCategory>

#include <limits>

namespace velko {

namespace {

Q_LOGGING_CATEGORY(workspaceSessionLog, "ai.velko.mac.workspace")

constexpr const char *sessionTextContext = "WorkspaceSession";

const SourceText headAgentFallbackName = QT_TRANSLATE_NOOP3(
    "WorkspaceSession", "Chief of Staff", "Fallback name of the Head Agent until its real name loads");
const SourceText headAgentTitleName = QT_TRANSLATE_NOOP3("WorkspaceSession", "Chief of Staff", "Company lead agent");
const SourceText agentFallbackName =
    QT_TRANSLATE_NOOP3("WorkspaceSession", "Agent", "Fallback name of an agent whose profile hasn't loaded");

const KeyedText companyTitle{
    QT_TRANSLATE_NOOP3("WorkspaceSession", "ia.company",
                       "Top-level item: what the company is doing (vocabulary §0b nav_company)"),
    "Company"};
const KeyedText settingsTitle{
    QT_TRANSLATE_NOOP3("WorkspaceSession", "ia.settings",
                       "Top-level item: everything else about the company (vocabulary §0b nav_settings)"),
    "Company Settings"};
const KeyedText inboxTitle{
    QT_TRANSLATE_NOOP3("WorkspaceSession", "ia.needs_you",
                       "Top-level item: what is waiting for the person (vocabulary §0b nav_needs_you)"),
    "Needs You"};
const KeyedText agentsTitle{QT_TRANSLATE_NOOP3("WorkspaceSession", "ia.settings.agents",
                                               "Company Settings section (vocabulary §0b settings_agents)"),
                            "Agents by Department"};
const KeyedText blueprintTitle{QT_TRANSLATE_NOOP3("WorkspaceSession", "blueprint.title",
                                                  "Sidebar row and title of the company's blueprint (vocabulary §6a)"),
                               "Blueprint"};
const KeyedText launchTitle{
    QT_TRANSLATE_NOOP3("WorkspaceSession", "launch.title",
                       "Sidebar row and title of a draft company's launch checklist (vocabulary §5)"),
    "Before Launch"};
const KeyedText overviewTitle{QT_TRANSLATE_NOOP3("WorkspaceSession", "overview.title",
                                                 "Sidebar row and title of the founder's overview (vocabulary §1)"),
                              "Overview"};
const SourceText draftTitle =
    QT_TRANSLATE_NOOP3("WorkspaceSession", "New Conversation", "Title of a conversation with no messages yet");
const SourceText conversationFallbackTitle =
    QT_TRANSLATE_NOOP3("WorkspaceSession", "Conversation", "Fallback conversation title");

// The unawaited loads of start and refresh hold only the model they load.
vrax::Task<void> refreshRosterOf(std::shared_ptr<AgentDirectory> agents)
{
    co_await agents->refreshRoster();
}

vrax::Task<void> refreshActivityOf(std::shared_ptr<AgentsOverviewModel> overview)
{
    co_await overview->refreshActivity();
}

vrax::Task<void> loadRunsOf(std::shared_ptr<AgentsOverviewModel> overview, QString agentId)
{
    co_await overview->loadRuns(agentId);
}

vrax::Task<void> refreshCompanyOf(std::shared_ptr<CompanyModel> company)
{
    co_await company->refresh();
}

vrax::Task<void> loadBlueprintOf(std::shared_ptr<CompanyModel> company)
{
    co_await company->loadBlueprint();
}

vrax::Task<void> refreshLaunchOf(std::shared_ptr<CompanyLaunch> launch)
{
    co_await launch->refresh();
}

vrax::Task<void> loadOverviewOf(std::shared_ptr<CompanyOverviewModel> overview)
{
    co_await overview->load();
}

vrax::Task<void> refreshProjectsOf(std::shared_ptr<ProjectListModel> projects)
{
    co_await projects->refresh();
}

vrax::Task<void> reloadListOf(std::shared_ptr<ConversationListModel> list)
{
    co_await list->reload();
}

} // namespace

QString WorkspacePreservedDraft::title() const
{
    if (model) {
        if (const auto line = firstNonEmptyLine(model->draftText()))
            return *line;
        const auto &attachments = model->attachmentStore().draftAttachments();
        if (!attachments.isEmpty())
            return attachments.first().filename;
    }
    return draftTitle.text(sessionTextContext);
}

QString WorkspaceSession::recoveryIndexKey(const QString &workspaceId)
{
    return QStringLiteral("queuedRecoveries.") + workspaceId;
}

// --- Construction ------------------------------------------------------------------------

WorkspaceSession::WorkspaceSession(Identity identity, vrax::VRAXClient client,
                                   std::shared_ptr<ConnectivityMonitor> connectivity,
                                   std::shared_ptr<WorkspaceInbox> inbox, std::optional<QString> queueOwnerID,
                                   std::shared_ptr<Preferences> defaults, std::function<void()> onSessionEnded,
                                   std::shared_ptr<NotificationBus> bus)
    : m_identity(std::move(identity)), m_client(std::move(client)), m_connectivity(std::move(connectivity)),
      m_inbox(std::move(inbox)),
      m_queueOwnerID(queueOwnerID ? queueOwnerID : (m_identity.user ? m_identity.user->id : std::nullopt)),
      m_defaults(std::move(defaults)), m_onSessionEnded(std::move(onSessionEnded)), m_bus(std::move(bus))
{
    m_list = makeModel<ConversationListModel>(m_client);
    m_projects = makeModel<ProjectListModel>(m_client);
    m_projects->onSessionEnded = m_onSessionEnded;
    m_company = makeModel<CompanyModel>(m_identity, m_client);
    m_company->setOnSessionEnded(m_onSessionEnded);
    m_search =
        makeModel<ConversationSearch>(m_client, m_list, headAgentOrEmpty(), grants(QStringLiteral("search:read")));
    m_search->onSessionEnded = m_onSessionEnded;
    m_agents = makeModel<AgentDirectory>(m_client);
    m_hireCatalog = makeModel<HireCatalog>(m_client);
    m_agentsOverview = makeModel<AgentsOverviewModel>(m_client, grants(QStringLiteral("runs:read")));
    m_agentsOverview->setOnSessionEnded(m_onSessionEnded);
    m_fileStore = makeModel<FileDirectory>(m_client, FileByteCache::shared());
    m_readState = ReadState::shared(m_identity.workspace.id, m_defaults);
    m_agents->setOnSessionEnded(m_onSessionEnded);
    m_hireCatalog->setOnSessionEnded(m_onSessionEnded);
    m_fileStore->onSessionEnded = m_onSessionEnded;
    m_agentName.set(headAgentFallbackName.text(sessionTextContext));
    m_list->onSessionEnded = m_onSessionEnded;
    const QPointer<WorkspaceSession> owner(this);
    m_list->onOwnWrite = [owner](const ConversationSummary &before, const QDateTime &at) {
        if (owner)
            owner->keepReadAfterOwnWrite(before, at);
    };
    if (m_bus) {
        // Delivered on the bus's (main) thread; gone with this object.
        m_runEventObserver =
            connect(m_bus.get(), &NotificationBus::workspaceRunEvent, this, [this](const WorkspaceRunEventInfo &info) {
                handleRunEvent(info.type.isEmpty() ? std::nullopt : std::optional<QString>(info.type), info.sessionId);
            });
    }
}

WorkspaceSession::~WorkspaceSession() = default;

WeakModel<WorkspaceSession> WorkspaceSession::weakSelf() const
{
    return WeakModel<WorkspaceSession>(std::const_pointer_cast<Model>(shared_from_this()));
}

void WorkspaceSession::keepTask(vrax::TaskHandle<void> task)
{
    std::erase_if(m_backgroundTasks, [](const vrax::TaskHandle<void> &t) { return t.isDone(); });
    if (task.isValid() && !task.isDone())
        m_backgroundTasks.push_back(std::move(task));
}

bool WorkspaceSession::grants(const QString &scope) const
{
    return m_identity.allows(scope);
}

bool WorkspaceSession::roleWorks() const
{
    return m_identity.role.isDeveloperOrHigher();
}

bool WorkspaceSession::mayWrite() const
{
    return roleWorks() && grants(QStringLiteral("sessions:write")) && grants(QStringLiteral("runs:create"));
}

QString WorkspaceSession::headAgentOrEmpty() const
{
    return m_identity.workspace.headAgentId.value_or(QString());
}

bool WorkspaceSession::isHeadAgent(const QString &agentId) const
{
    return m_identity.workspace.headAgentId && *m_identity.workspace.headAgentId == agentId;
}

// --- Start ----------------------------------------------------------------------------------

vrax::Task<void> WorkspaceSession::start(std::optional<ConversationSelection> selecting)
{
    return startTask(weakSelf(), std::move(selecting));
}

vrax::Task<void> WorkspaceSession::startTask(WeakModel<WorkspaceSession> weak,
                                             std::optional<ConversationSelection> selecting)
{
    // The head agent's name is looked up beside the list and awaited last.
    vrax::TaskGroup<void> nameChild;
    {
        auto self = weak.require();
        if (self->m_connectivity && !self->m_connectivityToken) {
            const QPointer<WorkspaceSession> owner(self.get());
            self->m_connectivityToken = self->m_connectivity->addRestoredHandler([owner]() {
                if (owner)
                    owner->connectivityRestored();
            });
        }
        nameChild.add(loadHeadAgentName(weak));
        if (self->grants(QStringLiteral("agents:read")))
            self->keepTask(vrax::spawn(refreshRosterOf(self->m_agents)));
        self->keepTask(vrax::spawn(refreshProjectsOf(self->m_projects)));
        self->keepTask(vrax::spawn(refreshCompanyOf(self->m_company)));
        // The stored recoveries of conversations that went away come back
        // beside the first page; they need nothing of the list.
        if (self->m_defaults) {
            const auto stored = self->m_defaults->mapValue(recoveryIndexKey(self->m_identity.workspace.id));
            if (stored && !stored->isEmpty())
                self->m_rebuildTask = spawnWeak(self.get(), &WorkspaceSession::rebuildRecoveries, *stored);
        }
    }
    {
        auto list = weak.require()->m_list;
        co_await list->reload();
    }
    {
        auto self = weak.require();
        if (!self->m_selection.get() && selecting)
            self->setSelection(selecting);
        if (!self->m_selection.get()) {
            const auto initial = self->m_list->initialConversation();
            if (initial)
                self->setSelection(ConversationSelection::session(initial->id));
            else if (self->m_list->state().isLoaded() && !self->m_isTornDown) {
                if (self->m_draftModel)
                    self->showDraft();
                else
                    self->startNewConversation(std::nullopt);
            }
        }
        self->setComposerFocusRequest(self->m_selection.get());
    }
    while (co_await nameChild.next()) {
    }
}

vrax::Task<void> WorkspaceSession::loadHeadAgentName(WeakModel<WorkspaceSession> weak)
{
    std::optional<QString> headAgentId;
    std::optional<vrax::VRAXClient> client;
    {
        auto self = weak.require();
        headAgentId = self->m_identity.workspace.headAgentId;
        client = self->m_client;
    }
    if (!headAgentId)
        co_return;
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(*headAgentId);
    std::optional<QString> candidate;
    try {
        const vrax::HTTPResponse reply = co_await sendRetryingInFlight(*client, spec);
        const vrax::JSONValue value = vrax::parseJSON(reply.body);
        if (const auto object = value.objectValue()) {
            if (const vrax::JSONValue *member = object->find(QStringLiteral("name"))) {
                const auto name = member->stringValue();
                if (name && !name->isEmpty())
                    candidate = *name;
            }
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        qCInfo(workspaceSessionLog) << "head agent name not read";
    }
    auto self = weak.require();
    self->applyAgentName(candidate);
}

void WorkspaceSession::applyAgentName(const std::optional<QString> &name)
{
    std::optional<QString> candidate = name;
    if (!candidate && m_identity.workspace.headAgentId) {
        for (const auto &summary : m_list->conversations()) {
            if (summary.agentId == m_identity.workspace.headAgentId && summary.agentName) {
                candidate = summary.agentName;
                break;
            }
        }
    }
    if (!candidate)
        return;
    if (nameCarriesHeadAgentTitle(candidate))
        candidate = headAgentTitleName.text(sessionTextContext);
    m_agentName.set(*candidate);
}

// --- Teardown ------------------------------------------------------------------------------

void WorkspaceSession::tearDown()
{
    m_isTornDown = true;
    ChangeBatch batch(this);
    setQueuedRecoveries({});
    setQueuedRecoveryReview(std::nullopt);
    m_queuedRecoveryError.set(std::nullopt);
    const auto configurations = std::exchange(m_agentConfigurations, {});
    for (const auto &configuration : configurations)
        configuration->close();
    if (m_runEventObserver)
        disconnect(m_runEventObserver);
    m_runEventObserver = {};
    m_listRefreshTask.cancel();
    m_connectivityReloadTask.cancel();
    m_rebuildTask.cancel();
    if (m_connectivityToken) {
        if (m_connectivity)
            m_connectivity->removeRestoredHandler(*m_connectivityToken);
        m_connectivityToken.reset();
    }
    // Every holder's models end here; the maps keep their entries.
    for (const auto &model : std::as_const(m_models))
        model->tearDown();
    const auto delivering = std::exchange(m_deliveringDrafts, {});
    for (const auto &model : delivering)
        model->tearDown();
    const auto preserved = std::exchange(m_preservedDrafts, {});
    for (const auto &draft : preserved)
        draft.model->tearDown();
    notifyChanged();
    if (m_draftModel)
        m_draftModel->tearDown();
    m_list->cancelCrawl();
    m_search->cancel();
    m_agents->tearDown();
    m_agentsOverview->tearDown();
    m_fileStore->tearDown();
    emit modelsChanged();
}

bool WorkspaceSession::hasUnsentWork() const
{
    if (!m_preservedDrafts.isEmpty() || !m_deliveringDrafts.isEmpty())
        return true;
    for (const auto &recovery : m_queuedRecoveries) {
        if (!recovery.messages.isEmpty())
            return true;
    }
    const auto holds = [](const ConversationModel &model) {
        return !model.draftText().isEmpty() || !model.attachmentStore().draftAttachments().isEmpty()
               || !model.outbox().isEmpty() || !model.recoveredDecisionAnswers().isEmpty();
    };
    for (const auto &model : m_models) {
        if (holds(*model))
            return true;
    }
    return m_draftModel && holds(*m_draftModel);
}

QList<std::shared_ptr<ConversationModel>> WorkspaceSession::heldModels() const
{
    QList<std::shared_ptr<ConversationModel>> held = m_models.values();
    if (m_draftModel)
        held.append(m_draftModel);
    held.append(m_deliveringDrafts);
    for (const auto &draft : m_preservedDrafts)
        held.append(draft.model);
    return held;
}

// --- Refresh and background reactions -------------------------------------------------------

vrax::Task<void> WorkspaceSession::refresh()
{
    return refreshTask(weakSelf());
}

bool WorkspaceSession::windowDidBecomeActive()
{
    if (m_isTornDown)
        return false;
    const auto now = vrax::Clock::current().monotonicNow();
    if (m_lastActivationRefresh && now - *m_lastActivationRefresh <= activationRefreshInterval)
        return false;
    m_lastActivationRefresh = now;
    keepTask(spawnWeak(this, [](WeakModel<WorkspaceSession> self) -> vrax::Task<void> { co_await refreshTask(self); }));
    return true;
}

vrax::Task<void> WorkspaceSession::refreshTask(WeakModel<WorkspaceSession> weak)
{
    std::shared_ptr<ConversationListModel> list;
    std::shared_ptr<ProjectListModel> projects;
    std::shared_ptr<CompanyModel> company;
    {
        auto self = weak.require();
        if (self->m_bus)
            self->m_bus->postWorkspaceRefreshRequested(self.get());
        const auto &selection = self->m_selection.get();
        if (selection && selection->isSession()) {
            if (auto model = self->m_models.value(*selection->sessionId())) {
                // A load under way gives way to the new one.
                model->load();
            }
        }
        if (self->m_inbox)
            self->m_inbox->refresh();
        list = self->m_list;
        projects = self->m_projects;
        company = self->m_company;
    }
    {
        vrax::TaskGroup<void> agentLoads;
        vrax::TaskGroup<void> runs;
        {
            auto self = weak.require();
            if (self->grants(QStringLiteral("agents:read")) && self->m_selection.get()
                && *self->m_selection.get() == ConversationSelection::agents()) {
                agentLoads.add(refreshRosterOf(self->m_agents));
                agentLoads.add(refreshActivityOf(self->m_agentsOverview));
                if (self->m_shownAgentId.get() && self->m_agentsOverview->canReadRuns())
                    runs.add(loadRunsOf(self->m_agentsOverview, *self->m_shownAgentId.get()));
            }
        }
        while (co_await runs.next()) {
        }
        while (co_await agentLoads.next()) {
        }
    }
    {
        vrax::TaskGroup<void> loads;
        loads.add(refreshProjectsOf(projects));
        loads.add(refreshCompanyOf(company));
        co_await reloadListOf(list);
        while (co_await loads.next()) {
        }
    }
    std::optional<ConversationSelection> selection = weak.require()->m_selection.get();
    if (selection && *selection == ConversationSelection::blueprint()) {
        co_await loadBlueprintOf(company);
    }
    selection = weak.require()->m_selection.get();
    if (selection && *selection == ConversationSelection::launch()) {
        co_await refreshLaunchOf(company->launch());
    }
    selection = weak.require()->m_selection.get();
    if (selection && *selection == ConversationSelection::overview()) {
        co_await loadOverviewOf(company->overview());
    }
    selection = weak.require()->m_selection.get();
    if (selection && *selection == ConversationSelection::company()) {
        vrax::TaskGroup<void> pages;
        pages.add(loadBlueprintOf(company));
        pages.add(refreshLaunchOf(company->launch()));
        pages.add(loadOverviewOf(company->overview()));
        while (co_await pages.next()) {
        }
    }
}

void WorkspaceSession::handleRunEvent(const std::optional<QString> &type, const std::optional<QString> &sessionId)
{
    if (m_isTornDown || !type || *type == QLatin1String("run.started"))
        return;
    if (sessionId && m_selection.get() && m_selection.get()->isSession(*sessionId) && m_models.contains(*sessionId))
        return; // the open conversation follows its own streams
    m_listRefreshTask = spawnWeak(this, &WorkspaceSession::delayedListReload);
}

vrax::Task<void> WorkspaceSession::delayedListReload(WeakModel<WorkspaceSession> weak)
{
    co_await vrax::sleep(runEventReloadDelay, vrax::ClockKind::continuous);
    auto list = weak.require()->m_list;
    co_await list->reload();
}

void WorkspaceSession::connectivityRestored()
{
    // Each conversation model resumes through its own handler on the
    // monitor; the session only mends a list whose first page failed.
    if (m_isTornDown)
        return;
    if (m_list->state().isFailed())
        m_connectivityReloadTask = spawnWeak(this, &WorkspaceSession::reloadList);
}

vrax::Task<void> WorkspaceSession::reloadList(WeakModel<WorkspaceSession> weak)
{
    auto list = weak.require()->m_list;
    co_await list->reload();
}

void WorkspaceSession::keepReadAfterOwnWrite(const ConversationSummary &before, const QDateTime &at)
{
    if (m_readState->isUnread(before))
        return;
    ConversationSummary copy = before;
    const QDateTime base = before.updatedAt.value_or(at);
    copy.updatedAt = std::max(base, at);
    m_readState->markSeen(copy);
}

// --- Selection and navigation ----------------------------------------------------------------

void WorkspaceSession::setSelection(const std::optional<ConversationSelection> &selection)
{
    const std::optional<ConversationSelection> previous = m_selection.get();
    m_selection.set(selection);
    selectionDidChange(previous);
}

void WorkspaceSession::selectionDidChange(const std::optional<ConversationSelection> &previous)
{
    const std::optional<ConversationSelection> current = m_selection.get();
    if (current == previous)
        return;
    ChangeBatch batch(this);
    m_keptUnreadId.set(std::nullopt);
    if (previous) {
        if (auto left = existingModel(*previous))
            left->setWatched(false);
    }
    if (previous && *previous == ConversationSelection::draft() && m_draftModel) {
        const auto &draft = *m_draftModel;
        if (draft.draftText().isEmpty() && draft.attachmentStore().draftAttachments().isEmpty() && isBlank(draft)
            && !draft.sessionId() && !isDelivering(draft)) {
            moveModel(m_draftModel, Holder::none);
            syncDraftContext();
            setHasDraft(false);
        }
    }
    if (!current)
        return;
    // model() makes the conversation's (or the draft's) model when there is none.
    auto shown = model(*current);
    if (shown)
        shown->setWatched(true);
    if (current->isSession()) {
        const QString id = *current->sessionId();
        if (const auto &filter = m_list->agentFilter(); filter && shown && shown->agentId() != *filter)
            m_list->setAgentFilter(std::nullopt);
        if (onConversationShown)
            onConversationShown(id);
        if (const auto summary = m_list->summary(id))
            m_readState->markSeen(*summary);
    }
}

void WorkspaceSession::requestNewProject()
{
    ++m_newProjectRequest;
    notifyChanged();
}

void WorkspaceSession::setHireRequest(std::optional<HireStart> request)
{
    ChangeBatch batch(this);
    m_hireRequest = std::move(request);
    notify(static_cast<Model::Signal>(&WorkspaceSession::hireRequestChanged));
    notifyChanged();
}

QMetaObject::Connection WorkspaceSession::observeHireRequest(QObject *receiver, std::function<void()> slot)
{
    return connect(this, &WorkspaceSession::hireRequestChanged, receiver, std::move(slot));
}

void WorkspaceSession::setQueuedRecoveryReview(const std::optional<QueuedConversationRecovery> &review)
{
    m_queuedRecoveryReview = review;
    m_queuedRecoveryPresentation = QUuid::createUuid();
    notifyChanged();
}

void WorkspaceSession::setQueuedRecoveries(QList<QueuedConversationRecovery> recoveries)
{
    m_queuedRecoveries = std::move(recoveries);
    notifyChanged();
}

void WorkspaceSession::openCompanySettings(const std::optional<CompanySettingsPage> &page)
{
    ChangeBatch batch(this);
    m_companySettingsRequest.set(page);
    if (!page) {
        ++m_companySettingsIndexRequest;
        notifyChanged();
    }
    setSelection(ConversationSelection::companySettings());
}

void WorkspaceSession::openHeadAgentConversation()
{
    // The newest conversation with the head agent among those the list shows
    // outside its Pinned section and the archive (one without an agent is
    // the head agent's); equal times keep the list's order.
    const std::optional<QString> &filter = m_list->agentFilter();
    const ConversationSummary *newest = nullptr;
    qint64 newestKey = 0;
    for (const ConversationSummary &summary : m_list->conversations()) {
        if (summary.isPinned || summary.isArchived || (filter && summary.agentId != filter))
            continue;
        if (summary.agentId && !summary.agentId->isEmpty() && !isHeadAgent(*summary.agentId))
            continue;
        const std::optional<QDateTime> &date = summary.updatedAt ? summary.updatedAt : summary.createdAt;
        const qint64 key = date && date->isValid() ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        if (!newest || key > newestKey) {
            newest = &summary;
            newestKey = key;
        }
    }
    if (newest) {
        setSelection(ConversationSelection::session(newest->id));
        return;
    }
    if (m_isTornDown)
        return;
    if (m_draftModel)
        showDraft();
    else
        startNewConversation(std::optional<QString>());
}

QString WorkspaceSession::agentName(const std::optional<QString> &agentId) const
{
    if (!agentId || isHeadAgent(*agentId))
        return m_agentName;
    if (const auto info = m_agents->agentInfo(*agentId))
        return info->name;
    if (auto named = m_list->agentNameOf(*agentId))
        return *std::move(named);
    return agentFallbackName.text(sessionTextContext);
}

QList<AgentChoice> WorkspaceSession::agentOptions(const QSet<QString> &agentIds) const
{
    QList<AgentChoice> choices;
    for (const auto &id : agentIds)
        choices.append(AgentChoice{id, agentName(id), isHeadAgent(id)});
    return choices;
}

bool WorkspaceSession::agentHasHire(const QString &agentId) const
{
    const auto info = m_agents->agentInfo(agentId);
    return info && info->hire.has_value();
}

std::shared_ptr<AgentConfiguration> WorkspaceSession::agentConfiguration(const QString &agentId)
{
    if (auto existing = m_agentConfigurations.value(agentId))
        return existing;
    const QPointer<WorkspaceSession> owner(this);
    auto configuration = makeModel<AgentConfiguration>(m_client, m_identity, agentId,
                                                       [owner]() { return owner && !owner->m_isTornDown; });
    configuration->setOnSessionEnded(m_onSessionEnded);
    m_agentConfigurations.insert(agentId, configuration);
    return configuration;
}

void WorkspaceSession::syncDraftContext()
{
    ChangeBatch batch(this);
    m_draftAgentId.set(m_draftModel ? std::optional<QString>(m_draftModel->agentId()) : std::nullopt);
    m_draftProjectId.set(m_draftModel ? m_draftModel->draftProjectId() : std::nullopt);
}

bool WorkspaceSession::isShowingConversation(const std::optional<QString> &id) const
{
    if (!isWindowActive)
        return false;
    const auto &selection = m_selection.get();
    if (selection && *selection == ConversationSelection::inbox())
        return true;
    if (!id || !selection)
        return false;
    return selection->isSession(*id);
}

QString WorkspaceSession::title(const ConversationSelection &selection) const
{
    using Kind = ConversationSelection::Kind;
    switch (selection.kind()) {
    case Kind::company:
        return companyTitle.text(sessionTextContext);
    case Kind::companySettings:
        return settingsTitle.text(sessionTextContext);
    case Kind::inbox:
        return inboxTitle.text(sessionTextContext);
    case Kind::agents:
        return agentsTitle.text(sessionTextContext);
    case Kind::blueprint:
        return blueprintTitle.text(sessionTextContext);
    case Kind::launch:
        return launchTitle.text(sessionTextContext);
    case Kind::overview:
        return overviewTitle.text(sessionTextContext);
    case Kind::draft:
        return draftTitle.text(sessionTextContext);
    case Kind::session:
        break;
    }
    if (const auto summary = m_list->summary(*selection.sessionId()))
        return summary->displayTitle();
    return conversationFallbackTitle.text(sessionTextContext);
}

bool WorkspaceSession::showsUnread(const ConversationSummary &summary) const
{
    if (!m_readState->isUnread(summary))
        return false;
    const auto &selection = m_selection.get();
    if (!selection || !selection->isSession(summary.id))
        return true;
    return m_keptUnreadId.get() == summary.id;
}

} // namespace velko
