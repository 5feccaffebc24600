// The credential store against a real Secret Service. scripts/test runs the
// tests inside a private session bus with an unlocked gnome-keyring in a
// temporary home and sets VELKO_SECRET_SERVICE_TESTS; anywhere else these
// tests skip rather than touch the keyring of the person running them.

#include "app/platform/linux/SecretServiceCredentialStore.h"

#include "sdk/core/async/SyncWait.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

using namespace velko;

namespace {

// Without any session bus there is no keyring: keys last for the session.
// Whether no bus address is known at all (with a display GLib then tries to
// start a bus, and fails) or the address leads nowhere.
// (First in the program: the process connects to its bus only once.)
TEST(SecretServiceStoreWithoutService, KeepsKeysForThisSessionOnly)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    const auto restore = qScopeGuard([&] {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        else
            qunsetenv("DISPLAY");
    });
    struct Case
    {
        const char *name;
        QByteArray busAddress; // empty: unset
        QByteArray display;    // empty: unset
    };
    const Case cases[] = {
        {"a display and no bus address", QByteArray(), QByteArrayLiteral(":99")},
        {"a bus address that leads nowhere", QByteArrayLiteral("unix:path=/nonexistent/velko-test-bus"), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busAddress.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
        if (c.display.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", c.display);
        SecretServiceCredentialStore store(QStringLiteral("ai.velko.test.sessiononly"));
        EXPECT_NO_THROW(vrax::syncWait(store.save(QStringLiteral("vk_abc_secret"), CredentialSlot::userSession())));
        EXPECT_TRUE(store.isSessionOnly());
        EXPECT_EQ(vrax::syncWait(store.read(CredentialSlot::userSession())), QStringLiteral("vk_abc_secret"));
        EXPECT_EQ(vrax::syncWait(store.storedKeyPrefix(CredentialSlot::userSession())), QStringLiteral("abc"));
        SecretServiceCredentialStore restarted(QStringLiteral("ai.velko.test.sessiononly"));
        EXPECT_FALSE(vrax::syncWait(restarted.read(CredentialSlot::userSession())));
    }
}

// libsecret is loaded on first use; a desktop without it is one without a
// Secret Service (even when a keyring runs): keys for the session, no crash.
TEST(SecretServiceStoreWithoutService, AMissingLibraryKeepsKeysForThisSessionOnly)
{
    const QString missing = QStringLiteral("libvelko-test-no-such-secret.so.0");
    SecretServiceCredentialStore store(QStringLiteral("ai.velko.test.nolibrary"), missing);
    EXPECT_FALSE(vrax::syncWait(store.read(CredentialSlot::userSession())));
    EXPECT_TRUE(store.isSessionOnly());
    EXPECT_NO_THROW(vrax::syncWait(store.save(QStringLiteral("vk_abc_secret"), CredentialSlot::userSession())));
    EXPECT_EQ(vrax::syncWait(store.read(CredentialSlot::userSession())), QStringLiteral("vk_abc_secret"));
    EXPECT_EQ(vrax::syncWait(store.storedKeyPrefix(CredentialSlot::userSession())), QStringLiteral("abc"));
    vrax::syncWait(store.removeAll());
    EXPECT_TRUE(vrax::syncWait(store.readAll()).isEmpty());
    // A second store tries again, and ends the same way.
    SecretServiceCredentialStore again(QStringLiteral("ai.velko.test.nolibrary"), missing);
    EXPECT_FALSE(vrax::syncWait(again.read(CredentialSlot::userSession())));
    EXPECT_TRUE(again.isSessionOnly());
}

class SecretServiceStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("VELKO_SECRET_SERVICE_TESTS"))
            GTEST_SKIP() << "needs the private Secret Service that scripts/test starts";
    }
    // Every test has a service of its own: tests run side by side on one keyring.
    const QString service = QStringLiteral("ai.velko.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const CredentialSlot t1 = CredentialSlot::workspace(QStringLiteral("t1"));
};

