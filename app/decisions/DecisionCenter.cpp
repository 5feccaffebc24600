#include "app/decisions/DecisionCenter.h"

#include "app/conversations/ConversationModel.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "app/platform/Preferences.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {

QString centreText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("velko::DecisionCenter", text, comment);
}

WorkspaceNotice centreNotice(QString title, QString message, bool transient)
{
    WorkspaceNotice notice;
    notice.title = std::move(title);
    notice.message = std::move(message);
    notice.isTransient = transient;
    return notice;
}

QString centreAlreadyAnsweredTitle()
{
    return centreText("Already Answered");
}

QString centreAlreadyAnsweredBody()
{
    return centreText("This request was already answered elsewhere.");
}

} // namespace

DecisionCenter::DecisionCenter(std::shared_ptr<SystemNotifier> notifier,
                               std::shared_ptr<ConnectivityMonitor> connectivity,
                               std::shared_ptr<Preferences> preferences, std::shared_ptr<NotificationBus> bus)
    : m_notifier(std::move(notifier)), m_connectivity(std::move(connectivity)), m_preferences(std::move(preferences)),
      m_bus(std::move(bus))
{
}

DecisionCenter::~DecisionCenter()
{
    if (m_inbox)
        m_inbox->stop();
    if (m_connectivityToken && m_connectivity)
        m_connectivity->removeRestoredHandler(*m_connectivityToken);
}

void DecisionCenter::track(vrax::TaskHandle<> task)
{
    std::erase_if(m_otherTasks, [](const vrax::TaskHandle<> &t) { return t.isDone(); });
    m_otherTasks.push_back(std::move(task));
}

// --- Binding --------------------------------------------------------------------

void DecisionCenter::authPhaseChanged(const AuthPhase &phase, const std::optional<vrax::VRAXClient> &client)
{
    // The hooks are installed here rather than in the constructor: the
    // centre's weak pointer exists only once makeModel has made it.
    if (!m_hooksInstalled) {
        m_hooksInstalled = true;
        const WeakModel<DecisionCenter> weak(weak_from_this());
        m_notifier->onResponse = [weak](const NotificationResponse &response, const QString &workspaceId) {
            if (auto centre = weak.lock())
                centre->receive(response, workspaceId);
        };
        m_notifier->isOnScreen = [weak](const std::optional<QString> &sessionId) {
            auto centre = weak.lock();
            auto presenter = centre ? centre->m_presenter.lock() : nullptr;
            return presenter && presenter->isShowing(sessionId);
        };
        m_notifier->isConversationOnScreen = [weak](const QString &sessionId) {
            auto centre = weak.lock();
            auto presenter = centre ? centre->m_presenter.lock() : nullptr;
            return presenter && presenter->isWindowActive() && presenter->shownConversation() == sessionId;
        };
        if (m_connectivity)
            m_connectivityToken = m_connectivity->addRestoredHandler([weak] {
                if (auto centre = weak.lock())
                    centre->connectivityReturned();
            });
        track(spawnWeak(this, &DecisionCenter::refreshPermissionTask));
    }
    switch (phase.kind()) {
    case AuthPhase::Kind::ready:
        if (client && phase.identity())
            bind(*phase.identity(), *client);
        return;
    case AuthPhase::Kind::failed:
        unbind(false);
        return;
    case AuthPhase::Kind::choosingWorkspace:
    case AuthPhase::Kind::awaitingAIConsent:
    case AuthPhase::Kind::signedOut:
        unbind(true);
        m_pendingDestination.reset();
        m_pendingNotices.clear();
        if (phase.kind() == AuthPhase::Kind::signedOut && !m_pendingResponses.empty()) {
            qCInfo(Log::notifications()) << "Dropping" << m_pendingResponses.size()
                                         << "notification responses after sign-out";
            for (const auto &held : m_pendingResponses) {
                if (held.response.kind != NotificationResponse::Kind::open)
                    ++m_responsesDroppedAtSignOut;
            }
            m_pendingResponses.clear();
        }
        return;
    default:
        return;
    }
}

std::optional<QString> DecisionCenter::boundWorkspaceId() const
{
    if (!m_binding)
        return std::nullopt;
    return m_binding->workspaceId;
}

