// The long soak (scripts/soak [N] [seed]): the fault-injecting platform runs
// here, and the client runs the real models in a child process on one data
// folder; now and then the child is killed with SIGKILL and started again on
// the same folder, reopening the conversations it left unfinished. At the end
// the oracle checks the platform's record against what the people wrote and
// still see, and the summary lists each fault injected, each invariant
// checked and the client's resident memory as the count grew.
//
//   velko-soak [N] [seed]                           the run (parent)
//   velko-soak --child URL SEED FIRST COUNT [RESUME]  one client (child)
#include "tests/support/app/soak/SoakDriver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <random>

using velko::test::SoakAppliedWrite;
using velko::test::SoakPlatform;
using velko::test::SoakPlatformOptions;

namespace {

// Resident memory once the allocator has handed back what it keeps free, so
// the reading follows what the client holds rather than the heap's high-water mark.
qint64 residentKiB()
{
    ::malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Where the resident memory lies, to tell the heap's live bytes from what the
// allocator keeps and from memory outside the heap: "heap-live" (bytes in
// use), "heap-kept" (free bytes the allocator still holds), "heap-arenas"
// (the allocator's threads' arenas), anonymous and file-backed resident
// memory and the thread count, all read after the trim above.
QString memoryDetail()
{
    const struct mallinfo2 info = ::mallinfo2();
    QString detail = QStringLiteral("heap-live %1 heap-kept %2 heap-mapped %3")
                         .arg(qint64(info.uordblks + info.hblkhd) / 1024)
                         .arg(qint64(info.fordblks) / 1024)
                         .arg(qint64(info.hblkhd) / 1024);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            for (const char *key : {"RssAnon:", "RssFile:", "Threads:"}) {
                if (line.startsWith(key))
                    detail += QStringLiteral(" %1 %2")
                                  .arg(QString::fromLatin1(key).chopped(1).toLower())
                                  .arg(QString::fromLatin1(line.mid(qstrlen(key)).trimmed().split(' ').first()));
            }
        }
    }
    return detail;
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int runChild(const QStringList &args)
{
    velko::test::SoakOptions options;
    options.platformURL = QUrl(args.at(2));
    options.seed = args.at(3).toULongLong();
    options.firstConversation = args.at(4).toInt();
    options.conversations = args.at(5).toInt();
    if (args.size() > 6) {
        QFile resume(args.at(6));
        if (resume.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : resume.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2)
                    options.resume.append({parts.at(0).toInt(), QString::fromUtf8(parts.at(1))});
            }
        }
    }
    options.onEvent = say;
    const int first = options.firstConversation;
    options.onProgress = [first](int finished) {
        if ((first + finished) % 1000 == 0)
            say(QStringLiteral("rss %1 %2 %3").arg(first + finished).arg(residentKiB()).arg(memoryDetail()));
    };
    velko::test::runSoak(options);
    say(QStringLiteral("rss-end %1 %2").arg(residentKiB()).arg(memoryDetail()));
    return 0;
}

// What the parent knows of one text a person wrote.
struct SoakText
{
    bool queued = false;
    int person = 0;
    int child = 0;
    bool unsentShown = false;
};

class SoakParent
{
public:
    SoakParent(int conversations, quint64 seed) : m_conversations(conversations), m_seed(seed), m_random(seed)
    {
        SoakPlatformOptions options;
        options.seed = seed;
        options.faultRate = 0.12;
        m_platform = std::make_unique<SoakPlatform>(options);
        // The parent never reads old requests; ten thousand conversations
        // would otherwise keep millions of them.
        m_platform->server().setRequestLogLimit(5000);
    }

    int run();

private:
    void line(int child, const QString &text);
    QSet<QString> textsOnDisk() const;

    int m_conversations;
    quint64 m_seed;
    std::mt19937_64 m_random;
    std::unique_ptr<SoakPlatform> m_platform;
    QTemporaryDir m_data;
    QHash<QString, SoakText> m_texts;
    QHash<int, QString> m_sessions; // person → conversation
    QSet<int> m_done;
    QHash<int, int> m_doneIn;    // person → the client that finished it
    QSet<QString> m_savedAtKill; // follow-ups in the queue files when a client was killed
    QSet<QString> m_decided;
    QStringList m_logs;
    QStringList m_memory;
    QMap<QString, qint64> m_invariants;
    QMap<QString, qint64> m_faults;
    int m_highest = -1;
    int m_doneInChild = 0;
};

