// A stateful loopback platform for soak runs: it creates conversations, takes
// messages, runs a small scripted agent run for each (text, then perhaps an
// approval or a question, then the end), serves the run's events, the run and
// the transcript, and takes decisions and cancellations. Like a real platform
// it applies each write once per Idempotency-Key, answers a repeat of the key
// with the first outcome, and records every write it applied.
//
// Faults are drawn from a seeded generator, so a run is reproducible as far as
// the client's timing allows: replies cut mid-body, connections reset before
// or after the write was applied, storms of 5xx, 429 with a wait, 202 while
// the work goes on, replies delayed past the client's time-out, silent event
// streams, events duplicated, reordered and replayed from the start, streams
// closed mid-event. Each fault is counted.
//
// The handlers run on the server's threads; every member is safe to call
// from the test thread.
#pragma once

#include "tests/support/LoopbackServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velko::test {

struct SoakAppliedWrite
{
    enum class Kind { session, message, approve, respond, cancel };
    Kind kind = Kind::message;
    QString key;
    QString sessionId;
    QString runId;
    QString text;      // a message's content, an approval's note or an answer
    QString pendingId; // the approval's call or the question the run waited for when applied
};

struct SoakPlatformOptions
{
    quint64 seed = 1;
    double faultRate = 0.15; // share of requests that meet a fault
    // How long a reply "delayed past the time-out" waits, in real time.
    std::chrono::milliseconds lateReply{400};
    // How long a silent event stream says nothing, in real time.
    std::chrono::milliseconds silence{3500};
    // Share of runs that stop for an approval, and for a question.
    double approvalRate = 0.3;
    double questionRate = 0.2;
};

class SoakPlatform
{
public:
    explicit SoakPlatform(SoakPlatformOptions options = {});
    ~SoakPlatform();
    SoakPlatform(const SoakPlatform &) = delete;
    SoakPlatform &operator=(const SoakPlatform &) = delete;

    LoopbackServer &server();
    QUrl url(const QString &path = {}) const;

    // Every write applied, in the order applied.
    QList<SoakAppliedWrite> appliedWrites() const;
    // The writes applied after the first `from`.
    QList<SoakAppliedWrite> appliedWritesSince(qsizetype from) const;
    // How often each fault was injected, by name.
    QMap<QString, qint64> faultCounts() const;
    // Requests that reused a key with another body (a client fault).
    qint64 keyReusedWithOtherBody() const;
    // Turns faults off (the end of a run settles without them) or on again.
    void setFaultsEnabled(bool enabled);
    // The run's status as the platform holds it ("running", "awaiting_approval", …), or none.
    std::optional<QString> runStatus(const QString &runId) const;
    // Runs that wait for the person now.
    QList<QString> waitingRuns() const;

    struct State;

private:
    std::shared_ptr<State> d;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace velko::test