void DecisionCenter::bind(const Identity &identity, const vrax::VRAXClient &client)
{
    const QString workspaceId = identity.workspace.id;
    if (m_binding && m_binding->workspaceId == workspaceId
        && &m_binding->client.configuration() == &client.configuration() && m_inbox)
        return;
    if (!m_binding || m_binding->workspaceId == workspaceId) {
        unbind(false);
    } else {
        unbind(true);
        m_pendingDestination.reset();
        m_pendingNotices.clear();
    }
    const bool roleCounts = identity.role.isDeveloperOrHigher();
    const bool canDecide = roleCounts && identity.allows(QStringLiteral("runs:create"));
    const bool canChangeAgentRules = roleCounts && identity.allows(QStringLiteral("agents:write"));
    const bool canManageTasks = roleCounts && identity.allows(QStringLiteral("sessions:write"));
    auto feed = makeModel<WorkspaceFeed>(client, m_bus);
    auto inbox = makeModel<WorkspaceInbox>(client, identity.workspace.headAgentId, m_connectivity, canDecide,
                                           canChangeAgentRules, identity.inboxPermissionNote(), feed);
    const WeakModel<DecisionCenter> weak(weak_from_this());
    inbox->onUpdate = [weak, workspaceId](const WorkspaceInbox::Update &update) {
        if (auto centre = weak.lock())
            centre->inboxDidUpdate(update, workspaceId);
    };
    inbox->onTaskConfirmation = [weak, workspaceId](const WorkspaceInbox::TaskConfirmation &task) {
        if (auto centre = weak.lock())
            centre->taskNeedsConfirmation(task.taskId, task.sessionId, workspaceId);
    };
    inbox->onTaskCompleted = [weak](const QString &taskId) {
        if (auto centre = weak.lock())
            centre->taskCompleted(taskId);
    };
    inbox->onWorkspaceEvent = [weak](const QString &type) {
        if (auto centre = weak.lock(); centre && centre->onWorkspaceEvent)
            centre->onWorkspaceEvent(type);
    };
    inbox->onSessionEnded = [weak, client] {
        if (auto centre = weak.lock(); centre && centre->onSessionEnded)
            centre->onSessionEnded(client);
    };
    inbox->onNotificationDecisionFailed =
        [weak, workspaceId](const QString &runId, const std::optional<DecisionItem> &item, const AppError &error) {
            if (auto centre = weak.lock())
                centre->decisionFailed(runId, item, error, workspaceId);
        };
    m_binding = Binding{workspaceId, identity.workspace.headAgentId, client, identity.memberships, canManageTasks};
    m_inbox = inbox;
    notifyChanged();
    qCInfo(Log::notifications()).noquote() << "Decisions attached to workspace" << Log::escaped(workspaceId);
    inbox->start();
    if (identity.workspace.headAgentId)
        feed->start(std::nullopt);
    replayHeldResponses();
    if (m_responsesDroppedAtSignOut > 0) {
        m_responsesDroppedAtSignOut = 0;
        postDroppedNotice(false);
    }
}

void DecisionCenter::unbind(bool clearingNotifications)
{
    if (m_inbox) {
        m_inbox->stop();
        m_inbox.reset();
        notifyChanged();
    }
    m_binding.reset();
    m_postTasks.clear(); // cancels the announcements under way
    m_taskKeysBySession.clear();
    if (clearingNotifications) {
        m_notifier->withdrawAll();
        m_notifier->setDockBadge(0);
    }
}

// --- Permission -----------------------------------------------------------------

void DecisionCenter::setPermission(SystemNotifier::Permission permission)
{
    setIfChanged(m_permission, permission);
}

vrax::Task<> DecisionCenter::refreshPermission()
{
    const WeakModel<DecisionCenter> self(weak_from_this());
    const std::shared_ptr<SystemNotifier> notifier = m_notifier;
    auto reading = notifier->currentPermission();
    const SystemNotifier::Permission permission = co_await std::move(reading);
    if (auto centre = self.lock())
        centre->setPermission(permission);
}

vrax::Task<> DecisionCenter::refreshPermissionTask(WeakModel<DecisionCenter> self)
{
    const std::shared_ptr<SystemNotifier> notifier = self.require()->m_notifier;
    auto reading = notifier->currentPermission();
    const SystemNotifier::Permission permission = co_await std::move(reading);
    if (auto centre = self.lock())
        centre->setPermission(permission);
}

