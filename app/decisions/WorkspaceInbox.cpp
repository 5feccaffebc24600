#include "app/decisions/WorkspaceInbox.h"

#include "app/company/CompanyJSONFields.h"
#include "app/conversations/ConversationModel.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "app/platform/NetworkPath.h"
#include "sdk/core/EventStream.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/endpoints/NotificationsAPI.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/ListNotificationsResponse.h"
#include "sdk/schema/types/RespondToRunRequest.h"
#include "sdk/schema/types/TenantInbox.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace velko {

namespace {

const QSet<QString> &inboxWaitingRunStatuses()
{
    static const QSet<QString> statuses{QStringLiteral("awaiting_approval"), QStringLiteral("awaiting_input"),
                                        QStringLiteral("paused")};
    return statuses;
}

bool inboxListsKind(const DecisionItem &item)
{
    return item.kind.is(DecisionItem::Kind::Case::approval) || item.kind.is(DecisionItem::Kind::Case::input)
           || item.kind.is(DecisionItem::Kind::Case::paused);
}

std::optional<QString> inboxString(const std::optional<vrax::JSONObject> &object, const char *key)
{
    if (!object)
        return std::nullopt;
    const auto value = object->value(QString::fromLatin1(key));
    return value ? value->stringValue() : std::nullopt;
}

QString inboxResolvedElsewhereText()
{
    //: Inbox note after a decision the platform had already taken
    return QCoreApplication::translate("velko::WorkspaceInbox", "This request was already answered elsewhere.");
}

// One departed run read: its identifier when it no longer waits.
vrax::Task<std::optional<QString>> inboxCheckOneRun(QString runId, vrax::VRAXClient client)
{
    try {
        const vrax::RunsAPI api{client};
        auto reading = api.getRun(runId);
        const vrax::GetRunResponse run = co_await std::move(reading);
        if (!inboxWaitingRunStatuses().contains(run.status.rawValue()))
            co_return runId;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.kind == AppError::Kind::notFound)
            co_return runId;
    }
    co_return std::nullopt;
}

} // namespace

WorkspaceInbox::WorkspaceInbox(vrax::VRAXClient client, std::optional<QString> headAgentId,
                               std::shared_ptr<ConnectivityMonitor> connectivity, bool canDecide,
                               bool canChangeAgentRules, std::optional<QString> decideRefusal,
                               std::shared_ptr<WorkspaceFeed> feed)
    : m_canDecide(canDecide), m_canChangeAgentRules(canChangeAgentRules), m_decideRefusal(std::move(decideRefusal)),
      m_client(std::move(client)), m_headAgentId(std::move(headAgentId)), m_connectivity(std::move(connectivity)),
      m_feed(std::move(feed))
{
}

WorkspaceInbox::~WorkspaceInbox()
{
    for (const auto &model : std::as_const(m_approvalControllers))
        model->tearDown();
    for (const auto &model : std::as_const(m_completedApprovalControllers))
        model->tearDown();
}

// --- Lifecycle -------------------------------------------------------------------

void WorkspaceInbox::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    refresh();
    openStream();
    startPolling();
}

void WorkspaceInbox::refresh()
{
    if (!m_isRunning || m_availability.get() != Availability::available)
        return;
    m_refreshTask.cancel();
    const Generation::Ticket ticket = m_refreshGeneration.advance();
    m_refreshTask = spawnWeak(this, &WorkspaceInbox::load, ticket);
}

void WorkspaceInbox::stop()
{
    ChangeBatch batch(this);
    m_isRunning = false;
    m_approvalReview.reset();
    for (const auto &model : std::as_const(m_approvalControllers))
        model->tearDown();
    for (const auto &model : std::as_const(m_completedApprovalControllers))
        model->tearDown();
    m_approvalControllers.clear();
    m_completedApprovalControllers.clear();
    m_approvalControllerNames.clear();
    notifyChanged();
    m_feed->stop();
    m_refreshTask.cancel();
    m_restartTask.cancel();
    m_pollTask.cancel();
    m_streamToken.reset();
    m_hasStream = false;
    m_streamTask.cancel();
    for (auto &entry : m_approvalCallTasks)
        entry.second.cancel();
    m_approvalCallTasks.clear();
    m_approvalCalls.clear();
    onUpdate = nullptr;
    onTaskConfirmation = nullptr;
    onTaskCompleted = nullptr;
    onNotificationDecisionFailed = nullptr;
    onSessionEnded = nullptr;
    onWorkspaceEvent = nullptr;
}

// --- Queries ---------------------------------------------------------------------

std::optional<DecisionItem> WorkspaceInbox::item(const QString &runId) const
{
    const auto list = m_items.carriedValue();
    if (!list)
        return std::nullopt;
    for (const auto &item : *list) {
        if (item.runId == runId)
            return item;
    }
    return std::nullopt;
}

std::optional<QString> WorkspaceInbox::signature(const QString &runId) const
{
    if (!m_known)
        return std::nullopt;
    const auto it = m_known->constFind(runId);
    if (it == m_known->constEnd())
        return std::nullopt;
    return *it;
}

QList<DecisionItem> WorkspaceInbox::waitingDecisions() const
{
    QList<DecisionItem> result;
    for (const auto &item : m_items.carriedValue().value_or(QList<DecisionItem>())) {
        if (inboxListsKind(item))
            result.append(item);
    }
    return result;
}

bool WorkspaceInbox::isDeciding(const QString &runId) const
{
    const auto model = m_approvalControllers.value(runId);
    return model && model->live() && model->live()->isDeciding;
}

LoadState<QList<PendingToolCall>> WorkspaceInbox::approvalCalls(const QString &signature) const
{
    return loadStateFor(m_approvalCalls, signature);
}

// --- Loading ---------------------------------------------------------------------