void SoakParent::line(int child, const QString &text)
{
    const QString kind = text.section(QLatin1Char(' '), 0, 0);
    const QString rest = text.section(QLatin1Char(' '), 1);
    const int person = rest.section(QLatin1Char(' '), 0, 0).toInt();
    const QString value = rest.section(QLatin1Char(' '), 1);
    if (kind == QLatin1String("wrote") || kind == QLatin1String("queued")) {
        m_texts.insert(value, SoakText{kind == QLatin1String("queued"), person, child, false});
        m_highest = std::max(m_highest, person);
    } else if (kind == QLatin1String("session")) {
        m_sessions.insert(person, value);
        m_highest = std::max(m_highest, person);
    } else if (kind == QLatin1String("unsent")) {
        m_texts[value].unsentShown = true;
    } else if (kind == QLatin1String("done")) {
        m_done.insert(person);
        m_doneIn.insert(person, child);
        m_highest = std::max(m_highest, person);
        ++m_doneInChild;
    } else if (kind == QLatin1String("decided")) {
        m_decided.insert(rest);
    } else if (kind == QLatin1String("reopened")) {
        m_invariants[QStringLiteral("outboxes a killed client left, reopened")] += 1;
        m_invariants[QStringLiteral("messages a killed client left in its outbox")] += value.toInt();
    } else if (kind == QLatin1String("settling")) {
        m_platform->setFaultsEnabled(false);
    } else if (kind == QLatin1String("offline")) {
        m_faults[QStringLiteral("client offline")] += 1;
    } else if (kind == QLatin1String("log")) {
        m_logs.append(rest);
    } else if (kind == QLatin1String("rss") || kind == QLatin1String("rss-end")) {
        m_memory.append(QStringLiteral("child %1: %2").arg(child).arg(text));
        say(QStringLiteral("  resident memory, child %1: %2").arg(child).arg(text));
    }
}

QSet<QString> SoakParent::textsOnDisk() const
{
    QSet<QString> texts;
    // The follow-up queues and the outboxes (a folder per person and company).
    QDirIterator files(m_data.path() + QStringLiteral("/ai.velko.mac"), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonArray messages =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("messages")).toArray();
        for (const auto &message : messages)
            texts.insert(message.toObject().value(QStringLiteral("text")).toString());
    }
    return texts;
}