vrax::Task<> DecisionCenter::requestPermission()
{
    const WeakModel<DecisionCenter> self(weak_from_this());
    const std::shared_ptr<SystemNotifier> notifier = m_notifier;
    auto asking = notifier->requestPermission();
    co_await std::move(asking);
    auto refreshing = refreshPermissionTask(self);
    co_await std::move(refreshing);
    if (auto centre = self.lock(); centre && centre->m_inbox)
        centre->m_notifier->setDockBadge(centre->m_inbox->decisionCount());
}

// --- Destinations and notices -----------------------------------------------------

QUuid DecisionCenter::registerPresenter(const std::shared_ptr<DecisionPresenter> &presenter)
{
    const QUuid token = QUuid::createUuid();
    m_presenter = presenter;
    m_presenterToken = token;
    if (m_pendingDestination) {
        const Destination destination = *m_pendingDestination;
        m_pendingDestination.reset();
        present(destination, *presenter);
    }
    const QList<WorkspaceNotice> notices = m_pendingNotices;
    m_pendingNotices.clear();
    for (const auto &notice : notices)
        presenter->setNotice(notice);
    return token;
}

void DecisionCenter::unregisterPresenter(const QUuid &token)
{
    if (m_presenterToken != token)
        return;
    m_presenter.reset();
    m_presenterToken.reset();
}

void DecisionCenter::show(const Destination &destination)
{
    if (auto presenter = m_presenter.lock()) {
        present(destination, *presenter);
        return;
    }
    m_pendingDestination = destination;
    if (onNeedsWindow)
        onNeedsWindow();
}

void DecisionCenter::present(const Destination &destination, DecisionPresenter &presenter)
{
    if (const auto *c = std::get_if<Destination::Conversation>(&destination.value)) {
        presenter.selectConversation(c->sessionId, c->focusesAnswer);
    } else if (const auto *s = std::get_if<Destination::CompanySettings>(&destination.value)) {
        presenter.openCompanySettings(s->page);
    } else if (std::holds_alternative<Destination::Inbox>(destination.value)) {
        presenter.selectInbox();
    } else if (std::holds_alternative<Destination::NewConversation>(destination.value)) {
        if (presenter.isTornDown())
            return;
        if (presenter.hasDraft())
            presenter.showDraft();
        else
            presenter.startNewConversation(std::nullopt);
    } else if (std::holds_alternative<Destination::Agents>(destination.value)) {
        if (!presenter.allows(QStringLiteral("agents:read")))
            return;
        presenter.clearShownAgent();
        presenter.selectAgents();
    }
}

void DecisionCenter::showNotice(const WorkspaceNotice &notice)
{
    if (auto presenter = m_presenter.lock()) {
        presenter->setNotice(notice);
        return;
    }
    m_pendingNotices.append(notice);
}

// --- Responses -------------------------------------------------------------------

bool DecisionCenter::appliesNow(const NotificationResponse &response) const
{
    if (response.kind == NotificationResponse::Kind::open || response.kind == NotificationResponse::Kind::confirmTask)
        return true;
    return m_inbox->hasLoaded() || m_inbox->availability() == WorkspaceInbox::Availability::noPermission;
}

void DecisionCenter::receive(const NotificationResponse &response, const QString &workspaceId)
{
    const auto now = vrax::Clock::current().continuousNow();
    if (m_binding && m_inbox) {
        if (workspaceId != m_binding->workspaceId) {
            explainOtherWorkspace(response, workspaceId);
            return;
        }
        if (appliesNow(response)) {
            apply(response);
            return;
        }
        qCInfo(Log::notifications()) << "Holding a notification response until the inbox loads";
        m_pendingResponses.push_back(HeldResponse{response, workspaceId, now});
        return;
    }
    qCInfo(Log::notifications()) << "Holding a notification response until the workspace opens";
    m_pendingResponses.push_back(HeldResponse{response, workspaceId, now});
}

void DecisionCenter::replayHeldResponses()
{
    if (!m_binding || !m_inbox || m_pendingResponses.empty())
        return;
    std::vector<HeldResponse> held;
    held.swap(m_pendingResponses);
    const auto now = vrax::Clock::current().continuousNow();
    bool expired = false;
    for (const auto &entry : held) {
        if (!m_binding || !m_inbox) {
            m_pendingResponses.push_back(entry);
            continue;
        }
        if (entry.response.kind != NotificationResponse::Kind::open && now - entry.heldAt > holdLimit) {
            qCInfo(Log::notifications()) << "A held notification response expired; not applied";
            expired = true;
            continue;
        }
        if (entry.workspaceId == m_binding->workspaceId) {
            if (appliesNow(entry.response))
                apply(entry.response);
            else
                m_pendingResponses.push_back(entry);
        } else {
            explainOtherWorkspace(entry.response, entry.workspaceId);
        }
    }
    if (expired)
        postDroppedNotice(true);
}