TEST_F(SecretServiceStore, KeysAndPrefixesSurviveARestart)
{
    {
        SecretServiceCredentialStore store(service);
        vrax::syncWait(store.save(QStringLiteral("vk_abc_secret"), t1));
        vrax::syncWait(store.save(QStringLiteral("vk_sess_secret"), CredentialSlot::userSession()));
        EXPECT_FALSE(store.isSessionOnly());
        EXPECT_EQ(vrax::syncWait(store.read(t1)), QStringLiteral("vk_abc_secret"));
    }
    // A new store has an empty cache: the prefix comes from the item's
    // attribute, without reading the key.
    SecretServiceCredentialStore store(service);
    EXPECT_EQ(vrax::syncWait(store.storedKeyPrefix(t1)), QStringLiteral("abc"));
    EXPECT_EQ(vrax::syncWait(store.read(t1)), QStringLiteral("vk_abc_secret"));
    const auto all = vrax::syncWait(store.readAll());
    EXPECT_EQ(all, (QHash<CredentialSlot, QString>{{t1, QStringLiteral("vk_abc_secret")},
                                                   {CredentialSlot::userSession(), QStringLiteral("vk_sess_secret")}}));
    EXPECT_FALSE(vrax::syncWait(store.read(CredentialSlot::workspace(QStringLiteral("none")))));
    EXPECT_FALSE(vrax::syncWait(store.storedKeyPrefix(CredentialSlot::workspace(QStringLiteral("none")))));
}

TEST_F(SecretServiceStore, SavingAgainReplacesTheKeyAndItsPrefix)
{
    SecretServiceCredentialStore store(service);
    vrax::syncWait(store.save(QStringLiteral("vk_old_secret"), t1));
    vrax::syncWait(store.save(QStringLiteral("vk_new_secret"), t1));
    EXPECT_EQ(vrax::syncWait(store.readAll()), (QHash<CredentialSlot, QString>{{t1, QStringLiteral("vk_new_secret")}}));
    SecretServiceCredentialStore restarted(service);
    EXPECT_EQ(vrax::syncWait(restarted.storedKeyPrefix(t1)), QStringLiteral("new"));
}

TEST_F(SecretServiceStore, AKeyWithoutAPrefixIsKeptButHasNoPrefix)
{
    SecretServiceCredentialStore store(service);
    vrax::syncWait(store.save(QStringLiteral("not-a-platform-key"), t1));
    EXPECT_EQ(vrax::syncWait(store.read(t1)), QStringLiteral("not-a-platform-key"));
    try {
        vrax::syncWait(store.storedKeyPrefix(t1));
        ADD_FAILURE() << "a key without a prefix has none to give";
    } catch (const CredentialStoreError &error) {
        EXPECT_EQ(error.kind(), CredentialStoreError::Kind::noPrefix);
    }
}

TEST_F(SecretServiceStore, RemovingLeavesNoItem)
{
    SecretServiceCredentialStore store(service);
    vrax::syncWait(store.save(QStringLiteral("vk_a_secret"), t1));
    vrax::syncWait(store.save(QStringLiteral("vk_b_secret"), CredentialSlot::workspace(QStringLiteral("t2"))));
    vrax::syncWait(store.save(QStringLiteral("vk_s_secret"), CredentialSlot::userSession()));
    vrax::syncWait(store.remove(t1));
    vrax::syncWait(store.remove(t1)); // nothing there: still fine
    EXPECT_FALSE(vrax::syncWait(store.read(t1)));
    EXPECT_FALSE(vrax::syncWait(store.storedKeyPrefix(t1)));
    EXPECT_EQ(vrax::syncWait(store.readAll()).size(), 2);
    vrax::syncWait(store.removeAll());
    EXPECT_TRUE(vrax::syncWait(store.readAll()).isEmpty());
    SecretServiceCredentialStore restarted(service);
    EXPECT_TRUE(vrax::syncWait(restarted.readAll()).isEmpty());
    vrax::syncWait(restarted.removeAll()); // an empty service: still fine
}

TEST_F(SecretServiceStore, OtherServicesAreLeftAlone)
{
    SecretServiceCredentialStore mine(service);
    SecretServiceCredentialStore other(service + QStringLiteral(".other"));
    vrax::syncWait(mine.save(QStringLiteral("vk_a_secret"), t1));
    vrax::syncWait(other.save(QStringLiteral("vk_b_secret"), t1));
    vrax::syncWait(mine.removeAll());
    EXPECT_EQ(vrax::syncWait(other.read(t1)), QStringLiteral("vk_b_secret"));
    vrax::syncWait(other.removeAll());
}

} // namespace
