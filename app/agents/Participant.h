#pragma once

// Participant: an agent that took part in a conversation, with the runs,
// messages and tasks the conversation's own agent gave it. Derived from the
// transcript's delegating tool calls and the conversation's tasks; nothing is
// stored or requested.

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace velko {

struct TaskItem;
struct TranscriptEntry;

struct Participant
{
    QString id;
    bool isHeadAgent = false; // the conversation's own agent
    QSet<QString> runIds;
    qint64 uncountedRuns = 0; // runs started without a run identifier
    qint64 messages = 0;
    qint64 tasks = 0;

    qint64 runCount() const { return runIds.size() + uncountedRuns; }

    // The conversation's own agent first (when known), then every other
    // agent in the order it first appears: transcript, then tasks.
    static QList<Participant> collect(const QString &agentId, const QList<TranscriptEntry> &entries,
                                      const QList<TaskItem> &tasks);

    friend bool operator==(const Participant &, const Participant &) = default;
};

size_t qHash(const Participant &participant, size_t seed = 0);

} // namespace velko
