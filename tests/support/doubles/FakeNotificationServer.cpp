#include "tests/support/doubles/FakeNotificationServer.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <atomic>
#include <mutex>

namespace velko::test {

namespace {

constexpr char fakeServiceName[] = "org.freedesktop.Notifications";
constexpr char fakeObjectPath[] = "/org/freedesktop/Notifications";
constexpr char fakeInterface[] = "org.freedesktop.Notifications";

std::atomic<int> fakeBusConnectionCount{0};

} // namespace

// The object on the bus; it lives on the service's own thread.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationService(FakeNotificationServer::State *state) : m_state(state) {}

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    void launcherUpdate(const QString &appURI, const QVariantMap &properties);

private:
    FakeNotificationServer::State *m_state;
};

struct FakeNotificationServer::State
{
    std::mutex mutex;
    QList<Notified> notified;
    QList<Notified> shown;
    QList<uint> closeRequests;
    QList<qint64> badgeCounts;
    uint nextId = 1;
    bool inlineReply = true;
    bool bodyMarkup = false;

    QString problem;
    QProcess daemon;
    QString address;
    QString serverConnectionName;
    QString clientConnectionName;
    QThread thread;
    FakeNotificationService *service = nullptr;

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(fakeObjectPath), QString::fromLatin1(fakeInterface), name);
        signal.setArguments(arguments);
        QDBusConnection(serverConnectionName).send(signal);
    }
};

QStringList FakeNotificationServer::Notified::actionKeys() const
{
    QStringList keys;
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2)
        keys.append(actions.at(i));
    return keys;
}

QString FakeNotificationServer::Notified::actionTitle(const QString &key) const
{
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
        if (actions.at(i) == key)
            return actions.at(i + 1);
    }
    return {};
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId, const QString &icon,
                                     const QString &summary, const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int timeout)
{
    Q_UNUSED(icon)
    Q_UNUSED(timeout)
    std::lock_guard lock(m_state->mutex);
    FakeNotificationServer::Notified n;
    bool replaced = false;
    for (auto &shown : m_state->shown) {
        if (replacesId != 0 && shown.id == replacesId)
            replaced = true;
    }
    n.id = replaced ? replacesId : m_state->nextId++;
    n.appName = appName;
    n.replacesId = replacesId;
    n.summary = summary;
    n.body = body;
    n.actions = actions;
    n.hints = hints;
    m_state->notified.append(n);
    if (replaced) {
        for (auto &shown : m_state->shown) {
            if (shown.id == n.id)
                shown = n;
        }
    } else {
        m_state->shown.append(n);
    }
    return n.id;
}

void FakeNotificationService::CloseNotification(uint id)
{
    bool wasShown = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closeRequests.append(id);
        wasShown = m_state->shown.removeIf([id](const auto &n) { return n.id == id; }) > 0;
    }
    if (wasShown)
        m_state->emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

QStringList FakeNotificationService::GetCapabilities()
{
    std::lock_guard lock(m_state->mutex);
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    if (m_state->inlineReply)
        capabilities.append(QStringLiteral("inline-reply"));
    if (m_state->bodyMarkup)
        capabilities.append(QStringLiteral("body-markup"));
    return capabilities;
}

QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("velko tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake notifications");
}

void FakeNotificationService::launcherUpdate(const QString &appURI, const QVariantMap &properties)
{
    Q_UNUSED(appURI)
    std::lock_guard lock(m_state->mutex);
    const bool visible = properties.value(QStringLiteral("count-visible")).toBool();
    m_state->badgeCounts.append(visible ? properties.value(QStringLiteral("count")).toLongLong() : 0);
}

FakeNotificationServer::FakeNotificationServer(bool inlineReply, bool bodyMarkup) : d(std::make_shared<State>())
{
    d->inlineReply = inlineReply;
    d->bodyMarkup = bodyMarkup;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        d->problem = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    d->daemon.setProgram(program);
    d->daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    d->daemon.start();
    if (!d->daemon.waitForStarted(5000)) {
        d->problem = QStringLiteral("dbus-daemon did not start");
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!d->daemon.canReadLine() && waited.elapsed() < 5000)
        d->daemon.waitForReadyRead(100);
    d->address = QString::fromUtf8(d->daemon.readLine()).trimmed();
    if (d->address.isEmpty()) {
        d->problem = QStringLiteral("dbus-daemon gave no address");
        return;
    }
    const int n = ++fakeBusConnectionCount;
    d->serverConnectionName = QStringLiteral("velko-fake-notifications-server-%1").arg(n);
    d->clientConnectionName = QStringLiteral("velko-fake-notifications-client-%1").arg(n);
    QDBusConnection server = QDBusConnection::connectToBus(d->address, d->serverConnectionName);
    QDBusConnection client = QDBusConnection::connectToBus(d->address, d->clientConnectionName);
    if (!server.isConnected() || !client.isConnected()) {
        d->problem = QStringLiteral("could not connect to the private bus");
        return;
    }
    d->thread.start();
    d->service = new FakeNotificationService(d.get());
    d->service->moveToThread(&d->thread);
    server.registerObject(QString::fromLatin1(fakeObjectPath), d->service, QDBusConnection::ExportAllSlots);
    server.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                   d->service, SLOT(launcherUpdate(QString, QVariantMap)));
    if (!server.registerService(QString::fromLatin1(fakeServiceName)))
        d->problem = QStringLiteral("could not own the notification service's name");
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (!d->serverConnectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(d->clientConnectionName);
        QDBusConnection::disconnectFromBus(d->serverConnectionName);
    }
    if (d->service) {
        QMetaObject::invokeMethod(d->service, &QObject::deleteLater);
        d->thread.quit();
        d->thread.wait();
    }
    if (d->daemon.state() != QProcess::NotRunning) {
        d->daemon.kill();
        d->daemon.waitForFinished(2000);
    }
}

bool FakeNotificationServer::isRunning() const
{
    return d->problem.isEmpty() && d->service;
}

QString FakeNotificationServer::whyNotRunning() const
{
    return d->problem;
}

QDBusConnection FakeNotificationServer::clientBus() const
{
    return QDBusConnection(d->clientConnectionName);
}

void FakeNotificationServer::leave()
{
    QDBusConnection(d->serverConnectionName).unregisterService(QString::fromLatin1(fakeServiceName));
}

QList<FakeNotificationServer::Notified> FakeNotificationServer::notified() const
{
    std::lock_guard lock(d->mutex);
    return d->notified;
}

QList<FakeNotificationServer::Notified> FakeNotificationServer::shown() const
{
    std::lock_guard lock(d->mutex);
    return d->shown;
}

QList<uint> FakeNotificationServer::closeRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->closeRequests;
}

QList<qint64> FakeNotificationServer::badgeCounts() const
{
    std::lock_guard lock(d->mutex);
    return d->badgeCounts;
}

void FakeNotificationServer::invokeAction(uint id, const QString &key)
{
    d->emitSignal(QStringLiteral("ActionInvoked"), {id, key});
}

void FakeNotificationServer::reply(uint id, const QString &text)
{
    d->emitSignal(QStringLiteral("NotificationReplied"), {id, text});
}

void FakeNotificationServer::dismiss(uint id)
{
    {
        std::lock_guard lock(d->mutex);
        d->shown.removeIf([id](const auto &n) { return n.id == id; });
    }
    d->emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

bool FakeNotificationServer::waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    return velkotest::spinUntil(done, limit);
}

void FakeNotificationServer::settle(std::chrono::milliseconds time)
{
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace velko::test

#include "FakeNotificationServer.moc"