std::pair<qint64, qint64> WorkspaceInbox::extraCountsReader(const vrax::JSONValue &reply)
{
    const auto counts = reply[QStringLiteral("counts")];
    if (!counts || !counts->objectValue())
        return {0, 0};
    const auto number = [&counts](const char *key) -> qint64 {
        const auto value = (*counts)[QString::fromLatin1(key)];
        return value ? value->intValue().value_or(0) : 0;
    };
    return {number("review"), number("proposal")};
}

QHash<QString, QString> WorkspaceInbox::goalsReader(const vrax::JSONValue &reply)
{
    QHash<QString, QString> goals;
    const auto items = reply[QStringLiteral("items")];
    // Named: a range over the array inside a temporary optional would dangle.
    const auto elements = items ? items->arrayValue() : std::nullopt;
    if (!elements)
        return goals;
    for (const auto &element : *elements) {
        const auto object = element.objectValue();
        const auto id = inboxString(object, "id");
        const auto goal = inboxString(object, "goal");
        if (!id || !goal)
            continue;
        const QString trimmed = goal->trimmed();
        if (!trimmed.isEmpty())
            goals.insert(*id, trimmed);
    }
    return goals;
}

QList<ObjectiveReview> WorkspaceInbox::reviewsReader(const vrax::JSONValue &reply)
{
    QList<ObjectiveReview> reviews;
    for (const vrax::JSONObject &object : jsonObjectList(reply.objectValue(), QStringLiteral("reviews"))) {
        if (auto review = ObjectiveReview::parse(object))
            reviews.append(std::move(*review));
    }
    return reviews;
}

QList<CompanyProposal> WorkspaceInbox::proposalsReader(const vrax::JSONValue &reply)
{
    QList<CompanyProposal> proposals;
    for (const vrax::JSONObject &object : jsonObjectList(reply.objectValue(), QStringLiteral("proposals"))) {
        if (auto proposal = CompanyProposal::fromJSON(object))
            proposals.append(std::move(*proposal));
    }
    return proposals;
}

void WorkspaceInbox::applyReviewsAndProposals(const vrax::JSONValue &reply)
{
    const QList<ObjectiveReview> fresh = reviewsReader(reply);
    const auto freshFor = [&fresh](const QString &objectiveId) -> const ObjectiveReview * {
        for (const auto &review : fresh) {
            if (review.objectiveId == objectiveId)
                return &review;
        }
        return nullptr;
    };
    // A verdict stays shown while the platform still lists the result exactly
    // as it was decided; a changed or departed result forgets it.
    const QList<QString> decided = m_reviewedSnapshots.keys();
    for (const auto &objectiveId : decided) {
        const ObjectiveReview *now = freshFor(objectiveId);
        if (!now || !(*now == m_reviewedSnapshots.value(objectiveId))) {
            m_reviewOutcomes.modify([&objectiveId](auto &outcomes) { outcomes.remove(objectiveId); });
            m_reviewFailures.modify([&objectiveId](auto &failures) { failures.remove(objectiveId); });
            m_reviewedSnapshots.remove(objectiveId);
        }
    }
    for (const auto &review : m_reviews.get()) {
        const ObjectiveReview *now = freshFor(review.objectiveId);
        if (!now || !(*now == review))
            m_reviewFailures.modify([&review](auto &failures) { failures.remove(review.objectiveId); });
    }
    m_reviews.set(fresh);
    m_proposals.set(proposalsReader(reply));
    m_extraCounts = extraCountsReader(reply);
}

