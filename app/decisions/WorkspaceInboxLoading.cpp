// WorkspaceInbox: loading the company's inbox, reconciling it with what is
// shown (runs that left it are read once more), and a load that failed.

#include "app/decisions/WorkspaceInbox.h"
#include "app/decisions/WorkspaceInboxSupport.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/TenantInbox.h"

#include <algorithm>

namespace velko {

namespace {

const QSet<QString> &inboxWaitingRunStatuses()
{
    static const QSet<QString> statuses{QStringLiteral("awaiting_approval"), QStringLiteral("awaiting_input"),
                                        QStringLiteral("paused")};
    return statuses;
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

} // namespace velko
