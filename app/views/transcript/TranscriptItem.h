#pragma once

// The transcript column as a flat list: one item per row, in the column's
// fixed order (saved entries, the live run or the finishing note, the last
// outcome, unsent messages, kept answers, queued follow-ups, the queue's
// storage recovery and its backup,
// receipts, the cards of tasks and missions that wait, the reload failure). Each item has a stable key, so rows keep
// their place and their measured height across updates, and a revision that
// changes whenever what its row shows changes.

#include "app/conversations/ApprovalRuleReceipt.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/DecisionRecoveryReceipt.h"
#include "app/conversations/OutgoingMessage.h"
#include "app/conversations/RecoveredDecisionAnswer.h"
#include "app/conversations/RunEndNote.h"
#include "app/conversations/RunFailure.h"
#include "app/conversations/RunOutcome.h"
#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

class AgentDirectory;

enum class TranscriptItemKind {
    entry,
    live,
    finishing,
    outcome,
    outbox,
    keptAnswer,
    queuedFollowUp,
    queueRecovery,
    queueBackup,
    ruleReceipt,
    decisionReceipt,
    decisionCards,
    reloadFailure,
};

struct TranscriptItem
{
    TranscriptItemKind kind = TranscriptItemKind::entry;
    QString key;
    size_t revision = 0;

    // entry
    std::optional<TranscriptEntry> entry;
    std::optional<RunEndNote> partialNote; // how the run of a kept partial reply ended
    std::optional<RunFailure> cutNote;     // the failure that cut the reply short
    std::optional<RunEndNote> endNote;     // how the run of an unanswered message ended
    std::optional<QString> taskAgentName;
    bool tryAgain = false;
    // outcome
    std::optional<RunOutcome> outcome;
    bool canRetry = false;
    // outbox
    std::optional<OutgoingMessage> message;
    // keptAnswer
    std::optional<RecoveredDecisionAnswer> answer;
    bool canRestore = false;
    // ruleReceipt, decisionReceipt
    std::optional<ApprovalRuleReceipt> ruleReceipt;
    std::optional<DecisionRecoveryReceipt> decisionReceipt;
    // reloadFailure, queueRecovery
    std::optional<AppError> error;
    // queuedFollowUp
    QUuid followUpID;
    // queueBackup: where the queue's recovery kept the file it could not read
    QString backupPath;
};

// What the items of the saved entries were made from, so that a change
// elsewhere in the model (a run's step, the draft) does not make them again.
struct TranscriptItemCache
{
    QList<TranscriptEntry> entries; // shares the model's list while it is the same
    std::optional<QString> lastOutcomeRunId;
    QSet<QString> declinedRunIds;
    QHash<QString, RunFailure> cutReplies;
    QStringList unsuccessfulEnds; // "id|status|reason" of each run that ended without success
    std::optional<QString> tryAgainID;
    std::optional<QString> liveRunId;
    QHash<QString, ConversationTaskAuthor> taskAuthors;
    QList<qsizetype> taskResults;                 // where the task results stand among the entries
    QList<std::optional<QString>> taskAgentNames; // the names their rows show, in that order
    bool valid = false;
};

// The column of a model as it stands. `directory` is the workspace's agent
// directory, which names the agents behind task results (none outside a
// workspace: task results are unnamed).
QList<TranscriptItem> transcriptItems(const ConversationModel &model, const AgentDirectory *directory = nullptr);
// The items of the saved entries; none when the cache holds that they are
// still those made last (same list, same context, same task agent names).
// Agents behind task results that the directory does not know yet are added
// to `missingAgents`.
std::optional<QList<TranscriptItem>> transcriptEntryItems(const ConversationModel &model, TranscriptItemCache *cache,
                                                          const AgentDirectory *directory = nullptr,
                                                          QStringList *missingAgents = nullptr);
// The items after the saved entries: the live run, outcome, outbox, receipts…
QList<TranscriptItem> transcriptTailItems(const ConversationModel &model);

// Whether the conversation has nothing to show, so the placeholder stands
// instead of the column (a finishing run always shows the column).
bool showsTranscriptPlaceholder(const ConversationModel &model);

} // namespace velko
