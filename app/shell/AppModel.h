#pragma once

// AppModel: the one root model of the process. It owns the process-wide
// models (sign-in, connectivity, system notifications, decisions, status
// counts, the updater, the callback router), wires their callbacks to one
// another, follows the sign-in phase on their behalf, brings a main window
// forward or asks for one, and holds the one quit path of the application.
//
//   auto model = velko::makeModel<velko::AppModel>(std::move(platform));
//   connect(model.get(), &AppModel::quitConfirmationNeeded, ...);   // the quit alert
//   connect(model.get(), &AppModel::quitApproved, qApp, &QCoreApplication::quit);
//   model->requestQuit();   // menu, last window, SIGTERM/SIGINT, session manager
//
// Quitting first waits (with no time limit) until every follow-up queue is
// stored and the file cache is trimmed, then counts the unsent work that
// open windows hold (outbox messages, drafts, recovered answers) together
// with the queued messages that could not be stored. Nothing to lose: the
// application quits. Otherwise the person is asked; "Cancel" keeps it
// running. A second request while one waits starts nothing new.
//
// The platform's Linux implementations are made by the program's entry and
// handed in; nothing here picks one itself. Main thread only.

#include "app/auth/AuthController.h"
#include "app/conversations/ConversationSelection.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/platform/NetworkPath.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AccessibilityAnnouncer;
class AppUpdater;
class AttachmentStaging;
class CallbackRouter;
class ConnectivityMonitor;
class ConversationFollowUpQueues;
class ConversationModel;
class DecisionCenter;
class DesktopNotifications;
class FileByteCache;
class NetworkPath;
class NotificationBus;
class GlobalHotKeyRegistering;
class Preferences;
class QuickEntryController;
class SystemNotifier;
class WorkspaceSession;
class WorkspaceStatus;
struct WorkspaceSummary;

// The page or conversation a newly opened main window of that company shows.
struct PendingWindowSelection
{
    QString workspaceId;
    ConversationSelection selection;
};

class AppModel : public Model
{
    Q_OBJECT

public:
    // What the program's entry makes for the models: the desktop's side.
    struct Platform
    {
        std::shared_ptr<CredentialStore> credentials;
        std::shared_ptr<Preferences> preferences; // the user defaults
        std::shared_ptr<AppleCredentialStateProviding> appleCredentials;
        std::shared_ptr<DesktopNotifications> notifications;
        std::unique_ptr<NetworkPath> networkPath; // null: always online
        AccessibilityAnnouncer *announcer = nullptr;
        std::shared_ptr<AppUpdater> updater;
        // The process-wide registries; tests hand in their own.
        ConversationFollowUpQueues *followUpQueues = nullptr;      // null: ConversationFollowUpQueues::shared()
        const AttachmentStaging *staging = nullptr;                // null: AttachmentStaging::shared()
        std::function<std::shared_ptr<FileByteCache>()> fileCache; // empty: FileByteCache::shared
        AuthController::ClientMaker makeClient;                    // empty: the application's clients
        GlobalHotKeyRegistering *hotKeys = nullptr;                // null: no global shortcut here
        bool restoresAtStart = true;
    };

    // Use makeModel<AppModel>(std::move(platform)).
    explicit AppModel(Platform platform);
    ~AppModel() override;

    const std::shared_ptr<AuthController> &auth() const { return m_auth; }
    const std::shared_ptr<ConnectivityMonitor> &connectivity() const { return m_connectivity; }
    const std::shared_ptr<SystemNotifier> &notifier() const { return m_notifier; }
    const std::shared_ptr<DecisionCenter> &decisions() const { return m_decisions; }
    const std::shared_ptr<WorkspaceStatus> &status() const { return m_status; }
    const std::shared_ptr<AppUpdater> &updater() const { return m_updater; }
    // Quick entry with its global hot key; lives as long as the model.
    const std::shared_ptr<QuickEntryController> &quickEntry() const { return m_quickEntry; }
    const std::shared_ptr<NotificationBus> &bus() const { return m_bus; }
    const std::shared_ptr<Preferences> &preferences() const { return m_preferences; }
    CallbackRouter &callbacks() const { return *m_callbacks; }
    AccessibilityAnnouncer *announcer() const { return m_announcer; }
    // Work no model keeps (a write that must finish after its sheet closed).
    TaskRegistry &tasks() { return m_tasks; }

    // --- Windows ---------------------------------------------------------------

    // Observed: main windows whose root view is on screen; never below 0.
    int openWindowCount() const { return m_openWindowCount; }
    // Observed: the file cache's epoch, raised at every sign-out.
    qint64 fileCacheEpoch() const { return m_fileCacheEpoch; }

    // Opens a new main window; set by the first main window that appears (it
    // keeps the first one given).
    void setOpenMainWindowAction(std::function<void()> action);
    bool hasOpenMainWindowAction() const { return bool(m_openMainWindowAction); }
    // Opens another main window (the window's "Open in New Window").
    void openNewMainWindow();
    // Opens another main window that starts on `selection` of that company
    // ("Open in New Window" of the sidebar and the window's command); a
    // request not yet taken is replaced.
    void openNewMainWindow(const QString &workspaceId, const ConversationSelection &selection);
    // Brings a main window forward (true) or finds none to bring (false); set
    // by the shell's views, which know the windows.
    std::function<bool()> raiseMainWindow;