vrax::Task<> WorkspaceInbox::load(WeakModel<WorkspaceInbox> self, Generation::Ticket generation)
{
    std::optional<QList<DecisionItem>> previous;
    std::optional<vrax::VRAXClient> clientHeld;
    std::optional<QString> headAgentId;
    {
        auto inbox = self.require();
        previous = inbox->m_items.carriedValue();
        inbox->setItems(LoadState<QList<DecisionItem>>::loading(previous));
        clientHeld = inbox->m_client;
        headAgentId = inbox->m_headAgentId;
    }
    const vrax::VRAXClient client = *clientHeld;
    std::optional<AppError> failure;
    std::optional<vrax::TenantInbox> typed;
    vrax::JSONValue raw;
    try {
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("GET");
        spec.path = QStringLiteral("/api/v1/analytics/inbox");
        spec.query.append(vrax::QueryItem{QStringLiteral("limit"), QString::number(loadLimit)});
        auto sending = sendRetryingInFlight(client, spec);
        const vrax::HTTPResponse reply = co_await std::move(sending);
        try {
            raw = vrax::parseJSON(reply.body);
            typed.emplace(vrax::decodeValue<vrax::TenantInbox>(raw));
        } catch (const std::exception &error) {
            failure =
                AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromUtf8(error.what()));
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    if (failure) {
        if (inbox->m_refreshGeneration.isCurrent(generation))
            inbox->loadFailed(*failure, previous);
        co_return;
    }
    if (!inbox->m_refreshGeneration.isCurrent(generation) || !inbox->m_isRunning)
        co_return;

    const QHash<QString, QString> goals = goalsReader(raw);
    QList<DecisionItem> waiting;
    for (const auto &entry : typed->items) {
        DecisionItem item = DecisionItem::fromInboxItem(entry, headAgentId);
        if (const auto it = goals.constFind(entry.id); it != goals.constEnd())
            item.goal = *it;
        if (inboxListsKind(item))
            waiting.append(item);
    }
    const qint64 approvals = typed->counts.approval;
    const qint64 inputs = typed->counts.input;
    const qint64 paused = typed->counts.paused;

    if (!inbox->m_known) {
        inbox->applyLoad(raw, waiting, approvals, inputs, paused, {}, {});
        co_return;
    }
    QSet<QString> listed;
    for (const auto &item : waiting)
        listed.insert(item.runId);
    QList<QString> left;
    const QHash<QString, QString> knownBefore = *inbox->m_known;
    for (auto it = knownBefore.constBegin(); it != knownBefore.constEnd(); ++it) {
        if (!listed.contains(it.key()))
            left.append(it.key());
    }
    std::sort(left.begin(), left.end());
    inbox.reset();

    QSet<QString> resolved;
    if (!left.isEmpty()) {
        if (left.size() > maxDepartedChecks)
            qCInfo(Log::notifications()) << "Checking" << maxDepartedChecks << "of" << left.size()
                                         << "runs that left the list; the rest are checked on later loads";
        auto checking = checkLeftRuns(left.mid(0, maxDepartedChecks), client);
        resolved = co_await std::move(checking);
    }
    inbox = self.lock();
    if (!inbox || !inbox->m_refreshGeneration.isCurrent(generation) || !inbox->m_isRunning)
        co_return;
    QHash<QString, QString> carried;
    for (const auto &run : std::as_const(left)) {
        if (!resolved.contains(run))
            carried.insert(run, knownBefore.value(run));
    }
    inbox->applyLoad(raw, waiting, approvals, inputs, paused, resolved, carried);
}

vrax::Task<QSet<QString>> WorkspaceInbox::checkLeftRuns(QList<QString> runIds, vrax::VRAXClient client)
{
    QSet<QString> resolved;
    vrax::TaskGroup<std::optional<QString>> group;
    for (const auto &run : std::as_const(runIds)) {
        auto check = inboxCheckOneRun(run, client);
        group.add(std::move(check));
    }
    for (;;) {
        std::optional<std::optional<QString>> next = co_await group.next();
        if (!next)
            break;
        if (*next)
            resolved.insert(**next);
    }
    co_return resolved;
}

void WorkspaceInbox::setItems(LoadState<QList<DecisionItem>> items)
{
    m_items = std::move(items);
    notifyChanged();
}

void WorkspaceInbox::setCounts(const WaitingKinds &kinds)
{
    m_waitingKinds.set(kinds);
    m_decisionCount.set(kinds.total());
}

void WorkspaceInbox::applyLoad(const vrax::JSONValue &reply, const QList<DecisionItem> &waiting, qint64 approvals,
                               qint64 inputs, qint64 paused, const QSet<QString> &resolved,
                               const QHash<QString, QString> &carried)
{
    Update update;
    {
        ChangeBatch batch(this);
        applyReviewsAndProposals(reply);
        setItems(LoadState<QList<DecisionItem>>::loaded(waiting));
        QSet<QString> signatures;
        for (const auto &item : waiting)
            signatures.insert(item.signature());
        for (auto it = m_approvalCallTasks.begin(); it != m_approvalCallTasks.end();) {
            if (!signatures.contains(it->first)) {
                it->second.cancel();
                it = m_approvalCallTasks.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_approvalCalls.begin(); it != m_approvalCalls.end();) {
            if (!signatures.contains(it.key())) {
                it = m_approvalCalls.erase(it);
                notifyChanged();
            } else {
                ++it;
            }
        }
        WaitingKinds kinds;
        kinds.proposals = m_extraCounts.second;
        kinds.approvals = approvals;
        kinds.inputs = inputs;
        kinds.reviews = m_extraCounts.first;
        kinds.paused = paused;
        setCounts(kinds);

        const std::optional<QHash<QString, QString>> before = m_known;
        QHash<QString, QString> now = carried;
        const auto instant = vrax::Clock::current().continuousNow();
        for (const auto &item : waiting) {
            const QString signature = item.signature();
            now.insert(item.runId, signature);
            const bool known = before && before->contains(item.runId);
            const bool differs = known && before->value(item.runId) != signature;
            const bool again = m_reannounce.contains(item.runId);
            if (before && (!known || differs || again))
                update.added.append(item);
            if (differs)
                update.changedRunIds.insert(item.runId);
            if (!before || !known || differs || again)
                m_learnedAt.insert(item.runId, instant);
        }
        for (const auto &item : waiting)
            m_reannounce.remove(item.runId);
        for (const auto &run : resolved)
            m_learnedAt.remove(run);
        m_known = now;
        update.resolvedRunIds = resolved;
        update.pendingSignatures = now;
        update.count = m_decisionCount;
        update.isFirstLoad = !before.has_value();
    }
    qCInfo(Log::notifications()) << "Inbox loaded:" << waiting.size() << "listed," << m_decisionCount.get()
                                 << "waiting," << update.added.size() << "new," << resolved.size() << "resolved";
    if (onUpdate)
        onUpdate(update);
    if (!resolved.isEmpty())
        m_decisionTasks.push_back(vrax::spawn(markResolvedNotificationsRead(resolved, m_client)));
}

void WorkspaceInbox::loadFailed(const AppError &error, const std::optional<QList<DecisionItem>> &previous)
{
    switch (error.kind) {
    case AppError::Kind::sessionEnded:
        setItems(LoadState<QList<DecisionItem>>::failed(error, previous));
        if (onSessionEnded)
            onSessionEnded();
        return;
    case AppError::Kind::noPermission: {
        {
            ChangeBatch batch(this);
            m_availability.set(Availability::noPermission);
            setItems(LoadState<QList<DecisionItem>>::loaded({}));
            setCounts(WaitingKinds());
        }
        Update update;
        update.isFirstLoad = !m_known.has_value();
        if (onUpdate)
            onUpdate(update);
        return;
    }
    case AppError::Kind::cancelled:
        setItems(previous ? LoadState<QList<DecisionItem>>::loaded(*previous) : LoadState<QList<DecisionItem>>());
        return;
    default:
        qCCritical(Log::notifications()).noquote() << "Inbox load failed:" << AppError::kindName(error.kind);
        setItems(LoadState<QList<DecisionItem>>::failed(error, previous));
        return;
    }
}

// --- The notification stream, polling and read marks -------------------------------

void WorkspaceInbox::setLiveUpdates(LiveUpdates value)
{
    m_liveUpdates.set(value);
}

void WorkspaceInbox::openStream()
{
    if (!m_isRunning)
        return;
    m_restartTask.cancel();
    const QUuid token = QUuid::createUuid();
    m_streamToken = token;
    if (m_liveUpdates.get() == LiveUpdates::live || m_liveUpdates.get() == LiveUpdates::unavailable)
        setLiveUpdates(LiveUpdates::reconnecting);
    const vrax::NotificationsAPI api{m_client};
    vrax::EventStream stream =
        api.streamNotifications(std::nullopt, std::nullopt, WorkspaceFeed::workspaceStreamOptions());
    m_hasStream = true;
    // An earlier reader stops by itself: its token is no longer current.
    m_decisionTasks.push_back(std::move(m_streamTask));
    m_streamTask = spawnWeak(this, &WorkspaceInbox::readStream, std::move(stream), token);
}

vrax::Task<> WorkspaceInbox::readStream(WeakModel<WorkspaceInbox> self, vrax::EventStream stream, QUuid token)
{
    vrax::AsyncStream<vrax::ServerEvent> events = stream.makeAsyncIterator();
    std::optional<AppError> failure;
    try {
        for (;;) {
            std::optional<vrax::ServerEvent> event = co_await events.next();
            if (!event)
                break;
            auto inbox = self.lock();
            if (!inbox || !inbox->m_isRunning || inbox->m_streamToken != token)
                co_return;
            inbox->handle(*event);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto inbox = self.lock();
    if (!inbox || inbox->m_streamToken != token)
        co_return;
    inbox->streamEnded(failure);
}

void WorkspaceInbox::streamEnded(const std::optional<AppError> &failure)
{
    m_hasStream = false;
    qCInfo(Log::streams()).noquote() << "Notification stream ended:"
                                     << (failure ? AppError::kindName(failure->kind) : QStringLiteral("nil"));
    if (failure && failure->kind == AppError::Kind::sessionEnded) {
        if (onSessionEnded)
            onSessionEnded();
        return;
    }
    if (failure && failure->kind == AppError::Kind::noPermission) {
        setLiveUpdates(LiveUpdates::unavailable);
        return;
    }
    if (failure && failure->kind == AppError::Kind::cancelled)
        return;
    setLiveUpdates(LiveUpdates::reconnecting);
    m_restartTask = spawnWeak(this, &WorkspaceInbox::restartStreamLater);
}

vrax::Task<> WorkspaceInbox::restartStreamLater(WeakModel<WorkspaceInbox> self)
{
    co_await vrax::sleep(std::chrono::seconds(streamRestartSeconds), vrax::ClockKind::continuous);
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    // The stream task that scheduled this has ended; opening a new one here
    // must not destroy this very task's handle.
    inbox->m_decisionTasks.push_back(std::move(inbox->m_restartTask));
    inbox->openStream();
}

void WorkspaceInbox::handle(const vrax::ServerEvent &event)
{
    if (event.event == QLatin1String("ready")) {
        setLiveUpdates(LiveUpdates::live);
        refresh();
        if (onWorkspaceEvent)
            onWorkspaceEvent(QStringLiteral("stream.ready"));
        return;
    }
    std::optional<vrax::JSONObject> object;
    try {
        object = event.decodeJSON().objectValue();
    } catch (...) {
        return;
    }
    const auto type = inboxString(object, "type");
    if (!type)
        return;
    if (onWorkspaceEvent)
        onWorkspaceEvent(*type);
    const auto dataValue = object->value(QStringLiteral("data"));
    const std::optional<vrax::JSONObject> data = dataValue ? dataValue->objectValue() : std::nullopt;
    const auto sourceValue = object->value(QStringLiteral("source"));
    const std::optional<vrax::JSONObject> source = sourceValue ? sourceValue->objectValue() : std::nullopt;
    std::optional<QString> run = inboxString(data, "run_id");
    if (!run && inboxString(source, "kind") == QStringLiteral("run"))
        run = inboxString(source, "id");
    const auto taskOf = [&]() -> std::optional<QString> {
        if (inboxString(source, "kind") == QStringLiteral("task")) {
            if (const auto id = inboxString(source, "id"))
                return id;
        }
        return inboxString(data, "task_id");
    };

    if (decisionEventTypes().contains(*type)) {
        if (run && m_known && m_known->contains(*run) && m_learnedAt.contains(*run)) {
            const auto age = vrax::Clock::current().continuousNow() - m_learnedAt.value(*run);
            if (age > std::chrono::seconds(reannounceAfterSeconds))
                m_reannounce.insert(*run);
        }
        refresh();
    } else if (*type == QLatin1String("task.confirmation_required")) {
        if (const auto task = taskOf(); task && onTaskConfirmation)
            onTaskConfirmation(TaskConfirmation{*task, inboxString(data, "session_id")});
    } else if (*type == QLatin1String("task.completed")) {
        if (const auto task = taskOf(); task && onTaskCompleted)
            onTaskCompleted(*task);
    } else if (run && ((m_known && m_known->contains(*run)) || finishedRunEventTypes().contains(*type))) {
        refresh();
    }
}

void WorkspaceInbox::startPolling()
{
    m_pollTask = spawnWeak(this, &WorkspaceInbox::pollLoop);
}

vrax::Task<> WorkspaceInbox::pollLoop(WeakModel<WorkspaceInbox> self)
{
    for (;;) {
        co_await vrax::sleep(std::chrono::seconds(pollSeconds), vrax::ClockKind::continuous);
        auto inbox = self.lock();
        if (!inbox || !inbox->m_isRunning)
            co_return;
        inbox->refresh();
    }
}

vrax::Task<> WorkspaceInbox::markResolvedNotificationsRead(QSet<QString> runIds, vrax::VRAXClient client)
{
    const vrax::NotificationsAPI api{client};
    std::optional<vrax::ListNotificationsResponse> list;
    try {
        auto listing = api.listNotifications(readMarkLimit, true);
        list = co_await std::move(listing);
    } catch (...) {
        co_return;
    }
    for (const auto &notification : list->notifications) {
        if (!decisionEventTypes().contains(notification.type))
            continue;
        const auto run = notification.data ? notification.data->value(QStringLiteral("run_id")) : std::nullopt;
        if (!run || !run->stringValue() || !runIds.contains(*run->stringValue()))
            continue;
        try {
            auto marking = api.markRead(notification.id);
            co_await std::move(marking);
        } catch (...) {
            const AppError error = AppError::fromCurrentException();
            if (error.kind == AppError::Kind::cancelled)
                co_return;
            qCInfo(Log::notifications()).noquote()
                << "Marking notification" << notification.id << "read failed:" << error.title();
        }
    }
}

// --- Deciding -------------------------------------------------------------------

void WorkspaceInbox::decide(const QString &runId, const QString &action, std::optional<QByteArray> body,
                            bool fromNotification, std::function<void(bool)> completion)
{
    DecisionAttempt attempt;
    attempt.runId = runId;
    attempt.action = action;
    attempt.body = std::move(body);
    attempt.fromNotification = fromNotification;
    attempt.completion = std::move(completion);
    attempt.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    attempt.signature = signature(runId);
    send(std::move(attempt));
}

void WorkspaceInbox::send(DecisionAttempt attempt)
{
    if (!m_canDecide) {
        const AppError error(AppError::Kind::noPermission, ErrorRecovery::none());
        if (attempt.fromNotification && onNotificationDecisionFailed)
            onNotificationDecisionFailed(attempt.runId, item(attempt.runId), error);
        if (attempt.completion)
            attempt.completion(false);
        return;
    }
    if (m_busyIds->contains(attempt.runId) || isDeciding(attempt.runId))
        return;
    {
        ChangeBatch batch(this);
        m_busyIds.modify([&](QSet<QString> &ids) { ids.insert(attempt.runId); });
        if (m_failedAction) {
            m_failedAction.reset();
            notifyChanged();
        }
        m_failedRunId.set(std::nullopt);
        m_resolvedElsewhereNote.set(std::nullopt);
    }
    m_decisionTasks.push_back(spawnWeak(this, &WorkspaceInbox::sendDecision, std::move(attempt)));
}

vrax::Task<> WorkspaceInbox::sendDecision(WeakModel<WorkspaceInbox> self, DecisionAttempt attempt)
{
    const vrax::VRAXClient client = self.require()->m_client;
    std::optional<AppError> failure;
    try {
        // Any success status is the platform taking the decision, whatever
        // the body says (an empty one too).
        const vrax::RequestSpec spec =
            ConversationModel::decisionPost(attempt.runId, attempt.action, attempt.body, attempt.idempotencyKey);
        auto sending = sendRetryingInFlight(client, spec);
        co_await std::move(sending);
    } catch (...) {
        failure = AppError::fromCurrentException().forAgentOperation();
    }
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    const QString runId = attempt.runId;
    inbox->m_busyIds.modify([&runId](QSet<QString> &ids) { ids.remove(runId); });
    if (!failure) {
        qCInfo(Log::notifications()).noquote() << "Decision" << attempt.action << "accepted for run" << runId;
        if (attempt.completion)
            attempt.completion(true);
        inbox->refresh();
        if (inbox->onWorkspaceEvent)
            inbox->onWorkspaceEvent(QStringLiteral("run.local"));
        co_return;
    }
    qCCritical(Log::notifications()).noquote()
        << "Decision" << attempt.action << "failed for run" << runId << ":" << AppError::kindName(failure->kind);
    if (attempt.completion)
        attempt.completion(false);
    switch (failure->kind) {
    case AppError::Kind::notFound:
    case AppError::Kind::conflict:
        inbox->m_resolvedElsewhereNote.set(inboxResolvedElsewhereText());
        if (attempt.fromNotification && inbox->onNotificationDecisionFailed)
            inbox->onNotificationDecisionFailed(runId, inbox->item(runId), *failure);
        inbox->refresh();
        co_return;
    case AppError::Kind::sessionEnded:
        if (inbox->onSessionEnded)
            inbox->onSessionEnded();
        co_return;
    case AppError::Kind::cancelled:
        co_return;
    default:
        break;
    }
    {
        ChangeBatch batch(inbox.get());
        // Trying again repeats the same write: the platform may have taken the
        // first one. It goes out only while the request still stands as it
        // was, so an old answer never lands on the run's next question.
        DecisionAttempt again = attempt;
        again.fromNotification = false;
        if (failure->needsFreshIdempotencyKey())
            again.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const WeakModel<WorkspaceInbox> weak = self;
        inbox->m_failedAction =
            FailedAction{*failure, [weak, again]() {
                             auto target = weak.lock();
                             if (!target)
                                 return;
                             if (target->signature(again.runId) != again.signature) {
                                 target->m_resolvedElsewhereNote.set(QCoreApplication::translate(
                                     "velko::WorkspaceInbox", "This request changed. Review it again."));
                                 target->refresh();
                                 return;
                             }
                             target->send(again);
                         }};
        inbox->notifyChanged();
        inbox->m_failedRunId.set(runId);
    }
    if (attempt.fromNotification && inbox->onNotificationDecisionFailed)
        inbox->onNotificationDecisionFailed(runId, inbox->item(runId), *failure);
}

void WorkspaceInbox::retryFailedAction()
{
    if (!m_failedAction)
        return;
    const std::function<void()> retry = m_failedAction->retry;
    m_failedAction.reset();
    notifyChanged();
    if (retry)
        retry();
}

void WorkspaceInbox::clearFailedAction()
{
    ChangeBatch batch(this);
    if (m_failedAction) {
        m_failedAction.reset();
        notifyChanged();
    }
    m_failedRunId.set(std::nullopt);
}

void WorkspaceInbox::clearResolvedElsewhereNote()
{
    m_resolvedElsewhereNote.set(std::nullopt);
}

std::optional<QByteArray> WorkspaceInbox::jsonBody(const vrax::JSONObject &object, const QString &runId,
                                                   bool fromNotification)
{
    try {
        return m_client.encode(vrax::JSONValue(object)).asJson()->data;
    } catch (const std::exception &error) {
        const AppError failure(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
        {
            ChangeBatch batch(this);
            m_failedAction = FailedAction{failure, [] {}};
            notifyChanged();
            m_failedRunId.set(runId);
        }
        if (fromNotification && onNotificationDecisionFailed)
            onNotificationDecisionFailed(runId, item(runId), failure);
        return std::nullopt;
    }
}

std::optional<QByteArray> WorkspaceInbox::answerBody(const QString &text, const QString &runId, bool fromNotification)
{
    vrax::RespondToRunRequest request;
    request.response = text;
    try {
        return m_client.encode(request).asJson()->data;
    } catch (...) {
        return jsonBody(vrax::JSONObject{{QStringLiteral("response"), vrax::JSONValue(text)}}, runId, fromNotification);
    }
}

bool WorkspaceInbox::callsMatch(const QList<PendingToolCall> &calls, const DecisionItem &item)
{
    if (item.tools.isEmpty())
        return true;
    QHash<QString, qint64> wanted;
    for (const auto &tool : item.tools)
        wanted[tool.name] += tool.count;
    QHash<QString, qint64> read;
    for (const auto &call : calls)
        read[call.name] += 1;
    return wanted == read;
}

WorkspaceInbox::AllowOnceRoute WorkspaceInbox::allowOnceRoute(const QList<PendingToolCall> &calls)
{
    if (calls.isEmpty())
        return {};
    const QString allowOnce = QStringLiteral("allow_once");
    const bool everyOffersIt = std::all_of(calls.begin(), calls.end(), [&](const PendingToolCall &call) {
        return call.options && call.options->contains(allowOnce);
    });
    if (everyOffersIt)
        return {AllowOnceRoute::Kind::approveWithOption, allowOnce};
    for (const auto &call : calls) {
        if (call.options && (call.options->isEmpty() || !call.options->contains(allowOnce)))
            return {};
    }
    return {AllowOnceRoute::Kind::approveWithoutOption, {}};
}

vrax::Task<QList<PendingToolCall>> WorkspaceInbox::readApprovalDetails(QString runId, vrax::VRAXClient client)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId);
    auto sending = sendRetryingInFlight(client, spec);
    const vrax::HTTPResponse reply = co_await std::move(sending);
    std::optional<vrax::GetRunResponse> run;
    try {
        run.emplace(vrax::decodeValue<vrax::GetRunResponse>(reply.body));
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromUtf8(error.what()),
                       std::nullopt, reply.status);
    }
    QList<PendingToolCall> calls;
    if (run->pendingApprovals) {
        for (const auto &approval : *run->pendingApprovals) {
            PendingToolCall call;
            call.id = approval.id;
            call.name = approval.name;
            call.arguments = PendingToolCall::argumentsText(approval.args);
            QStringList keys = approval.args.keys();
            std::sort(keys.begin(), keys.end());
            for (const auto &key : std::as_const(keys))
                call.fields.append(ArgumentField::make(key, *approval.args.value(key)));
            call.options = approval.options;
            call.kind = approval.kind;
            calls.append(call);
        }
        co_return calls;
    }
    if (run->executionMode && run->executionMode->rawValue() == QLatin1String("bridge") && run->metadata) {
        const auto list = run->metadata->value(QStringLiteral("_approval_tool_calls"));
        const auto elements = list ? list->arrayValue() : std::nullopt;
        if (elements) {
            bool all = true;
            for (const auto &element : *elements) {
                const auto call = PendingToolCall::fromJSON(element);
                if (!call) {
                    all = false;
                    break;
                }
                calls.append(*call);
            }
            if (all)
                co_return calls;
        }
    }
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                   QStringLiteral("The run's best-effort pending action details were omitted."), std::nullopt,
                   std::nullopt, QStringLiteral("APPROVAL_DETAILS_UNAVAILABLE"));
}

void WorkspaceInbox::approve(const QString &runId, const std::optional<QString> &signature, bool fromNotification,
                             std::function<void(ApproveOutcome)> completion)
{
    const auto report = [&completion](ApproveOutcome outcome) {
        if (completion)
            completion(outcome);
    };
    if (!m_canDecide) {
        decide(runId, QStringLiteral("approve"), std::nullopt, fromNotification);
        report(ApproveOutcome::handled);
        return;
    }
    const auto current = this->signature(runId);
    if (!signature || !current || *current != *signature) {
        report(ApproveOutcome::requestChanged);
        return;
    }
    if (!m_isRunning || m_busyIds->contains(runId) || isDeciding(runId)) {
        report(ApproveOutcome::needsReview);
        return;
    }
    m_busyIds.modify([&runId](QSet<QString> &ids) { ids.insert(runId); });
    m_decisionTasks.push_back(
        spawnWeak(this, &WorkspaceInbox::runAllowOnce, runId, signature, fromNotification, item(runId), completion));
}

vrax::Task<> WorkspaceInbox::runAllowOnce(WeakModel<WorkspaceInbox> self, QString runId,
                                          std::optional<QString> signature, bool fromNotification,
                                          std::optional<DecisionItem> remembered,
                                          std::function<void(ApproveOutcome)> completion)
{
    vrax::VRAXClient client = self.require()->m_client;
    std::optional<QList<PendingToolCall>> calls;
    try {
        auto reading = readApprovalDetails(runId, client);
        calls = co_await std::move(reading);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.kind == AppError::Kind::cancelled)
            co_return;
    }
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    inbox->m_busyIds.modify([&runId](QSet<QString> &ids) { ids.remove(runId); });
    if (!inbox->m_isRunning)
        co_return;
    const auto report = [&completion](ApproveOutcome outcome) {
        if (completion)
            completion(outcome);
    };
    const auto current = inbox->signature(runId);
    if (!signature || !current || *current != *signature) {
        report(ApproveOutcome::requestChanged);
        co_return;
    }
    if (!calls || (remembered && !callsMatch(*calls, *remembered))) {
        report(ApproveOutcome::needsReview);
        co_return;
    }
    const AllowOnceRoute route = allowOnceRoute(*calls);
    if (route.kind == AllowOnceRoute::Kind::none) {
        report(ApproveOutcome::needsReview);
        co_return;
    }
    if (route.kind == AllowOnceRoute::Kind::approveWithoutOption) {
        inbox->decide(runId, QStringLiteral("approve"), std::nullopt, fromNotification);
    } else if (const auto body =
                   inbox->jsonBody(vrax::JSONObject{{QStringLiteral("option_id"), vrax::JSONValue(route.optionWire)}},
                                   runId, fromNotification)) {
        inbox->decide(runId, QStringLiteral("approve"), body, fromNotification);
    }
    report(ApproveOutcome::handled);
}