void DecisionCenter::postDroppedNotice(bool expired)
{
    showNotice(centreNotice(
        centreText("Decide Again"),
        expired ? centreText("What you chose in a notification wasn't applied because the company took too long to "
                             "open. Decide again in Waiting for You.")
                : centreText("What you chose in a notification wasn't applied because you weren't signed in. Decide "
                             "again in Waiting for You."),
        true));
}

void DecisionCenter::explainOtherWorkspace(const NotificationResponse &response, const QString &workspaceId)
{
    std::optional<WorkspaceSummary> membership;
    if (m_binding) {
        for (const auto &m : m_binding->memberships) {
            if (m.id == workspaceId)
                membership = m;
        }
    }
    WorkspaceNotice notice;
    notice.title = centreText("Decision From Another Company");
    if (membership) {
        notice.message =
            centreText("It belongs to \u201C%1\u201D. Switch to that company to decide.").arg(membership->name);
        if (membership->isAccessible && onSwitchWorkspace) {
            const WeakModel<DecisionCenter> weak(weak_from_this());
            const WorkspaceSummary target = *membership;
            notice.action =
                WorkspaceNotice::Action{centreText("Switch to \u201C%1\u201D").arg(membership->name), true,
                                        [weak, target, response, workspaceId] {
                                            auto centre = weak.lock();
                                            if (!centre || !centre->onSwitchWorkspace)
                                                return;
                                            centre->onSwitchWorkspace(target, [weak, response, workspaceId] {
                                                if (auto c = weak.lock())
                                                    c->holdAgain(response, workspaceId);
                                            });
                                        }};
        }
    } else {
        notice.message = centreText("It belongs to a company that isn't open. Switch to it to decide.");
    }
    qCInfo(Log::notifications()).noquote()
        << "Notification response for another workspace" << Log::escaped(workspaceId);
    showNotice(notice);
}

void DecisionCenter::holdAgain(const NotificationResponse &response, const QString &workspaceId)
{
    m_pendingResponses.push_back(HeldResponse{response, workspaceId, vrax::Clock::current().continuousNow()});
}

void DecisionCenter::apply(const NotificationResponse &response)
{
    if (!m_inbox)
        return;
    const std::shared_ptr<WorkspaceInbox> inbox = m_inbox;
    const QString runId = response.runId.value_or(QString());
    switch (response.kind) {
    case NotificationResponse::Kind::open:
        show(response.sessionId ? Destination::conversation(*response.sessionId, response.focusesAnswer)
                                : Destination::inbox());
        return;
    case NotificationResponse::Kind::approve: {
        const WeakModel<DecisionCenter> weak(weak_from_this());
        const std::optional<QString> sessionId = response.sessionId;
        inbox->approve(runId, response.signature, true,
                       [weak, runId, sessionId](WorkspaceInbox::ApproveOutcome outcome) {
                           if (auto centre = weak.lock())
                               centre->approveFinished(outcome, runId, sessionId);
                       });
        return;
    }
    case NotificationResponse::Kind::reviewDecline:
        reviewDecline(runId, response.sessionId);
        return;
    case NotificationResponse::Kind::resume: {
        const auto current = inbox->signature(runId);
        if (!response.signature || !current || *current != *response.signature) {
            requestChanged(runId, response.sessionId, std::nullopt);
            return;
        }
        inbox->decide(runId, QStringLiteral("resume"), std::nullopt, true);
        return;
    }
    case NotificationResponse::Kind::answer: {
        const auto current = inbox->signature(runId);
        if (!response.signature || !current || *current != *response.signature) {
            requestChanged(runId, response.sessionId, response.text);
            return;
        }
        const QString trimmed = response.text.trimmed();
        if (trimmed.isEmpty())
            return;
        if (const auto body = inbox->answerBody(trimmed, runId, true))
            inbox->decide(runId, QStringLiteral("respond"), body, true);
        return;
    }
    case NotificationResponse::Kind::confirmTask:
        confirmTask(response.taskId, response.sessionId.value_or(QString()), response.execute);
        return;
    }
}

