#include "tests/support/app/soak/SoakDriver.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationOutboxFile.h"
#include "app/conversations/FollowUpStorage.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <mutex>
#include <random>

namespace velko::test {

namespace {

// Every line the process logs while a soak runs, to look for texts and keys.
struct SoakLogCapture
{
    std::mutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

SoakLogCapture *soakLogs = nullptr;

void soakLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (soakLogs) {
        std::lock_guard lock(soakLogs->mutex);
        soakLogs->lines.append(message);
        if (soakLogs->previous && type >= QtWarningMsg && soakLogs->lines.size() < 50)
            soakLogs->previous(type, context, message);
    }
}

struct SoakPerson
{
    int index = 0;
    std::mt19937_64 random;
    std::shared_ptr<ConversationModel> model;
    int target = 0;
    int written = 0;
    int followUps = 0;
    qint64 startTurn = 0;
    QElapsedTimer started;
    int restoredRetries = 0; // retries left for the messages a killed client left on disk
    QStringList texts;       // messages and follow-ups, each unique
    QSet<QString> decided;   // "run pending" pairs the person decided
    bool watched = false;
    bool sessionTold = false;

    double draw() { return std::uniform_real_distribution<double>(0, 1)(random); }
};

QString soakToken(quint64 seed, int person, int n, const char *kind)
{
    return QStringLiteral("soak%1x%2x%3%4").arg(seed).arg(person).arg(n).arg(QString::fromLatin1(kind));
}

bool soakLiveWorking(const ConversationModel &model)
{
    return model.live() && !model.live()->hasEnded();
}

// Nothing of the person's is on its way any more: it is sent, or shown as failed.
bool soakSettled(const ConversationModel &model)
{
    if (soakLiveWorking(model) || model.isFinishing())
        return false;
    for (const auto &message : model.outbox()) {
        if (!message.state.is<OutgoingMessage::State::Failed>())
            return false;
    }
    if (const auto &queue = model.followUpQueue()) {
        for (const auto &message : queue->messages()) {
            if (message.state.is<QueuedFollowUp::State::Queued>() || message.state.is<QueuedFollowUp::State::Sending>())
                return false;
        }
        if (queue->isStorageBusy())
            return false;
    }
    return true;
}

// Where the person still sees a text that was not sent.
bool soakStillVisible(const ConversationModel &model, const QString &text)
{
    if (model.draftText().contains(text))
        return true;
    for (const auto &message : model.outbox()) {
        if (message.text.contains(text))
            return true;
    }
    if (const auto &queue = model.followUpQueue()) {
        for (const auto &message : queue->messages()) {
            if (message.text.contains(text))
                return true;
        }
    }
    for (const auto &answer : model.recoveredDecisionAnswers()) {
        if (answer.text.contains(text))
            return true;
    }
    return false;
}

QString soakDescribe(const ConversationModel &model)
{
    QStringList parts;
    parts << QStringLiteral("session=%1").arg(model.sessionId().value_or(QStringLiteral("-")));
    if (model.live())
        parts << QStringLiteral("live=%1 status=%2 deciding=%3 cancelling=%4")
                     .arg(model.live()->runId, model.live()->status.wireValue())
                     .arg(model.live()->isDeciding)
                     .arg(model.live()->isCancelling);
    QStringList outbox;
    for (const auto &message : model.outbox())
        outbox << QString::number(message.state.value.index());
    parts << QStringLiteral("outbox=[%1] online=%2").arg(outbox.join(QLatin1Char(','))).arg(model.isDeliveryAllowed());
    if (const auto &queue = model.followUpQueue()) {
        QStringList states;
        for (const auto &message : queue->messages())
            states << QString::number(message.state.value.index());
        parts << QStringLiteral("queue=[%1] persistenceError=%2 suspended=%3 dispatch=%4")
                     .arg(states.join(QLatin1Char(',')))
                     .arg(queue->persistenceError().has_value())
                     .arg(queue->isSuspendedForRecovery())
                     .arg(queue->dispatch().has_value());
    }
    parts << QStringLiteral("draft=%1 canSend=%2 delivery=%3")
                 .arg(model.draftText().size())
                 .arg(model.canSend())
                 .arg(model.isDeliveryAllowed());
    parts << QStringLiteral("attempt=%1 unresolved=%2 failedDecision=%3 actionError=%4")
                 .arg(model.decisionAttemptID().has_value())
                 .arg(model.unresolvedDecisionRecovery().has_value())
                 .arg(model.failedDecisionRecovery().has_value())
                 .arg(model.actionError() ? int(model.actionError()->kind) : -1);
    if (model.followUpQueue())
        parts << QStringLiteral("storageBusy=%1 loading=%2 unread=%3")
                     .arg(model.followUpQueue()->isStorageBusy())
                     .arg(model.followUpQueue()->isLoadingStorage())
                     .arg(model.followUpQueue()->hasUnreadStoredQueue());
    parts << QStringLiteral("finishing=%1 connection=%2").arg(model.isFinishing()).arg(model.isRunStreamOpen());
    return parts.join(QLatin1Char(' '));
}

class SoakRun
{
public:
    explicit SoakRun(const SoakOptions &options) : m_options(options), m_random(options.seed)
    {
        m_real.start();
        SoakPlatformOptions platformOptions;
        platformOptions.seed = options.seed;
        platformOptions.faultRate = options.faultRate;
        if (!options.platformURL)
            m_platform = std::make_unique<SoakPlatform>(platformOptions);
    }