vrax::Task<WorkspaceInbox::AllowOnceRoute> WorkspaceInbox::notificationApprovalOption(DecisionItem item)
{
    if (!m_isRunning || !m_canDecide || !item.kind.is(DecisionItem::Kind::Case::approval))
        co_return AllowOnceRoute{};
    const WeakModel<WorkspaceInbox> self(weak_from_this());
    const vrax::VRAXClient client = m_client;
    try {
        auto reading = readApprovalDetails(item.runId, client);
        const QList<PendingToolCall> calls = co_await std::move(reading);
        auto inbox = self.lock();
        if (!inbox || !inbox->m_isRunning || !callsMatch(calls, item))
            co_return AllowOnceRoute{};
        co_return allowOnceRoute(calls);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.kind == AppError::Kind::cancelled)
            throw;
        qCInfo(Log::notifications()).noquote()
            << "Approval details of" << item.runId
            << "couldn't be read; its notification only opens it:" << AppError::kindName(error.kind);
    }
    co_return AllowOnceRoute{};
}

void WorkspaceInbox::loadApprovalCalls(const DecisionItem &item)
{
    if (!m_isRunning || !item.kind.is(DecisionItem::Kind::Case::approval))
        return;
    const QString key = item.signature();
    if (m_approvalCallTasks.count(key) || m_approvalCalls.value(key).isLoaded())
        return;
    m_approvalCalls.insert(key, LoadState<QList<PendingToolCall>>::loading());
    notifyChanged();
    m_approvalCallTasks[key] = spawnWeak(this, &WorkspaceInbox::readApprovalCalls, key, item.runId);
}