int SoakParent::run()
{
    const QString program = QCoreApplication::applicationFilePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Kills come while the first tenth of the run goes on; the last client
    // then runs to the end, so its memory shows how it grows with the count.
    int killsLeft = m_conversations >= 100 ? 4 : 1;
    QSet<int> killedChildren;
    QList<std::pair<int, QString>> resume;
    int child = 0;
    for (;;) {
        const int first = m_highest + 1;
        if (first >= m_conversations && resume.isEmpty())
            break;
        ++child;
        m_doneInChild = 0;
        const QString resumePath = m_data.path() + QStringLiteral("/resume-%1").arg(child);
        {
            QFile file(resumePath);
            if (file.open(QIODevice::WriteOnly)) {
                for (const auto &entry : resume)
                    file.write(QByteArray::number(entry.first) + ' ' + entry.second.toUtf8() + '\n');
            }
        }
        m_platform->setFaultsEnabled(true);
        const int count = std::max(0, m_conversations - first);
        const int killAt = killsLeft > 0 ? 20 + int(m_random() % quint64(std::max(1, m_conversations / 40))) : -1;
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray pending;
        bool killed = false;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&]() {
            pending += process.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                line(child, QString::fromUtf8(pending.left(end)));
                pending.remove(0, end + 1);
            }
            if (!killed && killAt >= 0 && m_doneInChild >= killAt) {
                killed = true;
                ::kill(pid_t(process.processId()), SIGKILL);
            }
        });
        QStringList childArgs{QStringLiteral("--child"), m_platform->url().toString(), QString::number(m_seed),
                              QString::number(first),    QString::number(count),       resumePath};
        QString childProgram = program;
        if (const QString wrap = qEnvironmentVariable("VELKO_SOAK_WRAP"); !wrap.isEmpty() && killsLeft == 0) {
            QStringList words = wrap.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            childProgram = words.takeFirst();
            childArgs = words + QStringList{program} + childArgs;
        }
        process.start(childProgram, childArgs);
        process.waitForStarted();
        while (process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pending += process.readAllStandardOutput();
        for (const QByteArray &rest : pending.split('\n')) {
            if (!rest.isEmpty())
                line(child, QString::fromUtf8(rest));
        }
        resume.clear();
        if (killed || process.exitStatus() != QProcess::NormalExit) {
            --killsLeft;
            killedChildren.insert(child);
            m_invariants[QStringLiteral("client processes killed")] += 1;
            say(QStringLiteral("  killed client %1 after %2 conversations").arg(child).arg(m_doneInChild));
            m_savedAtKill.unite(textsOnDisk());
            for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
                if (!m_done.contains(it.key()))
                    resume.append({it.key(), it.value()});
            }
        } else if (process.exitCode() != 0) {
            say(QStringLiteral("the client failed with %1").arg(process.exitCode()));
            return 2;
        }
    }

    // The oracle.
    QStringList violations;
    QHash<QString, int> applied;
    QSet<QString> keys;
    const auto writes = m_platform->appliedWrites();
    for (const auto &write : writes) {
        keys.insert(write.key);
        if (write.kind == SoakAppliedWrite::Kind::message)
            applied[write.text] += 1;
        if (write.kind == SoakAppliedWrite::Kind::approve || write.kind == SoakAppliedWrite::Kind::respond) {
            m_invariants[QStringLiteral("decisions checked")] += 1;
            const QStringList words = write.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!m_decided.contains(write.runId + QLatin1Char(' ') + write.pendingId)
                || !words.contains(write.pendingId))
                violations.append(QStringLiteral("run %1: a decision applied while it waited for %2 carried \"%3\"")
                                      .arg(write.runId, write.pendingId, write.text));
        }
    }
    const QSet<QString> onDisk = textsOnDisk();
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        const int times = applied.value(it.key());
        // Written in a client that was killed before it finished the conversation.
        const bool killedClient = killedChildren.contains(it->child) && m_doneIn.value(it->person) != it->child;
        m_invariants[QStringLiteral("messages checked")] += 1;
        if (times > 1) {
            violations.append(QStringLiteral("%1 applied %2 times").arg(it.key()).arg(times));
        } else if (times == 1) {
            m_invariants[QStringLiteral("messages applied once")] += 1;
            if (it->queued && killedClient)
                m_invariants[QStringLiteral("follow-ups queued before a kill, sent once after it")] += 1;
        } else if (it->unsentShown || onDisk.contains(it.key())) {
            m_invariants[QStringLiteral("messages still shown unsent")] += 1;
        } else if (it->queued && killedClient && !m_savedAtKill.contains(it.key())) {
            // Queued in the moment before the kill, before its file was written.
            m_invariants[QStringLiteral("follow-ups queued too shortly before a kill to be saved")] += 1;
        } else {
            violations.append(QStringLiteral("%1 (%2 of conversation %3) vanished")
                                  .arg(it.key(), it->queued ? QStringLiteral("queued") : QStringLiteral("sent"))
                                  .arg(it->person));
        }
    }
    static const QRegularExpression token(QStringLiteral("soak[0-9]+x[0-9]+x[0-9]+[mna]"));
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    for (const QString &log : m_logs) {
        m_invariants[QStringLiteral("log lines checked")] += 1;
        if (log.contains(token))
            violations.append(QStringLiteral("a log line carries what a person wrote"));
        auto matches = uuid.globalMatch(log);
        while (matches.hasNext()) {
            if (keys.contains(matches.next().captured(0)))
                violations.append(QStringLiteral("a log line carries an idempotency key"));
        }
    }
    if (const qint64 mismatches = m_platform->keyReusedWithOtherBody())
        violations.append(QStringLiteral("%1 requests reused a key with another body").arg(mismatches));
    m_invariants[QStringLiteral("conversations finished")] = m_done.size();

    m_faults.insert(m_platform->faultCounts());
    say(QStringLiteral("soak of %1 conversations, seed %2").arg(m_conversations).arg(m_seed));
    say(QStringLiteral("faults injected:"));
    for (auto it = m_faults.cbegin(); it != m_faults.cend(); ++it)
        say(QStringLiteral("  %1: %2").arg(it.key()).arg(it.value()));
    say(QStringLiteral("invariants checked:"));
    for (auto it = m_invariants.cbegin(); it != m_invariants.cend(); ++it)
        say(QStringLiteral("  %1: %2").arg(it.key()).arg(it.value()));
    say(QStringLiteral("client resident memory (KiB):"));
    for (const QString &reading : m_memory)
        say(QStringLiteral("  ") + reading);
    say(QStringLiteral("violations: %1").arg(violations.size()));
    for (const QString &violation : violations.mid(0, 50))
        say(QStringLiteral("  ") + violation);
    return violations.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 6 && args.at(1) == QLatin1String("--child"))
        return runChild(args);
    const int conversations = args.size() > 1 ? args.at(1).toInt() : 10000;
    const quint64 seed = args.size() > 2 ? args.at(2).toULongLong() : 1;
    if (conversations <= 0) {
        say(QStringLiteral("usage: velko-soak [N] [seed]"));
        return 2;
    }
    SoakParent parent(conversations, seed);
    return parent.run();
}
