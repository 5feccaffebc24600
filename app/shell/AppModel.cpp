#include "app/shell/AppModel.h"

#include "app/conversations/AttachmentStaging.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/decisions/DecisionCenter.h"
#include "app/decisions/SystemNotifier.h"
#include "app/decisions/WorkspaceStatus.h"
#include "app/files/FileByteCache.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/CallbackRouter.h"
#include "app/platform/DesktopNotifications.h"
#include "app/platform/Log.h"
#include "app/platform/NetworkPath.h"
#include "app/platform/Preferences.h"
#include "app/quickentry/QuickEntryController.h"
#include "app/quickentry/QuickEntryHotKey.h"
#include "app/shell/AppUpdater.h"

#include "sdk/core/async/Sleep.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>

namespace velko {

namespace {

constexpr auto windowOpeningGuard = std::chrono::seconds(2);
// A burst of workspace events refreshes the counts once, this long after the last.
constexpr auto statusReloadDelay = std::chrono::seconds(2);

// The first line of a text, cut at 80 characters: enough to recognise it.
QString unsentPreview(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        return trimmed.size() > 80 ? trimmed.left(80) + QChar(u'\u2026') : trimmed;
    }
    return text;
}

QString filesPreview(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

} // namespace

AppModel::AppModel(Platform platform)
    : m_preferences(std::move(platform.preferences)), m_announcer(platform.announcer),
      m_followUpQueues(platform.followUpQueues ? platform.followUpQueues : &ConversationFollowUpQueues::shared()),
      m_staging(platform.staging ? platform.staging : &AttachmentStaging::shared()),
      m_fileCache(platform.fileCache ? std::move(platform.fileCache) : &FileByteCache::shared),
      m_bus(std::make_shared<NotificationBus>()), m_callbacks(std::make_unique<CallbackRouter>()),
      m_updater(std::move(platform.updater))
{
    // Quick entry first: its hot key (registered now when it is on) may be
    // pressed before anything else is ready.
    m_quickEntry = makeModel<QuickEntryController>(makeModel<QuickEntryHotKey>(m_preferences.get(), platform.hotKeys));
    FileByteCache::attachEpochStore(m_preferences.get());
    m_fileCacheEpoch = FileByteCache::epoch();

    m_connectivity = makeModel<ConnectivityMonitor>(true, std::move(platform.networkPath));
    m_notifier = std::make_shared<SystemNotifier>(std::move(platform.notifications));

    AuthController::Dependencies auth;
    auth.credentials = std::move(platform.credentials);
    auth.preferences = m_preferences.get();
    auth.appleCredentials = std::move(platform.appleCredentials);
    auth.makeClient = std::move(platform.makeClient);
    m_auth = makeModel<AuthController>(std::move(auth));
    m_decisions = makeModel<DecisionCenter>(m_notifier, m_connectivity, m_preferences, m_bus);
    m_status = makeModel<WorkspaceStatus>(m_connectivity);

    // Every callback holds its target weakly: when it is gone, nothing happens.
    const std::weak_ptr<AuthController> weakAuth = m_auth;
    // The model lives as long as the process; the callbacks live in models it owns.
    const auto sessionEnded = [this, weakAuth](const vrax::VRAXClient &client) {
        if (const auto a = weakAuth.lock())
            m_tasks.spawn(a->handleSessionEnd(client));
    };
    m_decisions->onSessionEnded = sessionEnded;
    m_status->onSessionEnded = sessionEnded;
    m_status->onAccessRefused = [this, weakAuth](const AppError &error, const vrax::VRAXClient &client) {
        if (const auto a = weakAuth.lock())
            m_tasks.spawn(a->handleAccessRefused(error, client));
    };
    m_decisions->onNeedsWindow = [this]() { showMainWindow(); };
    m_decisions->onSwitchWorkspace = [this](const WorkspaceSummary &target, std::function<void()> hold) {
        confirmWorkspaceSwitch(target, std::move(hold));
    };
    m_decisions->onWorkspaceEvent = [this](const QString &type) { handleWorkspaceEvent(type); };
    m_auth->onPhaseChange = [this](const AuthPhase &phase) { handlePhaseChange(phase); };

    followMenuBarExtra(showsMenuBarExtra());
    if (platform.restoresAtStart)
        m_tasks.spawn(restoreTask(m_auth));
}

AppModel::~AppModel()
{
    if (m_auth)
        m_auth->onPhaseChange = nullptr;
}

vrax::Task<> AppModel::restoreTask(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->restore();
}

vrax::Task<> AppModel::switchTask(std::weak_ptr<AuthController> weak, WorkspaceSummary target)
{
    if (const auto auth = weak.lock())
        co_await auth->switchWorkspace(std::move(target));
}

// --- Sign-in phase -----------------------------------------------------------------

void AppModel::handlePhaseChange(const AuthPhase &phase)
{
    const std::optional<vrax::VRAXClient> client = m_auth->client();
    m_decisions->authPhaseChanged(phase, client);
    m_status->phaseChanged(phase, client);
    const std::weak_ptr<AuthController> weakAuth = m_auth;
    const std::weak_ptr<Model> weakSelf = weak_from_this();
    m_quickEntry->bind(
        phase.is(AuthPhase::Kind::ready) ? std::optional<Identity>(*phase.identity()) : std::nullopt, client,
        m_connectivity,
        [this, weakAuth](const vrax::VRAXClient &ended) {
            if (const auto a = weakAuth.lock())
                m_tasks.spawn(a->handleSessionEnd(ended));
        },
        [weakSelf](const QString &workspaceId, const ConversationSummary &conversation) {
            if (const auto self = std::static_pointer_cast<AppModel>(weakSelf.lock()))
                self->showCreatedConversation(workspaceId, conversation.id);
        });
    if (phase.is(AuthPhase::Kind::ready) && onWorkspaceReady)
        onWorkspaceReady(*phase.identity());
    if (!phase.is(AuthPhase::Kind::signedOut))
        return;
    // A new epoch: files cached for the person who left are not shown again.
    FileByteCache::signOut(m_fileCache());
    m_followUpQueues->releaseAll();
    setIfChanged(m_fileCacheEpoch, FileByteCache::epoch());
}

void AppModel::showCreatedConversation(const QString &workspaceId, const QString &conversationId)
{
    const AuthPhase &phase = m_auth->phase();
    if (!phase.is(AuthPhase::Kind::ready) || phase.identity()->workspace.id != workspaceId)
        return;
    showMainWindow();
    m_decisions->show(Destination::conversation(conversationId));
}

void AppModel::handleWorkspaceEvent(const QString &type)
{
    if (!m_status->isEnabled() || !m_status->isBound())
        return;
    const bool counts = type == QLatin1String("stream.ready") || type.startsWith(QLatin1String("bridge."))
                        || type.startsWith(QLatin1String("run.")) || type == QLatin1String("approval.requested")
                        || type == QLatin1String("task.confirmation_required");
    if (counts)
        m_status->scheduleRefresh(statusReloadDelay);
}

void AppModel::handleActivation()
{
    if (m_status->isEnabled() && m_status->isBound())
        m_status->scheduleRefresh(std::chrono::nanoseconds(0));
    m_tasks.spawn(m_auth->refreshMemberships());
    m_tasks.spawn(m_decisions->refreshPermission());
}

// --- Menu-bar extra -------------------------------------------------------------------

bool AppModel::showsMenuBarExtra() const
{
    return m_preferences->boolValue(QStringLiteral("menuBar.showsExtra")).value_or(false);
}

void AppModel::setShowsMenuBarExtra(bool shows)
{
    if (showsMenuBarExtra() == shows)
        return;
    m_preferences->setValue(QStringLiteral("menuBar.showsExtra"), shows);
    followMenuBarExtra(shows);
    notifyChanged();
}

void AppModel::followMenuBarExtra(bool shows)
{
    // Starting does nothing until the counts are bound to a signed-in company.
    if (m_status->isEnabled() == shows)
        return;
    m_status->setEnabled(shows);
    if (shows)
        m_status->start();
    else
        m_status->stop();
}

// --- Windows -------------------------------------------------------------------------

void AppModel::setOpenMainWindowAction(std::function<void()> action)
{
    if (!m_openMainWindowAction)
        m_openMainWindowAction = std::move(action);
}

void AppModel::openNewMainWindow()
{
    if (m_openMainWindowAction)
        m_openMainWindowAction();
}

void AppModel::openNewMainWindow(const QString &workspaceId, const ConversationSelection &selection)
{
    nextWindowSelection = PendingWindowSelection{workspaceId, selection};
    openNewMainWindow();
}

void AppModel::showMainWindow()
{
    if (raiseMainWindow && raiseMainWindow())
        return;
    if (m_windowOpening.isValid() && !m_windowOpening.isDone())
        return;
    if (m_openWindowCount > 0 && raiseMainWindow)
        return;
    if (!m_openMainWindowAction)
        return;
    m_windowOpening = vrax::spawn([]() -> vrax::Task<> { co_await vrax::sleep(windowOpeningGuard); }());
    m_openMainWindowAction();
}

void AppModel::mainWindowDidAppear()
{
    setIfChanged(m_openWindowCount, m_openWindowCount + 1);
    m_windowOpening.cancel();
    m_windowOpening = {};
}

void AppModel::mainWindowDidDisappear()
{
    setIfChanged(m_openWindowCount, std::max(0, m_openWindowCount - 1));
}

// --- Switching company -----------------------------------------------------------------

void AppModel::confirmWorkspaceSwitch(const WorkspaceSummary &target, std::function<void()> beforeSwitch)
{
    const std::weak_ptr<AuthController> weakAuth = m_auth;
    TaskRegistry *tasks = &m_tasks;
    auto perform = [weakAuth, tasks, target, beforeSwitch]() {
        if (beforeSwitch)
            beforeSwitch();
        tasks->spawn(switchTask(weakAuth, target));
    };
    // The windows' sessions: the first that holds unsent work is named.
    QList<std::shared_ptr<WorkspaceSession>> open;
    std::shared_ptr<WorkspaceSession> holding;
    for (const std::shared_ptr<WorkspaceSession> &session : workspaceSessions()) {
        if (session->isTornDown())
            continue;
        open.append(session);
        if (!holding && session->hasUnsentWork())
            holding = session;
    }
    if (!holding && unsentWork().isEmpty()) {
        perform();
        return;
    }
    QString company = holding ? holding->identity().workspace.name : QString();
    if (company.isEmpty() && m_auth->phase().identity())
        company = m_auth->phase().identity()->workspace.name;
    //: Title of the notice before switching to another company while drafts are unsent.
    const QString title = tr("Switch to “%1”?").arg(target.name);
    //: Message of the notice before switching company; %1 is the company being left.
    const QString message = tr("Unsent messages, attached files and drafts in “%1” will be discarded.").arg(company);
    if (onSwitchNeedsConfirmation) {
        onSwitchNeedsConfirmation(title, message, perform);
        return;
    }
    // The notice goes to the active window, else to the one holding the work.
    std::shared_ptr<WorkspaceSession> host = holding;
    for (const std::shared_ptr<WorkspaceSession> &session : open)
        if (session->isWindowActive) {
            host = session;
            break;
        }
    if (!host) {
        perform();
        return;
    }
    WorkspaceNotice notice;
    notice.title = title;
    notice.message = message;
    //: Alert button that switches organizations and discards unsent work.
    notice.action = WorkspaceNotice::Action{tr("Switch"), false, perform};
    notice.isTransient = false;
    host->setNotice(notice);
}

// --- Unsent work and quitting --------------------------------------------------------------

QUuid AppModel::addUnsentWorkSource(std::function<QStringList()> source)
{
    const QUuid token = QUuid::createUuid();
    m_unsentWorkSources.insert(token, std::move(source));
    return token;
}

void AppModel::removeUnsentWorkSource(const QUuid &token)
{
    m_unsentWorkSources.remove(token);
}

QStringList AppModel::unsentWork() const
{
    QStringList lines;
    for (const auto &source : m_unsentWorkSources)
        lines += source();
    return lines;
}

QStringList AppModel::unsentWorkOf(const ConversationModel &model)
{
    QStringList lines;
    for (const OutgoingMessage &message : model.outbox()) {
        QStringList names;
        for (const auto &file : message.attachments)
            names.append(file.filename);
        lines.append(message.text.trimmed().isEmpty() ? filesPreview(names) : unsentPreview(message.text));
    }
    // A draft of blanks is still something the person typed.
    QStringList draftFiles;
    for (const DraftAttachment &file : model.attachmentStore().draftAttachments())
        draftFiles.append(file.filename);
    if (!model.draftText().isEmpty())
        lines.append(unsentPreview(model.draftText()));
    else if (!draftFiles.isEmpty())
        lines.append(filesPreview(draftFiles));
    for (const RecoveredDecisionAnswer &answer : model.recoveredDecisionAnswers())
        lines.append(unsentPreview(answer.text));
    return lines;
}

QStringList AppModel::unsentWorkOf(const WorkspaceSession &session)
{
    QStringList lines;
    for (const std::shared_ptr<ConversationModel> &model : session.heldModels())
        if (model)
            lines += unsentWorkOf(*model);
    lines += session.queuedRecoveryPreviews();
    return lines;
}

QString AppModel::nextToolbarIdentifier()
{
    const int n = m_toolbarIdentifiers++;
    return n == 0 ? QStringLiteral("main") : QStringLiteral("main-%1").arg(n + 1);
}

void AppModel::addWorkspaceSession(const std::shared_ptr<WorkspaceSession> &session)
{
    m_workspaceSessions.removeIf([](const std::weak_ptr<WorkspaceSession> &weak) { return weak.expired(); });
    m_workspaceSessions.append(session);
}

QList<std::shared_ptr<WorkspaceSession>> AppModel::workspaceSessions() const
{
    QList<std::shared_ptr<WorkspaceSession>> sessions;
    for (const std::weak_ptr<WorkspaceSession> &weak : m_workspaceSessions)
        if (auto session = weak.lock())
            sessions.append(std::move(session));
    return sessions;
}

QString AppModel::quitAlertText(const QStringList &lines)
{
    QStringList shown;
    for (const QString &line : lines.mid(0, 3))
        shown.append(QStringLiteral("“") + line + QStringLiteral("”"));
    if (lines.size() > 3)
        shown.append(QStringLiteral("…"));
    //: Quit alert text before the list of messages that would be lost.
    return tr("If you quit now, these queued messages will be lost:\n")
           + shown.join(u'\n')
           //: Quit alert text after the list; Cancel is the alert's button.
           + tr("\n\nCancel keeps Velko AI open so you can recover them.");
}

void AppModel::requestQuit()
{
    if (m_isWaitingForQuit)
        return;
    m_isWaitingForQuit = true;
    notifyChanged();
    m_quit = spawnWeak(this, &AppModel::quitTask);
}

vrax::Task<> AppModel::quitTask(WeakModel<AppModel> self)
{
    ConversationFollowUpQueues *queues = nullptr;
    std::shared_ptr<FileByteCache> cache;
    if (auto model = self.lock()) {
        queues = model->m_followUpQueues;
        cache = model->m_fileCache();
    }
    if (!queues)
        co_return;
    // No time limit: the quit waits as long as the storage and the trimming take.
    auto flushing = queues->flushForQuit();
    const std::optional<QStringList> unsaved = co_await std::move(flushing);
    if (cache) {
        auto trimming = cache->trim();
        co_await std::move(trimming);
    }
    auto model = self.lock();
    if (!model)
        co_return;
    QStringList lines = unsaved.value_or(QStringList());
    lines += model->unsentWork();
    qCInfo(Log::tasks()) << "Quit requested with" << lines.size() << "unsent items";
    if (lines.isEmpty()) {
        model->finishQuit();
        co_return;
    }
    emit model->quitConfirmationNeeded(lines);
}

void AppModel::answerQuit(bool quitAnyway)
{
    if (!m_isWaitingForQuit)
        return;
    if (quitAnyway) {
        finishQuit();
        return;
    }
    m_followUpQueues->resumeAfterCancelledQuit();
    m_isWaitingForQuit = false;
    notifyChanged();
}

void AppModel::finishQuit()
{
    // Files staged for uploads that will not happen now.
    m_staging->removeAll();
    m_isQuitApproved = true;
    emit quitApproved();
}

} // namespace velko
