// The soak driver: many conversations at once, each written by a simulated
// person with a seeded generator, on the real conversation model, outbox,
// follow-up queue (with its files under the XDG data folder the caller set)
// and decisions, against the fault-injecting SoakPlatform. No views.
//
// Each person writes messages with unique texts, queues follow-ups while a
// run works, answers approvals and questions, stops runs, retries what
// failed, switches away from the conversation and back; the whole client
// goes offline and back now and then. At the end the faults stop, what is
// still on its way settles, and the oracle checks the platform's record
// against what each person wrote and still sees.
#pragma once

#include "tests/support/soak/SoakPlatform.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace velko::test {

struct SoakOptions
{
    int conversations = 200;
    quint64 seed = 1;
    int concurrent = 16;       // conversations open at once
    int messagesPerPerson = 3; // messages each person writes
    // A conversation that takes longer than both has stalled.
    int turnsPerConversation = 4000;
    int realSecondsPerConversation = 20;
    double faultRate = 0.12;
    // Called after every finished conversation with the number finished so far.
    std::function<void(int)> onProgress;

    // A client of a platform that runs elsewhere (the long soak's child
    // process): no platform of its own and no oracle; what the people write
    // and still see is told through onEvent, one line each ("wrote I TEXT"
    // once the text left the composer, "queued I TEXT", "session I ID",
    // "unsent I TEXT", "reopened I MESSAGES", "done I").
    std::optional<QUrl> platformURL;
    int firstConversation = 0;
    // Conversations a killed client left unfinished: reopened first, their
    // follow-up queues read back from their files. The outboxes a killed
    // client left on disk are reopened too (drafts of new conversations
    // included), with the messages it had not seen arrive.
    QList<std::pair<int, QString>> resume;
    std::function<void(const QString &)> onEvent;
};

struct SoakReport
{
    QMap<QString, qint64> faults;     // injected, by name
    QMap<QString, qint64> invariants; // checks made, by name
    QStringList violations;           // what broke, with the conversation and its texts' ids
    QStringList stalls;               // conversations that did not settle in time
    qint64 turns = 0;

    QString summary() const;
};

// Runs the soak on the calling (main) thread's event loop.
SoakReport runSoak(const SoakOptions &options);

} // namespace velko::test