void DecisionCenter::approveFinished(WorkspaceInbox::ApproveOutcome outcome, const QString &runId,
                                     const std::optional<QString> &sessionId)
{
    switch (outcome) {
    case WorkspaceInbox::ApproveOutcome::handled:
        return;
    case WorkspaceInbox::ApproveOutcome::requestChanged:
        requestChanged(runId, sessionId, std::nullopt);
        return;
    case WorkspaceInbox::ApproveOutcome::needsReview:
        reviewInApp(sessionId);
        return;
    }
}

void DecisionCenter::requestChanged(const QString &runId, const std::optional<QString> &sessionId,
                                    const std::optional<QString> &answer)
{
    if (!m_inbox)
        return;
    qCInfo(Log::notifications()).noquote()
        << "Notification decision for" << Log::escaped(runId) << "not applied: the request changed";
    const auto item = m_inbox->item(runId);
    if (item && item->sessionId)
        show(Destination::conversation(*item->sessionId));
    else if (sessionId)
        show(Destination::conversation(*sessionId));
    else
        show(Destination::inbox());
    if (m_inbox->availability() != WorkspaceInbox::Availability::available)
        return;
    if (!m_inbox->signature(runId)) {
        showNotice(centreNotice(centreAlreadyAnsweredTitle(), centreAlreadyAnsweredBody(), true));
        return;
    }
    if (answer)
        showNotice(centreNotice(centreText("Request Changed"),
                                centreText("Your answer \u201C%1\u201D wasn't sent because the question changed. "
                                           "Review the current question.")
                                    .arg(*answer),
                                true));
    else
        showNotice(centreNotice(centreText("Request Changed"),
                                centreText("Your choice in the notification wasn't applied because the request "
                                           "changed. Review the current request."),
                                true));
}

void DecisionCenter::reviewInApp(const std::optional<QString> &sessionId)
{
    show(sessionId ? Destination::conversation(*sessionId) : Destination::inbox());
    showNotice(centreNotice(
        centreText("Review This Request"),
        centreText("Allow from the notification isn't available for this request. Choose what to do here."), true));
}

void DecisionCenter::reviewDecline(const QString &runId, const std::optional<QString> &sessionId)
{
    if (m_inbox && m_inbox->canDecide()) {
        const auto item = m_inbox->item(runId);
        if (item && item->kind.is(DecisionItem::Kind::Case::approval)) {
            show(Destination::inbox());
            m_inbox->openApprovalReview(runId, ApprovalReviewRequest::Kind(ApprovalReviewRequest::Kind::Reject{}));
            return;
        }
    }
    show(sessionId ? Destination::conversation(*sessionId) : Destination::inbox());
}

void DecisionCenter::postFailure(const QString &title, const QString &body, const QString &workspaceId,
                                 const std::optional<QString> &sessionId)
{
    track(vrax::spawn(m_notifier->postFailureNotice(title, body, workspaceId, sessionId)));
}

void DecisionCenter::confirmTask(const QString &taskId, const QString &sessionId, bool execute)
{
    if (!m_binding)
        return;
    const QString key = QStringLiteral("task:") + taskId;
    m_notifier->withdraw({key});
    if (auto it = m_taskKeysBySession.find(sessionId); it != m_taskKeysBySession.end()) {
        it->remove(key);
        if (it->isEmpty())
            m_taskKeysBySession.erase(it);
    }
    const QString workspaceId = m_binding->workspaceId;
    std::optional<QByteArray> body;
    try {
        body = m_binding->client
                   .encode(vrax::JSONValue(vrax::JSONObject{{QStringLiteral("execute"), vrax::JSONValue(execute)}}))
                   .asJson()
                   ->data;
    } catch (...) {
    }
    if (!m_binding->canManageTasks || !body) {
        const AppError refused(AppError::Kind::noPermission, ErrorRecovery::none());
        postFailure(refused.title(), refused.message(), workspaceId, sessionId);
        return;
    }
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId)
                + QStringLiteral("/todos/") + vrax::VRAXClient::pathSegment(taskId) + QStringLiteral("/confirm");
    spec.body = vrax::RequestBody::json(*body);
    spec.idempotent = true;
    spec.options.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    track(spawnWeak(this, &DecisionCenter::sendTaskConfirmation, spec, m_binding->client, taskId, sessionId,
                    workspaceId, execute));
}

