// The Wayland global hot key against a fake desktop portal on a private
// session bus: the session and binding requests, the trigger the desktop
// chose, Activated, a declined binding and a desktop without the portal.

#include "app/platform/linux/PortalGlobalHotKey.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <gtest/gtest.h>

struct FakePortalShortcut
{
    QString id;
    QVariantMap options;
};
Q_DECLARE_METATYPE(FakePortalShortcut)

QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

namespace {

using velko::GlobalHotKeyRegistering;
using velko::PortalGlobalHotKey;
using namespace std::chrono_literals;

// org.freedesktop.portal.Desktop's GlobalShortcuts, as much of it as the
// client uses, answering each request with its Response signal.
class FakeShortcutsPortal : public QDBusVirtualObject
{
public:
    explicit FakeShortcutsPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (member == QLatin1String("Close")) {
            closed.append(message.path());
            m_bus.send(message.createReply());
            return true;
        }
        const QString sender = message.service().mid(1).replace(u'.', u'_');
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString request = requestPath(sender, options.value(QStringLiteral("handle_token")).toString());
            const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                        .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, 0, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            const QList<QVariant> arguments = message.arguments();
            boundSession = qvariant_cast<QDBusObjectPath>(arguments.at(0)).path();
            QList<FakePortalShortcut> shortcuts;
            arguments.at(1).value<QDBusArgument>() >> shortcuts;
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.at(3));
            const QString request = requestPath(sender, options.value(QStringLiteral("handle_token")).toString());
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            for (FakePortalShortcut &shortcut : shortcuts) {
                preferred.append(shortcut.options.value(QStringLiteral("preferred_trigger")).toString());
                ids.append(shortcut.id);
                shortcut.options.insert(QStringLiteral("trigger_description"), chosenTrigger);
            }
            if (declines)
                respond(request, 1, {});
            else
                respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}});
            return true;
        }
        return false;
    }

    void activate(const QString &session, const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                         QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }

    QString chosenTrigger = QStringLiteral("Super+K");
    bool declines = false;
    QStringList preferred;
    QStringList ids;
    QString boundSession;
    QStringList closed;

private:
    static QString requestPath(const QString &sender, const QString &token)
    {
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    }
    void respond(const QString &request, uint code, const QVariantMap &results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << code << results;
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
};

class PortalGlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<FakePortalShortcut>();
        qDBusRegisterMetaType<QList<FakePortalShortcut>>();
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(velkotest::spinUntil([this]() { return daemon.canReadLine(); }, 5s));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        static int connections = 0;
        ++connections;
        portalName = QStringLiteral("velko-fake-portal-%1").arg(connections);
        clientName = QStringLiteral("velko-portal-client-%1").arg(connections);
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, portalName));
        clientBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, clientName));
        ASSERT_TRUE(portalBus->isConnected() && clientBus->isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(*portalBus);
    }
    void installPortal()
    {
        ASSERT_TRUE(portalBus->registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal.get(),
                                                     QDBusConnection::SubPath));
        ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void TearDown() override
    {
        hotKey.reset();
        if (portalBus) {
            QDBusConnection::disconnectFromBus(clientName);
            QDBusConnection::disconnectFromBus(portalName);
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(2000);
        }
    }
    void make()
    {
        hotKey = std::make_unique<PortalGlobalHotKey>(*clientBus);
        hotKey->onOutcome = [this](const GlobalHotKeyRegistering::Outcome &outcome) { outcomes.append(outcome); };
    }
    bool waitForOutcomes(qsizetype count)
    {
        return velkotest::spinUntil([&]() { return outcomes.size() >= count; }, 5s);
    }

    QProcess daemon;
    QString portalName;
    QString clientName;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<QDBusConnection> clientBus;
    std::unique_ptr<FakeShortcutsPortal> portal;
    std::unique_ptr<PortalGlobalHotKey> hotKey;
    QList<GlobalHotKeyRegistering::Outcome> outcomes;
};

TEST_F(PortalGlobalHotKeyTest, BindsQuickEntryAndShowsTheTriggerTheDesktopChose)
{
    installPortal();
    make();
    int presses = 0;
    const auto first =
        hotKey->registerHotKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, [&presses]() { ++presses; });
    EXPECT_EQ(first.status, GlobalHotKeyRegistering::Status::pending);
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomes.first().status, GlobalHotKeyRegistering::Status::registered);
    EXPECT_EQ(outcomes.first().trigger, QStringLiteral("Super+K"));
    EXPECT_EQ(portal->ids, QStringList({QStringLiteral("quick-entry")}));
    EXPECT_EQ(portal->preferred, QStringList({QStringLiteral("CTRL+ALT+k")}));

    portal->activate(QStringLiteral("/org/freedesktop/portal/desktop/session/other"), QStringLiteral("quick-entry"));
    portal->activate(portal->boundSession, QStringLiteral("something-else"));
    portal->activate(portal->boundSession, QStringLiteral("quick-entry"));
    ASSERT_TRUE(velkotest::spinUntil([&]() { return presses > 0; }, 5s));
    EXPECT_EQ(presses, 1) << "only our shortcut of our session opens quick entry";

    // A new key gets its own session; the old one closes once it is bound.
    const QString oldSession = portal->boundSession;
    hotKey->registerHotKey(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, []() {});
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(portal->preferred.last(), QStringLiteral("CTRL+ALT+SHIFT+j"));
    EXPECT_NE(portal->boundSession, oldSession);
    ASSERT_TRUE(velkotest::spinUntil([&]() { return portal->closed.contains(oldSession); }, 5s));
}

TEST_F(PortalGlobalHotKeyTest, ADeclinedBindingOrNoPortalTurnsTheShortcutOff)
{
    make();
    hotKey->registerHotKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, []() {});
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomes.first().status, GlobalHotKeyRegistering::Status::unavailable);
    EXPECT_EQ(outcomes.first().reason, PortalGlobalHotKey::noPortalText());

    installPortal();
    portal->declines = true;
    hotKey->registerHotKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, []() {});
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(outcomes.last().status, GlobalHotKeyRegistering::Status::taken);
}

} // namespace