vrax::Task<> WorkspaceInbox::readApprovalCalls(WeakModel<WorkspaceInbox> self, QString key, QString runId)
{
    vrax::VRAXClient client = self.require()->m_client;
    std::optional<QList<PendingToolCall>> calls;
    std::optional<AppError> failure;
    try {
        auto reading = readApprovalDetails(runId, client);
        calls = co_await std::move(reading);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && failure->kind == AppError::Kind::cancelled)
        co_return;
    auto inbox = self.lock();
    if (!inbox || !inbox->m_isRunning || !inbox->m_approvalCallTasks.count(key))
        co_return;
    // This very task: its handle moves out of the way rather than being destroyed under it.
    inbox->m_decisionTasks.push_back(std::move(inbox->m_approvalCallTasks[key]));
    inbox->m_approvalCallTasks.erase(key);
    inbox->m_approvalCalls.insert(key, calls ? LoadState<QList<PendingToolCall>>::loaded(*calls)
                                             : LoadState<QList<PendingToolCall>>::failed(*failure));
    inbox->notifyChanged();
}

std::shared_ptr<ConnectivityMonitor> WorkspaceInbox::controllerConnectivity()
{
    if (m_connectivity)
        return m_connectivity;
    if (!m_ownConnectivity)
        m_ownConnectivity = makeModel<ConnectivityMonitor>(true, nullptr);
    return m_ownConnectivity;
}