    SoakReport run();

private:
    vrax::VRAXClient client() const
    {
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-soak");
        c.baseURL = m_platform ? m_platform->url() : *m_options.platformURL;
        c.timeout = 30;
        return vrax::VRAXClient(c, m_transport);
    }

    void open(int index, const std::optional<QString> &sessionId = std::nullopt,
              const std::optional<ConversationOutboxFile::Contents> &storedDraft = std::nullopt);
    // Opens the conversations whose outboxes a killed client left on disk
    // and that are not reopened already; the people whose drafts they were
    // are not started afresh.
    void openStoredOutboxes();
    void tell(const QString &line)
    {
        if (m_options.onEvent)
            m_options.onEvent(line);
    }
    void countApplied();
    void act(SoakPerson &person);
    void check(SoakPerson &person);
    void checkDecisions();
    void checkLogs();
    void turn();

    SoakOptions m_options;
    std::mt19937_64 m_random;
    // Never freed: the process-wide follow-up queues outlive the run and may
    // still hold a wait scheduled on it.
    vrax::ManualClock &m_clock = *new vrax::ManualClock;
    vrax::ClockOverride m_useClock{m_clock};
    std::unique_ptr<SoakPlatform> m_platform;
    std::shared_ptr<vrax::QtHTTPTransport> m_transport = std::make_shared<vrax::QtHTTPTransport>();
    std::shared_ptr<ConnectivityMonitor> m_connectivity = makeModel<ConnectivityMonitor>(true, nullptr);
    QList<SoakPerson *> m_open;
    QList<SoakPerson *> m_kept; // finished, still showing unsent work
    QSet<int> m_restored;       // people reopened from a stored outbox
    // "run pending" of every person, for the oracle of a platform of its own
    // (a child process tells them instead: kept here, they would grow with the count).
    QSet<QString> m_decided;
    QHash<QString, int> m_applied; // message text → times applied
    qsizetype m_appliedSeen = 0;
    SoakReport m_report;
    qint64 m_turn = 0;
    QElapsedTimer m_real;
    qint64 m_realSeen = 0;
    qint64 m_clockBudget = 0;
    int m_offlineTurns = 0;
};

void SoakRun::open(int index, const std::optional<QString> &sessionId,
                   const std::optional<ConversationOutboxFile::Contents> &storedDraft)
{
    auto *person = new SoakPerson;
    person->index = index;
    person->random.seed(m_options.seed * 1000003 + quint64(index));
    person->target = 1 + int(person->random() % quint64(m_options.messagesPerPerson));
    person->startTurn = m_turn;
    person->started.start();
    ConversationModelSetup setup;
    setup.sessionId = sessionId;
    setup.agentId = QStringLiteral("a1");
    setup.canWrite = true;
    setup.workspaceID = QStringLiteral("w1");
    setup.queuePrincipalID = QStringLiteral("soak-person");
    setup.outboxDirectory = ConversationModel::defaultOutboxDirectory();
    person->model = makeModel<ConversationModel>(client(), m_connectivity, setup);
    if (storedDraft)
        person->model->restoreStoredDraft(*storedDraft);
    if (sessionId || storedDraft) {
        // A reopened conversation: what it queued or left unsent goes out, nothing new.
        person->target = 0;
        person->sessionTold = sessionId.has_value();
        person->restoredRetries = 8;
        for (const auto &message : person->model->outbox())
            person->texts.append(message.text);
        if (sessionId)
            person->model->load();
    }
    m_open.append(person);
}

void SoakRun::openStoredOutboxes()
{
    const auto directory = ConversationModel::defaultOutboxDirectory();
    if (!directory)
        return;
    QSet<QString> reopened;
    for (const auto &entry : m_options.resume)
        reopened.insert(entry.second);
    static const QRegularExpression writer(QStringLiteral("^soak[0-9]+x([0-9]+)x"));
    for (const auto &stored :
         ConversationModel::storedOutboxes(*directory, QStringLiteral("soak-person"), QStringLiteral("w1"))) {
        if (stored.messages.isEmpty() || (stored.sessionId && reopened.contains(*stored.sessionId)))
            continue;
        const auto match = writer.match(stored.messages.first().text);
        if (!match.hasMatch())
            continue;
        const int index = match.captured(1).toInt();
        m_restored.insert(index);
        if (stored.sessionId)
            open(index, stored.sessionId);
        else
            open(index, std::nullopt, stored);
        m_report.invariants[QStringLiteral("outboxes reopened after a kill")] += 1;
        tell(QStringLiteral("reopened %1 %2").arg(index).arg(stored.messages.size()));
    }
}

void SoakRun::act(SoakPerson &person)
{
    ConversationModel &model = *person.model;
    if (!person.sessionTold && model.sessionId()) {
        person.sessionTold = true;
        tell(QStringLiteral("session %1 %2").arg(person.index).arg(*model.sessionId()));
    }
    if (person.draw() > 0.3)
        return;
    const auto &live = model.live();
    if (model.canAllowPendingApproval() && live && live->pending) {
        if (const auto *approval = live->pending->getIf<PendingDecision::Approval>();
            approval && !approval->calls.isEmpty()) {
            const QString call = approval->calls.first().id;
            person.decided.insert(live->runId + QLatin1Char(' ') + call);
            if (m_platform)
                m_decided.insert(live->runId + QLatin1Char(' ') + call);
            tell(QStringLiteral("decided %1 %2").arg(live->runId, call));
            model.allowPendingApproval(
                QStringLiteral("approved %1 %2")
                    .arg(call, soakToken(m_options.seed, person.index, int(person.decided.size()), "n")));
            m_report.invariants[QStringLiteral("approvals decided")] += 1;
            return;
        }
    }
    if (model.canAnswerQuestion() && live && live->pending) {
        if (const auto *question = live->pending->getIf<PendingDecision::Question>(); question && question->text) {
            const QString id = question->text->section(QLatin1Char(' '), -1);
            person.decided.insert(live->runId + QLatin1Char(' ') + id);
            if (m_platform)
                m_decided.insert(live->runId + QLatin1Char(' ') + id);
            tell(QStringLiteral("decided %1 %2").arg(live->runId, id));
            model.setDraftText(QStringLiteral("answer %1 %2")
                                   .arg(id, soakToken(m_options.seed, person.index, int(person.decided.size()), "a")));
            model.send();
            m_report.invariants[QStringLiteral("questions answered")] += 1;
            return;
        }
    }
    const double roll = person.draw();
    if (roll < 0.05) {
        person.watched = !person.watched;
        model.setWatched(person.watched);
        return;
    }
    if (roll < 0.08 && model.canCancelRun()) {
        model.cancelRun();
        m_report.invariants[QStringLiteral("runs stopped")] += 1;
        return;
    }
    for (const auto &message : model.outbox()) {
        if (message.state.is<OutgoingMessage::State::Failed>() && person.draw() < 0.2) {
            if (person.restoredRetries > 0)
                --person.restoredRetries;
            model.retryMessage(message.id);
            return;
        }
    }
    if (const auto &queue = model.followUpQueue()) {
        for (const auto &message : queue->messages()) {
            const bool stopped = message.state.is<QueuedFollowUp::State::Failed>()
                                 || message.state.is<QueuedFollowUp::State::NeedsReview>();
            if (stopped && person.draw() < 0.2) {
                model.retryQueuedFollowUp(message.id);
                return;
            }
        }
    }
    if (person.written >= person.target)
        return;
    const QString text = soakToken(m_options.seed, person.index, person.written + 1, "m");
    if (soakLiveWorking(model) && !model.isAwaitingAnswer() && person.followUps < 2 && person.draw() < 0.5) {
        model.setDraftText(text);
        if (!model.canQueueFollowUp())
            return;
        tell(QStringLiteral("queued %1 %2").arg(person.index).arg(text));
        model.queueDraftAsFollowUp();
        person.followUps += 1;
    } else {
        model.setDraftText(text);
        if (!model.canSend() || soakLiveWorking(model))
            return; // stays in the draft; written again next time
        model.send();
        // Told once it left the composer: from here on it is never lost,
        // whenever the process is killed.
        tell(QStringLiteral("wrote %1 %2").arg(person.index).arg(text));
    }
    person.written += 1;
    person.texts.append(text);
}

void SoakRun::turn()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    // The driver runs no event loop of its own: objects let go with
    // deleteLater() outside an event's delivery (a reply dropped by a
    // cancelled request) would wait for an exec() that never comes, and the
    // client would seem to grow with every conversation. The application's
    // event loop deletes them as it returns; here they go at each turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The client's clock runs at most a hundred times faster than real time,
    // and never more than 100 ms a turn: a loaded machine slows the client
    // and the loopback platform alike, and a clock that ran on regardless
    // would time every request out. The platform's late replies and silences
    // are long enough in real time to outlast the client's time-outs.
    const qint64 realNow = m_real.nsecsElapsed();
    m_clockBudget = std::min<qint64>(m_clockBudget + (realNow - m_realSeen) * 100, 1000000000);
    m_realSeen = realNow;
    const qint64 step = std::min<qint64>(m_clockBudget, 100000000);
    if (step > 0) {
        m_clock.advance(std::chrono::nanoseconds(step));
        m_clockBudget -= step;
    }
    ++m_turn;
    if (m_offlineTurns > 0) {
        if (--m_offlineTurns == 0)
            m_connectivity->setOnline(true);
    } else if (std::uniform_real_distribution<double>(0, 1)(m_random) < 0.002) {
        m_offlineTurns = 20 + int(m_random() % 80);
        m_connectivity->setOnline(false);
        m_report.faults[QStringLiteral("client offline")] += 1;
        tell(QStringLiteral("offline"));
    }
}

// A finished person's texts: each applied once, or still in sight.
void SoakRun::countApplied()
{
    const auto writes = m_platform->appliedWritesSince(m_appliedSeen);
    m_appliedSeen += writes.size();
    for (const auto &write : writes) {
        if (write.kind == SoakAppliedWrite::Kind::message)
            m_applied[write.text] += 1;
    }
}

void SoakRun::check(SoakPerson &person)
{
    if (!m_platform) {
        // The platform's side is checked by whoever runs it.
        for (const QString &text : person.texts) {
            if (!person.model->isTornDown() && soakStillVisible(*person.model, text))
                tell(QStringLiteral("unsent %1 %2").arg(person.index).arg(text));
        }
        tell(QStringLiteral("done %1").arg(person.index));
        return;
    }
    countApplied();
    for (const QString &text : person.texts) {
        const int times = m_applied.value(text);
        m_report.invariants[QStringLiteral("messages checked")] += 1;
        if (times == 1) {
            m_report.invariants[QStringLiteral("messages applied once")] += 1;
        } else if (times > 1) {
            m_report.violations.append(QStringLiteral("conversation %1: %2 applied %3 times (%4)")
                                           .arg(person.index)
                                           .arg(text)
                                           .arg(times)
                                           .arg(soakDescribe(*person.model)));
        } else if (person.model->isTornDown() || !soakStillVisible(*person.model, text)) {
            m_report.violations.append(QStringLiteral("conversation %1: %2 vanished (%3)")
                                           .arg(person.index)
                                           .arg(text, soakDescribe(*person.model)));
        } else {
            m_report.invariants[QStringLiteral("messages still shown unsent")] += 1;
        }
    }
}

void SoakRun::checkDecisions()
{
    for (const auto &write : m_platform->appliedWrites()) {
        if (write.kind != SoakAppliedWrite::Kind::approve && write.kind != SoakAppliedWrite::Kind::respond)
            continue;
        m_report.invariants[QStringLiteral("decisions checked")] += 1;
        const QStringList words = write.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!m_decided.contains(write.runId + QLatin1Char(' ') + write.pendingId) || !words.contains(write.pendingId))
            m_report.violations.append(
                QStringLiteral("run %1: a decision applied while it waited for %2 carried \"%3\"")
                    .arg(write.runId, write.pendingId, write.text));
    }
}