vrax::Task<> DecisionCenter::sendTaskConfirmation(WeakModel<DecisionCenter> self, vrax::RequestSpec spec,
                                                  vrax::VRAXClient client, QString taskId, QString sessionId,
                                                  QString workspaceId, bool execute)
{
    std::optional<AppError> failure;
    try {
        auto sending = sendRetryingInFlight(client, spec);
        co_await std::move(sending);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto centre = self.lock();
    if (!centre)
        co_return;
    if (!failure) {
        qCInfo(Log::notifications()).noquote()
            << "Task" << Log::escaped(taskId) << "answered from a notification (execute" << execute << ")";
        if (centre->onWorkspaceEvent)
            centre->onWorkspaceEvent(QStringLiteral("run.local"));
        if (centre->m_bus)
            centre->m_bus->postWorkspaceRunEvent(WorkspaceRunEventInfo{QStringLiteral("run.local"), sessionId});
        co_return;
    }
    qCCritical(Log::notifications()).noquote()
        << "Task confirmation failed for" << Log::escaped(taskId) << ":" << AppError::kindName(failure->kind);
    switch (failure->kind) {
    case AppError::Kind::notFound:
    case AppError::Kind::conflict:
        centre->postFailure(centreAlreadyAnsweredTitle(), centreAlreadyAnsweredBody(), workspaceId, sessionId);
        co_return;
    case AppError::Kind::cancelled:
        co_return;
    case AppError::Kind::sessionEnded:
        if (centre->onSessionEnded)
            centre->onSessionEnded(client);
        co_return;
    default:
        centre->postFailure(failure->title(), centreText("Your decision didn't go through: %1.").arg(failure->title()),
                            workspaceId, sessionId);
        co_return;
    }
}

void DecisionCenter::decisionFailed(const QString &runId, const std::optional<DecisionItem> &item,
                                    const AppError &error, const QString &workspaceId)
{
    Q_UNUSED(runId)
    if (error.kind == AppError::Kind::notFound || error.kind == AppError::Kind::conflict) {
        postFailure(centreAlreadyAnsweredTitle(), centreAlreadyAnsweredBody(), workspaceId,
                    item ? item->sessionId : std::nullopt);
        return;
    }
    const QString note = centreText("Your decision didn't go through: %1.").arg(error.title());
    if (item) {
        announce(announcement(*item, note), item, workspaceId);
        return;
    }
    postFailure(error.title(), error.message(), workspaceId, std::nullopt);
}

// --- Announcements --------------------------------------------------------------

DecisionAnnouncement DecisionCenter::announcement(const DecisionItem &item, std::optional<QString> failureNote) const
{
    return DecisionAnnouncement::forItem(item, m_inbox && m_inbox->canDecide(), std::move(failureNote));
}

bool DecisionCenter::preference(const char *key) const
{
    if (!m_preferences)
        return true;
    return m_preferences->boolValue(QString::fromLatin1(key)).value_or(true);
}

bool DecisionCenter::isStillWaiting(const std::optional<QString> &runId) const
{
    if (!runId)
        return true;
    return m_inbox && m_inbox->signature(*runId).has_value();
}

void DecisionCenter::announce(const DecisionAnnouncement &announcement, const std::optional<DecisionItem> &item,
                              const QString &workspaceId, std::function<bool()> isStillWaiting)
{
    if (!preference("notifications.decisionBanners") && !announcement.failureNote)
        return;
    const QUuid token = QUuid::createUuid();
    if (!isStillWaiting) {
        const WeakModel<DecisionCenter> weak(weak_from_this());
        const std::optional<QString> runId = announcement.runId;
        isStillWaiting = [weak, runId] {
            if (!runId)
                return true;
            auto centre = weak.lock();
            return centre && centre->isStillWaiting(runId);
        };
    }
    // Finished posts leave the map here, never from inside their own task.
    std::erase_if(m_postTasks, [](const auto &entry) { return entry.second.isDone(); });
    vrax::TaskHandle<> posting = spawnWeak(this, &DecisionCenter::postAnnouncement, token, announcement, item, m_inbox,
                                           workspaceId, std::move(isStillWaiting));
    m_postTasks.emplace(token, std::move(posting));
}

vrax::Task<> DecisionCenter::postAnnouncement(WeakModel<DecisionCenter> self, QUuid token,
                                              DecisionAnnouncement announcement, std::optional<DecisionItem> item,
                                              std::shared_ptr<WorkspaceInbox> inbox, QString workspaceId,
                                              std::function<bool()> isStillWaiting)
{
    if (announcement.kind == DecisionAnnouncement::Kind::approval && announcement.canAct) {
        if (item && inbox) {
            auto asking = inbox->notificationApprovalOption(*item);
            const WorkspaceInbox::AllowOnceRoute route = co_await std::move(asking);
            announcement.canAct = route.kind != WorkspaceInbox::AllowOnceRoute::Kind::none;
        } else {
            announcement.canAct = false;
        }
    }
    inbox.reset();
    std::shared_ptr<SystemNotifier> notifier = self.require()->m_notifier;
    auto posting = notifier->post(announcement, workspaceId, isStillWaiting);
    co_await std::move(posting);
    auto centre = self.lock();
    if (!centre)
        co_return;
    centre.reset();
    auto refreshing = refreshPermissionTask(self);
    co_await std::move(refreshing);
}

void DecisionCenter::inboxDidUpdate(const WorkspaceInbox::Update &update, const QString &workspaceId)
{
    m_notifier->setDockBadge(update.count);
    QSet<QString> gone = update.resolvedRunIds;
    gone.unite(update.changedRunIds);
    if (!gone.isEmpty())
        m_notifier->withdraw(gone.values());
    if (update.isFirstLoad) {
        track(vrax::spawn(m_notifier->withdrawStale(workspaceId, update.pendingSignatures)));
    } else {
        for (const auto &item : update.added)
            announce(announcement(item), item, workspaceId);
    }
    replayHeldResponses();
}

void DecisionCenter::taskNeedsConfirmation(const QString &taskId, const std::optional<QString> &sessionId,
                                           const QString &workspaceId)
{
    if (!sessionId) {
        qCInfo(Log::notifications()).noquote()
            << "Task" << Log::escaped(taskId) << "waits for confirmation outside a conversation; not announced";
        return;
    }
    const QString key = QStringLiteral("task:") + taskId;
    m_taskKeysBySession[*sessionId].insert(key);
    const WeakModel<DecisionCenter> weak(weak_from_this());
    const QString session = *sessionId;
    announce(DecisionAnnouncement::forTask(taskId, session, m_binding && m_binding->canManageTasks), std::nullopt,
             workspaceId, [weak, session, key] {
                 auto centre = weak.lock();
                 return centre && centre->m_taskKeysBySession.value(session).contains(key);
             });
}

void DecisionCenter::taskCompleted(const QString &taskId)
{
    const QString key = QStringLiteral("task:") + taskId;
    m_notifier->withdraw({key});
    for (auto it = m_taskKeysBySession.begin(); it != m_taskKeysBySession.end();) {
        it->remove(key);
        if (it->isEmpty())
            it = m_taskKeysBySession.erase(it);
        else
            ++it;
    }
}

void DecisionCenter::noteReply(const ReplyNotice &notice)
{
    if (!preference("notifications.replyBanners"))
        return;
    if (!m_binding || notice.workspaceId != m_binding->workspaceId)
        return;
    if (m_replyRunsBySession.value(notice.sessionId).contains(notice.runId))
        return;
    const bool inFront = m_notifier->isApplicationInFront && m_notifier->isApplicationInFront();
    const auto presenter = m_presenter.lock();
    if (inFront && presenter && presenter->isWindowActive() && presenter->shownConversation() == notice.sessionId)
        return;
    m_replyRunsBySession[notice.sessionId].insert(notice.runId);
    track(vrax::spawn(m_notifier->postReply(notice, notice.body())));
}

void DecisionCenter::conversationShown(const QString &sessionId)
{
    const QSet<QString> runs = m_replyRunsBySession.take(sessionId);
    if (!runs.isEmpty())
        m_notifier->removeReplyNotices(runs.values());
    if (m_taskKeysBySession.contains(sessionId))
        m_notifier->withdraw(m_taskKeysBySession.take(sessionId).values());
}

void DecisionCenter::connectivityReturned()
{
    if (!m_inbox || !m_inbox->isRunning())
        return;
    m_inbox->refresh();
    if (!m_inbox->hasStream() && m_inbox->liveUpdates() != WorkspaceInbox::LiveUpdates::unavailable)
        m_inbox->openStream();
}

} // namespace velko