void WorkspaceInbox::openApprovalReview(const QString &runId, const ApprovalReviewRequest::Kind &kind)
{
    if (!m_isRunning || !m_canDecide || m_busyIds->contains(runId) || isDeciding(runId))
        return;
    const auto found = item(runId);
    if (!found || !found->kind.is(DecisionItem::Kind::Case::approval))
        return;
    if (const auto *rule = std::get_if<ApprovalReviewRequest::Kind::PermanentRule>(&kind.value)) {
        const bool listed = std::any_of(found->tools.begin(), found->tools.end(),
                                        [rule](const DecisionItem::ToolCount &t) { return t.name == rule->toolName; });
        if (rule->toolName.isEmpty() || rule->toolName != rule->toolName.trimmed() || !listed)
            return;
    }
    ChangeBatch batch(this);
    if (const auto old = m_approvalControllers.take(runId)) {
        old->tearDown();
        if (!old->approvalRuleReceipts().isEmpty())
            m_completedApprovalControllers.append(old);
    }
    ConversationModelSetup setup;
    setup.sessionId = found->sessionId;
    setup.agentId = found->agentId;
    setup.canWrite = true;
    setup.canChangeAgentRules = m_canChangeAgentRules;
    auto model = makeModel<ConversationModel>(m_client, controllerConnectivity(), setup);
    const WeakModel<WorkspaceInbox> weak(weak_from_this());
    model->onDecisionMade = [weak] {
        if (auto inbox = weak.lock()) {
            inbox->refresh();
            if (inbox->onWorkspaceEvent)
                inbox->onWorkspaceEvent(QStringLiteral("run.local"));
        }
    };
    model->onSessionEnded = [weak] {
        if (auto inbox = weak.lock(); inbox && inbox->onSessionEnded)
            inbox->onSessionEnded();
    };
    m_approvalControllers.insert(runId, model);
    m_approvalControllerNames.insert(model.get(), found->agentName);
    m_approvalReview = ApprovalReview{QUuid::createUuid(), *found, kind, model};
    notifyChanged();
}