void SoakRun::checkLogs()
{
    QSet<QString> keys;
    for (const auto &write : m_platform->appliedWrites())
        keys.insert(write.key);
    static const QRegularExpression token(QStringLiteral("soak[0-9]+x[0-9]+x[0-9]+[mna]"));
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    std::lock_guard lock(soakLogs->mutex);
    for (const QString &line : soakLogs->lines) {
        m_report.invariants[QStringLiteral("log lines checked")] += 1;
        if (line.contains(token))
            m_report.violations.append(QStringLiteral("a log line carries what a person wrote: ") + line.left(200));
        auto matches = uuid.globalMatch(line);
        while (matches.hasNext()) {
            if (keys.contains(matches.next().captured(0)))
                m_report.violations.append(QStringLiteral("a log line carries an idempotency key"));
        }
    }
}

SoakReport SoakRun::run()
{
    SoakLogCapture capture;
    soakLogs = &capture;
    capture.previous = qInstallMessageHandler(soakLogHandler);

    int next = m_options.firstConversation;
    const int end = m_options.firstConversation + m_options.conversations;
    int finished = 0;
    for (const auto &reopened : m_options.resume)
        open(reopened.first, reopened.second);
    openStoredOutboxes();
    while (next < end || !m_open.isEmpty()) {
        while (next < end && m_open.size() < m_options.concurrent) {
            const int index = next++;
            if (!m_restored.contains(index))
                open(index);
        }
        turn();
        if (m_platform && m_platform->server().requestCount() > 20000)
            m_platform->server().clearRequests(); // only the recent ones describe a stall
        for (qsizetype i = 0; i < m_open.size();) {
            SoakPerson *person = m_open.at(i);
            act(*person);
            // A reopened conversation's unsent messages get their retries first.
            const bool restoredWaiting =
                person->restoredRetries > 0
                && std::any_of(person->model->outbox().cbegin(), person->model->outbox().cend(),
                               [](const OutgoingMessage &m) { return m.state.is<OutgoingMessage::State::Failed>(); });
            const bool done = person->written >= person->target && soakSettled(*person->model) && !restoredWaiting;
            // Stalled: long on both clocks (the storage worker and late replies take real time).
            const bool stalled = m_turn - person->startTurn > m_options.turnsPerConversation
                                 && person->started.elapsed() > m_options.realSecondsPerConversation * 1000;
            if (!done && !stalled) {
                ++i;
                continue;
            }
            if (!done && m_platform && person->model->live()) {
                const QString runId = person->model->live()->runId;
                QStringList trail;
                for (const auto &request : m_platform->server().requests()) {
                    if (request.path.contains(runId.toUtf8() + "/") || request.path.endsWith(runId.toUtf8()))
                        trail << QString::fromUtf8(request.method + ' '
                                                   + request.path.mid(request.path.lastIndexOf('/')) + ' '
                                                   + request.header("last-event-id").value_or(QByteArray()));
                }
                m_report.stalls.append(QStringLiteral("  trail of %1 (platform: %2): %3")
                                           .arg(runId, m_platform->runStatus(runId).value_or(QStringLiteral("-")),
                                                trail.mid(trail.size() - 30).join(QStringLiteral(" | "))));
            }
            if (!done)
                m_report.stalls.append(QStringLiteral("conversation %1 (%4/%5 written) after %2 turns: %3")
                                           .arg(person->index)
                                           .arg(m_turn - person->startTurn)
                                           .arg(soakDescribe(*person->model))
                                           .arg(person->written)
                                           .arg(person->target));
            m_open.removeAt(i);
            m_kept.append(person);
            ++finished;
            if (m_options.onProgress)
                m_options.onProgress(finished);
        }
        // Conversations whose every text is applied let go of their model.
        for (qsizetype i = 0; i < m_kept.size();) {
            SoakPerson *person = m_kept.at(i);
            if (!person->model->outbox().isEmpty()
                || (person->model->followUpQueue() && !person->model->followUpQueue()->messages().isEmpty())
                || !person->model->recoveredDecisionAnswers().isEmpty()) {
                ++i;
                continue;
            }
            check(*person);
            person->model->tearDown();
            delete person;
            m_kept.removeAt(i);
        }
    }

    // The end: faults stop and what is left settles.
    tell(QStringLiteral("settling"));
    if (m_platform)
        m_platform->setFaultsEnabled(false);
    m_connectivity->setOnline(true);
    for (int i = 0; i < 3000; ++i)
        turn();
    for (SoakPerson *person : m_kept) {
        check(*person);
        person->model->tearDown();
        delete person;
    }
    m_kept.clear();
    // The follow-up files are written before the caller's data folder goes.
    auto drained = vrax::spawn(FollowUpStorage::shared().drain());
    for (int i = 0; i < 20 || !drained.isDone(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    qInstallMessageHandler(capture.previous);
    if (m_platform) {
        checkDecisions();
        checkLogs();
        if (const qint64 mismatches = m_platform->keyReusedWithOtherBody())
            m_report.violations.append(QStringLiteral("%1 requests reused a key with another body").arg(mismatches));
        m_report.faults.insert(m_platform->faultCounts());
    } else {
        // The platform's runner checks the logs against its record.
        std::lock_guard lock(capture.mutex);
        for (const QString &line : capture.lines)
            tell(QStringLiteral("log ") + QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    soakLogs = nullptr;
    m_report.turns = m_turn;
    if (m_platform)
        LoopbackServer::releaseClientConnections(*m_transport->networkAccessManager());
    return m_report;
}

} // namespace

QString SoakReport::summary() const
{
    QStringList lines;
    lines << QStringLiteral("faults injected:");
    for (auto it = faults.cbegin(); it != faults.cend(); ++it)
        lines << QStringLiteral("  %1: %2").arg(it.key()).arg(it.value());
    lines << QStringLiteral("invariants checked:");
    for (auto it = invariants.cbegin(); it != invariants.cend(); ++it)
        lines << QStringLiteral("  %1: %2").arg(it.key()).arg(it.value());
    lines
        << QStringLiteral("turns: %1, stalls: %2, violations: %3").arg(turns).arg(stalls.size()).arg(violations.size());
    for (const QString &stall : stalls.mid(0, 20))
        lines << QStringLiteral("  stall: ") + stall;
    for (const QString &violation : violations.mid(0, 20))
        lines << QStringLiteral("  violation: ") + violation;
    return lines.join(QLatin1Char('\n'));
}

SoakReport runSoak(const SoakOptions &options)
{
    SoakRun run(options);
    return run.run();
}

} // namespace velko::test
