#include "app/agents/Participant.h"

#include "app/conversations/TaskItem.h"
#include "app/conversations/ToolCallReferences.h"
#include "app/conversations/TranscriptEntry.h"

#include <QtCore/QHash>
#include <QtCore/QHashFunctions>

namespace velko {

QList<Participant> Participant::collect(const QString &agentId, const QList<TranscriptEntry> &entries,
                                        const QList<TaskItem> &tasks)
{
    QHash<QString, Participant> byId;
    QList<QString> order;
    auto ensure = [&](const QString &id) -> Participant * {
        if (id.isEmpty())
            return nullptr;
        auto it = byId.find(id);
        if (it == byId.end()) {
            Participant participant;
            participant.id = id;
            participant.isHeadAgent = id == agentId;
            it = byId.insert(id, participant);
            order.append(id);
        }
        return &*it;
    };

    ensure(agentId);
    const auto &delegations = ToolCallReferences::delegations();
    for (const TranscriptEntry &entry : entries) {
        for (const TranscriptEntry::ToolCall &call : entry.toolCalls) {
            if (!call.addressedAgentId || *call.addressedAgentId == agentId)
                continue;
            const auto rule = delegations.constFind(call.name);
            if (rule == delegations.constEnd())
                continue;
            Participant *participant = ensure(*call.addressedAgentId);
            if (!participant)
                continue;
            if (rule->delegation == ToolCallReferences::Delegation::message)
                ++participant->messages;
            else if (call.delegatedRunId)
                participant->runIds.insert(*call.delegatedRunId);
            else
                ++participant->uncountedRuns;
        }
    }
    for (const TaskItem &task : tasks) {
        if (!task.assignAgentId)
            continue;
        if (Participant *participant = ensure(*task.assignAgentId))
            ++participant->tasks;
    }

    QList<Participant> result;
    result.reserve(order.size());
    for (const QString &id : std::as_const(order))
        result.append(byId.value(id));
    return result;
}

size_t qHash(const Participant &participant, size_t seed)
{
    return qHashMulti(seed, participant.id, participant.isHeadAgent,
                      qHashRangeCommutative(participant.runIds.begin(), participant.runIds.end()),
                      participant.uncountedRuns, participant.messages, participant.tasks);
}

} // namespace velko