void WorkspaceInbox::closeApprovalReview(const QUuid &id, bool keepsController)
{
    if (!m_approvalReview || m_approvalReview->id != id)
        return;
    const ApprovalReview review = *m_approvalReview;
    m_approvalReview.reset();
    if (!keepsController) {
        review.model->tearDown();
        if (m_approvalControllers.value(review.item.runId) == review.model)
            m_approvalControllers.remove(review.item.runId);
    }
    notifyChanged();
}

QList<WorkspaceInbox::ApprovalRecovery> WorkspaceInbox::approvalRecoveries() const
{
    QList<std::shared_ptr<ConversationModel>> models = m_completedApprovalControllers;
    QStringList runs = m_approvalControllers.keys();
    std::sort(runs.begin(), runs.end());
    for (const auto &run : std::as_const(runs))
        models.append(m_approvalControllers.value(run));
    QList<ApprovalRecovery> result;
    for (const auto &model : std::as_const(models)) {
        if (!model->approvalRuleReceipts().isEmpty() || model->actionError())
            result.append(ApprovalRecovery{model, m_approvalControllerNames.value(model.get())});
    }
    return result;
}

// --- Reviews -------------------------------------------------------------------

QString WorkspaceInbox::reviewWriteKey(const ObjectiveReview &review, ObjectiveReview::Decision decision,
                                       const std::optional<QString> &feedback)
{
    return review.objectiveId + QLatin1Char('|') + QString::number(review.revisions) + QLatin1Char('|')
           + ObjectiveReview::wireText(decision) + QLatin1Char('|') + feedback.value_or(QString()).trimmed();
}