    // Brings a main window forward, or asks for a new one at most once per 2
    // seconds while none appears.
    void showMainWindow();
    void mainWindowDidAppear();
    void mainWindowDidDisappear();

    // Where the ready phase's window opens its workspace session; the main
    // window sets it and the session it makes registers its unsent work.
    std::function<void(const Identity &)> onWorkspaceReady;

    // What the next main window of that company shows first; the window that
    // opens that company takes it (a window of another company leaves it).
    std::optional<PendingWindowSelection> nextWindowSelection;
    // The next main window toolbar's identifier: "main", then "main-2",
    // "main-3"… in the order windows ask; never reused while the process runs.
    QString nextToolbarIdentifier();
    // Every window's workspace session, held weakly: a session leaves the
    // table once nothing else holds it.
    void addWorkspaceSession(const std::shared_ptr<WorkspaceSession> &session);
    QList<std::shared_ptr<WorkspaceSession>> workspaceSessions() const;

    // --- Switching company -------------------------------------------------------

    // Switches now, or, when open windows hold unsent work, asks first through
    // onSwitchNeedsConfirmation (the window's notice); without that hook it
    // switches.
    void confirmWorkspaceSwitch(const WorkspaceSummary &target, std::function<void()> beforeSwitch = {});
    std::function<void(const QString &title, const QString &message, std::function<void()> perform)>
        onSwitchNeedsConfirmation;

    // --- Unsent work and quitting ----------------------------------------------

    // A source of unsent work (a window's workspace session): each line stands
    // for one message, draft or answer that has not reached the platform.
    QUuid addUnsentWorkSource(std::function<QStringList()> source);
    void removeUnsentWorkSource(const QUuid &token);
    QStringList unsentWork() const;
    // The lines of one conversation: its outbox messages, its draft (text or
    // files) and its recovered answers.
    static QStringList unsentWorkOf(const ConversationModel &model);
    // The lines of a window's session: every conversation model it holds
    // (open conversations, the draft, delivering and preserved drafts) and
    // the queued messages waiting in its recoveries.
    static QStringList unsentWorkOf(const WorkspaceSession &session);

    // The one quit path: the quit command, the last window closing, SIGTERM
    // and SIGINT, the session manager. Returns at once.
    void requestQuit();
    bool isWaitingForQuit() const { return m_isWaitingForQuit; }
    // The quit was approved (nothing unsent, or "Quit Anyway"): windows close
    // without asking again.
    bool isQuitApproved() const { return m_isQuitApproved; }
    // The person's answer to quitConfirmationNeeded.
    void answerQuit(bool quitAnyway);
    // The quit alert's informative text for these lines.
    static QString quitAlertText(const QStringList &lines);

    // --- Menu-bar extra ------------------------------------------------------------

    // Whether the tray's status item is shown ("menuBar.showsExtra", default
    // false). The status counts poll only while it is.
    bool showsMenuBarExtra() const;
    // Stores the value only when it differs from the stored one.
    void setShowsMenuBarExtra(bool shows);

    // --- Activation ---------------------------------------------------------------

    // The application became active.
    void handleActivation();

signals:
    // Unsent work would be lost: ask the person, then answerQuit().
    void quitConfirmationNeeded(const QStringList &lines);
    // Everything is stored or given up: the application may end now.
    void quitApproved();

private:
    void handlePhaseChange(const AuthPhase &phase);
    void handleWorkspaceEvent(const QString &type);
    void showCreatedConversation(const QString &workspaceId, const QString &conversationId);
    void followMenuBarExtra(bool shows);
    void finishQuit();
    static vrax::Task<> quitTask(WeakModel<AppModel> self);
    static vrax::Task<> restoreTask(std::weak_ptr<AuthController> auth);
    static vrax::Task<> switchTask(std::weak_ptr<AuthController> auth, WorkspaceSummary target);

    std::shared_ptr<Preferences> m_preferences;
    AccessibilityAnnouncer *m_announcer = nullptr;
    ConversationFollowUpQueues *m_followUpQueues = nullptr;
    const AttachmentStaging *m_staging = nullptr;
    std::function<std::shared_ptr<FileByteCache>()> m_fileCache;

    std::shared_ptr<NotificationBus> m_bus;
    std::unique_ptr<CallbackRouter> m_callbacks;
    std::shared_ptr<AppUpdater> m_updater;
    std::shared_ptr<QuickEntryController> m_quickEntry;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    std::shared_ptr<SystemNotifier> m_notifier;
    std::shared_ptr<AuthController> m_auth;
    std::shared_ptr<DecisionCenter> m_decisions;
    std::shared_ptr<WorkspaceStatus> m_status;

    int m_openWindowCount = 0;
    int m_toolbarIdentifiers = 0;
    qint64 m_fileCacheEpoch = 0;
    std::function<void()> m_openMainWindowAction;
    vrax::TaskHandle<> m_windowOpening;
    QMap<QUuid, std::function<QStringList()>> m_unsentWorkSources;
    QList<std::weak_ptr<WorkspaceSession>> m_workspaceSessions;
    bool m_isWaitingForQuit = false;
    bool m_isQuitApproved = false;
    vrax::TaskHandle<> m_quit;
    TaskRegistry m_tasks;
};

} // namespace velko
