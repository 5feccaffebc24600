#include "app/views/transcript/TranscriptItem.h"

#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/RunItem.h"

#include <QtCore/QSet>

namespace velko {

namespace {

// How the run of a saved reply ended, when it did not complete and its
// outcome is not already shown by the outcome row.
std::optional<RunEndNote> transcriptPartialNote(const ConversationModel &model, const TranscriptEntry &entry)
{
    if (!entry.endedAs || entry.endedAs->is(RunStatusValue::Kind::completed))
        return std::nullopt;
    if (model.lastOutcomeRunId() && *model.lastOutcomeRunId() == entry.runId)
        return std::nullopt;
    return RunEndNote{*entry.endedAs, model.declinedRunIds().contains(entry.runId)};
}

// The name of the agent that ran a task whose result the entry is: its
// directory record's name, else the name the transcript recorded for it;
// none outside a workspace. An agent the directory does not know yet is
// added to `missing`.
std::optional<QString> transcriptTaskAgentName(const ConversationModel &model, const TranscriptEntry &entry,
                                               const AgentDirectory *directory, QStringList *missing)
{
    if (!entry.isTaskResult || !directory)
        return std::nullopt;
    std::optional<ConversationTaskAuthor> author;
    if (const auto found = model.taskAuthors().constFind(entry.id); found != model.taskAuthors().constEnd())
        author = *found;
    std::optional<QString> agentId = author ? author->authorAgentId : std::nullopt;
    if (!agentId || agentId->isEmpty()) {
        agentId.reset();
        if (const auto run = model.taskResultAgents().constFind(entry.runId);
            run != model.taskResultAgents().constEnd() && !run->isEmpty())
            agentId = *run;
    }
    const std::optional<QString> recorded = author ? author->authorName : std::nullopt;
    if (!agentId)
        return recorded;
    if (const std::optional<AgentInfo> info = directory->agentInfo(*agentId))
        return info->name;
    if (missing && !missing->contains(*agentId))
        missing->append(*agentId);
    return recorded;
}

// The live run's id: the end note of its messages waits for the run to end.
std::optional<QString> transcriptLiveRunId(const ConversationModel &model)
{
    return model.live() ? std::optional<QString>(model.live()->runId) : std::nullopt;
}

} // namespace

QList<TranscriptItem> transcriptItems(const ConversationModel &model, const AgentDirectory *directory)
{
    QList<TranscriptItem> items = *transcriptEntryItems(model, nullptr, directory);
    items.append(transcriptTailItems(model));
    return items;
}

std::optional<QList<TranscriptItem>> transcriptEntryItems(const ConversationModel &model, TranscriptItemCache *cache,
                                                          const AgentDirectory *directory, QStringList *missingAgents)
{
    QList<TranscriptItem> items;
    const QList<TranscriptEntry> entries = model.transcriptEntries().value_or(QList<TranscriptEntry>());
    const std::optional<QString> tryAgainID = model.tryAgainReplyID();
    // Only a message of a run that ended without success can carry an end note:
    // asking the model for the others would walk the transcript once per message.
    QSet<QString> unsuccessfulRuns;
    QStringList unsuccessfulEnds;
    for (const RunItem &run : model.activity()->currentRuns()) {
        using K = RunStatusValue::Kind;
        const K kind = run.status.kind();
        if (kind == K::failed || kind == K::cancelled || kind == K::timeout || kind == K::guardrailBlocked
            || kind == K::rejected) {
            unsuccessfulRuns.insert(run.id);
            // How it ended is part of the note: a change of it makes the items again.
            unsuccessfulEnds.append(run.id + QLatin1Char('|') + run.status.wireValue() + QLatin1Char('|')
                                    + QString::number(run.failure ? int(run.failure->reason) : -1));
        }
    }
    // The names of the agents behind task results follow the directory: only
    // the task results known from the last pass are looked at again.
    QList<std::optional<QString>> taskNames;
    if (cache && cache->valid)
        for (const qsizetype index : std::as_const(cache->taskResults))
            if (index < entries.size())
                taskNames.append(transcriptTaskAgentName(model, entries[index], directory, missingAgents));
    // The same list (shared, not merely equal) and the same context: the items stand.
    const bool reuse = cache && cache->valid && cache->taskAgentNames == taskNames
                       && cache->entries.constData() == entries.constData() && cache->entries.size() == entries.size()
                       && cache->lastOutcomeRunId == model.lastOutcomeRunId()
                       && cache->declinedRunIds == model.declinedRunIds() && cache->cutReplies == model.cutReplies()
                       && cache->unsuccessfulEnds == unsuccessfulEnds && cache->tryAgainID == tryAgainID
                       && cache->liveRunId == transcriptLiveRunId(model) && cache->taskAuthors == model.taskAuthors();
    if (reuse)
        return std::nullopt;
    {
        taskNames.clear();
        QList<qsizetype> taskResults;
        items.reserve(entries.size() + 8);
        for (const TranscriptEntry &entry : entries) {
            TranscriptItem item;
            item.kind = TranscriptItemKind::entry;
            item.key = QStringLiteral("entry:") + entry.id;
            item.partialNote = transcriptPartialNote(model, entry);
            item.cutNote = model.cutReplyFailure(entry);
            if (entry.role.is(TranscriptRoleKind::user) && unsuccessfulRuns.contains(entry.runId))
                item.endNote = model.unansweredRunOutcome(entry);
            item.taskAgentName = transcriptTaskAgentName(model, entry, directory, missingAgents);
            if (entry.isTaskResult) {
                taskResults.append(items.size());
                taskNames.append(item.taskAgentName);
            }
            item.tryAgain = tryAgainID && *tryAgainID == entry.id;
            item.revision =
                qHashMulti(qHash(entry), item.partialNote ? qHash(*item.partialNote) + 1 : 0,
                           item.cutNote ? qHash(*item.cutNote) + 1 : 0, item.endNote ? qHash(*item.endNote) + 1 : 0,
                           item.taskAgentName.value_or(QString()), item.tryAgain);
            item.entry = entry;
            items.append(std::move(item));
        }
        if (cache) {
            cache->entries = entries;
            cache->lastOutcomeRunId = model.lastOutcomeRunId();
            cache->declinedRunIds = model.declinedRunIds();
            cache->cutReplies = model.cutReplies();
            cache->unsuccessfulEnds = unsuccessfulEnds;
            cache->tryAgainID = tryAgainID;
            cache->liveRunId = transcriptLiveRunId(model);
            cache->taskAuthors = model.taskAuthors();
            cache->taskResults = taskResults;
            cache->taskAgentNames = taskNames;
            cache->valid = true;
        }
    }
    return items;
}

QList<TranscriptItem> transcriptTailItems(const ConversationModel &model)
{
    QList<TranscriptItem> items;
    // These rows are few and cheap: they are measured afresh on every change.
    static size_t volatileRevision = 0;
    ++volatileRevision;

    if (const auto &live = model.live()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::live;
        item.key = QStringLiteral("live:") + live->runId;
        item.revision = volatileRevision;
        items.append(std::move(item));
    } else if (model.isFinishing()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::finishing;
        item.key = QStringLiteral("finishing");
        item.revision = 1;
        items.append(std::move(item));
    }

    if (const auto &outcome = model.lastOutcome()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::outcome;
        item.key = QStringLiteral("outcome");
        item.outcome = *outcome;
        item.canRetry = model.canTryAgain();
        item.revision = volatileRevision;
        items.append(std::move(item));
    }

    for (const OutgoingMessage &message : model.outbox()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::outbox;
        item.key = QStringLiteral("outbox:") + message.id.toString(QUuid::WithoutBraces);
        item.message = message;
        item.revision = volatileRevision;
        items.append(std::move(item));
    }

    for (const RecoveredDecisionAnswer &answer : model.recoveredDecisionAnswers()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::keptAnswer;
        item.key = QStringLiteral("answer:") + answer.id.toString(QUuid::WithoutBraces);
        item.answer = answer;
        item.canRestore = model.canWrite();
        item.revision = volatileRevision;
        items.append(std::move(item));
    }

    if (const auto &queue = model.followUpQueue()) {
        for (const QueuedFollowUp &message : queue->messages()) {
            TranscriptItem item;
            item.kind = TranscriptItemKind::queuedFollowUp;
            item.key = QStringLiteral("queued:") + message.id.toString(QUuid::WithoutBraces);
            item.followUpID = message.id;
            item.revision = volatileRevision;
            items.append(std::move(item));
        }
        if (const auto &error = queue->persistenceError()) {
            TranscriptItem item;
            item.kind = TranscriptItemKind::queueRecovery;
            item.key = QStringLiteral("queue-recovery");
            item.error = *error;
            item.revision = volatileRevision;
            items.append(std::move(item));
        }
        if (const auto &backup = queue->recoveredStorageBackup()) {
            TranscriptItem item;
            item.kind = TranscriptItemKind::queueBackup;
            item.key = QStringLiteral("queue-backup");
            item.backupPath = *backup;
            item.revision = volatileRevision;
            items.append(std::move(item));
        }
    }

    for (const ApprovalRuleReceipt &receipt : model.approvalRuleReceipts()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::ruleReceipt;
        item.key = QStringLiteral("rule:") + receipt.id.toString(QUuid::WithoutBraces);
        item.ruleReceipt = receipt;
        item.revision = volatileRevision;
        items.append(std::move(item));
    }

    if (const auto &receipt = model.decisionRecoveryReceipt()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::decisionReceipt;
        item.key = QStringLiteral("decision-receipt");
        item.decisionReceipt = *receipt;
        item.revision = volatileRevision;
        items.append(std::move(item));
    }

    if (!model.activity()->tasksAwaitingConfirmation().isEmpty()
        || !model.activity()->missionsAwaitingAuthorization().isEmpty()
        || !model.activity()->pausedMissions().isEmpty()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::decisionCards;
        item.key = QStringLiteral("decision-cards");
        item.revision = volatileRevision;
        items.append(std::move(item));
    }

    if (const AppError *error = model.transcript().error()) {
        TranscriptItem item;
        item.kind = TranscriptItemKind::reloadFailure;
        item.key = QStringLiteral("reload-failure");
        item.error = *error;
        item.revision = volatileRevision;
        items.append(std::move(item));
    }
    return items;
}

bool showsTranscriptPlaceholder(const ConversationModel &model)
{
    // Queued follow-ups, and a queue whose storage needs the person, stand in the column.
    if (const auto &queue = model.followUpQueue())
        if (!queue->messages().isEmpty() || queue->persistenceError() || queue->recoveredStorageBackup())
            return false;
    return model.isEmptyConversation() && !model.lastOutcome() && !model.isFinishing();
}

} // namespace velko