vrax::Task<> WorkspaceInbox::review(ObjectiveReview review, ObjectiveReview::Decision decision,
                                    std::optional<QString> feedback)
{
    // Held until the verdict settles: its outcome is recorded even when the
    // inbox stopped meanwhile.
    const std::shared_ptr<WorkspaceInbox> self = std::static_pointer_cast<WorkspaceInbox>(shared_from_this());
    const QString objectiveId = review.objectiveId;
    if (!self->m_canChangeAgentRules) {
        self->m_reviewFailures.modify([&objectiveId](auto &failures) {
            failures.insert(objectiveId, AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner()));
        });
        co_return;
    }
    if (self->m_reviewBusyIds->contains(objectiveId))
        co_return;
    {
        ChangeBatch batch(self.get());
        self->m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.insert(objectiveId); });
        self->m_reviewFailures.modify([&objectiveId](auto &failures) { failures.remove(objectiveId); });
    }
    const QString writeKey = reviewWriteKey(review, decision, feedback);
    const QString idempotencyKey = self->m_reviewWriteAttempts.key(writeKey);
    if (!review.missionId) {
        self->reviewFailed(objectiveId, writeKey,
                           AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                                    QStringLiteral("The result isn't linked to a mission")));
        co_return;
    }
    vrax::JSONObject body{{QStringLiteral("decision"), vrax::JSONValue(ObjectiveReview::wireText(decision))}};
    const QString trimmed = feedback.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        body.insert(QStringLiteral("feedback"), vrax::JSONValue(trimmed));
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/missions/") + vrax::VRAXClient::pathSegment(*review.missionId)
                + QStringLiteral("/objectives/") + vrax::VRAXClient::pathSegment(objectiveId)
                + QStringLiteral("/review");
    spec.idempotent = true;
    spec.options.idempotencyKey = idempotencyKey;
    try {
        spec.body = self->m_client.encode(vrax::JSONValue(body));
    } catch (const std::exception &error) {
        self->reviewFailed(
            objectiveId, writeKey,
            AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())));
        co_return;
    }
    std::optional<AppError> failure;
    try {
        // Any success status is the verdict taken; the body is not read.
        auto sending = sendRetryingInFlight(self->m_client, spec);
        co_await std::move(sending);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        qCInfo(Log::notifications()).noquote()
            << "Verdict on objective" << objectiveId << "failed:" << AppError::kindName(failure->kind);
        self->reviewFailed(objectiveId, writeKey, *failure);
        co_return;
    }
    qCInfo(Log::notifications()).noquote()
        << "Verdict" << ObjectiveReview::wireText(decision) << "on objective" << objectiveId << "accepted";
    {
        ChangeBatch batch(self.get());
        self->m_reviewOutcomes.modify([&](auto &outcomes) { outcomes.insert(objectiveId, decision); });
        self->m_reviewedSnapshots.insert(objectiveId, review);
        self->m_reviewWriteAttempts.finish(writeKey, std::nullopt);
        self->refresh();
        self->m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.remove(objectiveId); });
    }
}

void WorkspaceInbox::reviewFailed(const QString &objectiveId, const QString &writeKey, const AppError &error)
{
    if (error.kind == AppError::Kind::cancelled) {
        // Nobody waits for it any more; the same verdict later repeats this write.
        m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.remove(objectiveId); });
        return;
    }
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
    ChangeBatch batch(this);
    m_reviewFailures.modify([&](auto &failures) { failures.insert(objectiveId, error); });
    // A refusal (400-499) ends the write; without an answer it may have been
    // taken, so the same verdict again repeats it under its key.
    m_reviewWriteAttempts.finish(writeKey, error);
    m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.remove(objectiveId); });
}

} // namespace velko
