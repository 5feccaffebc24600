// The person's sign-ins against the loopback platform: the lists the pane
// shows, which belong to this computer, and signing one out.

#include "app/settings/DevicesSettings.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

struct Entry
{
    QByteArray id;
    QByteArray prefix;
    bool current = false;
    QByteArray status = "active";
    QByteArray lastUsed; // empty: absent
    QByteArray created;  // empty: absent

    QByteArray json() const
    {
        QByteArray out = R"({"key_id":")" + id + R"(","name":"n-)" + id + R"(","prefix":")" + prefix
                         + R"(","scopes":[],"status":")" + status + R"(","is_current":)" + (current ? "true" : "false");
        if (!lastUsed.isEmpty())
            out += R"(,"last_used_at":")" + lastUsed + "\"";
        if (!created.isEmpty())
            out += R"(,"created_at":")" + created + "\"";
        return out + "}";
    }
};

QByteArray sessionsReply(const QList<Entry> &entries)
{
    QByteArray items;
    for (const Entry &e : entries)
        items += (items.isEmpty() ? "" : ",") + e.json();
    return R"({"items":[)" + items + R"(],"total":)" + QByteArray::number(entries.size()) + "}";
}

QStringList ids(const QList<DeviceSession> &list)
{
    QStringList out;
    for (const DeviceSession &s : list)
        out.append(s.id);
    return out;
}

class DevicesSettingsTest : public ModelClientTest
{
protected:
    void make(bool isPersonal = true)
    {
        devices = makeModel<DevicesSettings>(
            makeClient(), isPersonal, [this]() -> vrax::Task<StoredKeyPrefixes> { return storedPrefixes(stored); },
            [this]() { return contextIsCurrent; });
        devices->onSessionEnded = [this] { ++sessionEnded; };
        devices->onLocalKeyRevoked = [this](const QString &prefix) {
            revoked.append(prefix);
            // The entry is still listed when the controller hears of it.
            revokedWhileListed = ids(*devices->sessions().carriedValue()).contains(QStringLiteral("k-here"));
        };
    }
    static vrax::Task<StoredKeyPrefixes> storedPrefixes(StoredKeyPrefixes value) { co_return value; }
    void SetUp() override { make(); }
    void onTearDown() override { devices.reset(); }

    void loadNow()
    {
        devices->load();
        spin([this] { return !devices->sessions().isLoading(); });
    }
    void signOutNow(const DeviceSession &session)
    {
        devices->signOut(session);
        spin([this, &session] { return !devices->busyIds().contains(session.id); });
    }
    DeviceSession listed(const QString &id) const
    {
        const auto list = devices->sessions().carriedValue();
        for (const DeviceSession &s : list.value_or(QList<DeviceSession>()))
            if (s.id == id)
                return s;
        ADD_FAILURE() << "not listed: " << id.toStdString();
        return {};
    }

    std::shared_ptr<DevicesSettings> devices;
    StoredKeyPrefixes stored{{QStringLiteral("here")}, 0};
    bool contextIsCurrent = true;
    int sessionEnded = 0;
    QStringList revoked;
    bool revokedWhileListed = false;
};

TEST_F(DevicesSettingsTest, ListsTheCurrentThisComputersAndOthersMostRecentFirst)
{
    server.on("GET", "/api/v1/me/sessions",
              ScriptedReply::json(200, sessionsReply({
                                           {"k-cur", "cur", true, "revoked"},
                                           {"k-here", "here"},
                                           {"k-old", "p1", false, "active", "2026-01-01T00:00:00Z"},
                                           {"k-none", "p2"},
                                           {"k-new", "p3", false, "active", "2026-03-01T00:00:00Z"},
                                           {"k-tie", "p4", false, "active", "", "2026-01-01T00:00:00Z"},
                                           {"k-gone", "p5", false, "revoked", "2026-04-01T00:00:00Z"},
                                       })));
    loadNow();
    ASSERT_TRUE(devices->sessions().isLoaded());
    ASSERT_TRUE(devices->currentSession());
    EXPECT_EQ(devices->currentSession()->id, QStringLiteral("k-cur")); // current even though not active
    EXPECT_EQ(ids(devices->thisMacOtherSessions()), QStringList{QStringLiteral("k-here")});
    EXPECT_EQ(ids(devices->otherSessions()), QStringList({QStringLiteral("k-new"), QStringLiteral("k-old"),
                                                          QStringLiteral("k-tie"), QStringLiteral("k-none")}));
    EXPECT_FALSE(devices->localKeysUnavailable());
}

TEST_F(DevicesSettingsTest, NothingIsReadWithoutAPersonOrOutOfContextOrAfterRetirement)
{
    make(false);
    devices->load();
    settle();
    EXPECT_TRUE(devices->sessions().isIdle());
    make(true);
    contextIsCurrent = false;
    devices->load();
    settle();
    EXPECT_TRUE(devices->sessions().isIdle());
    EXPECT_TRUE(server.requests().isEmpty());

    contextIsCurrent = true;
    server.on("GET", "/api/v1/me/sessions",
              ScriptedReply::json(200, sessionsReply({{"k1", "p1"}})).after(std::chrono::milliseconds(150)));
    devices->load();
    spin([this] { return !server.requests().isEmpty(); });
    devices->retire();
    settle(200, std::chrono::milliseconds(2));
    EXPECT_TRUE(devices->sessions().isLoading()); // the result was dropped
    devices->load();
    settle();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DevicesSettingsTest, UnreadableStoredKeysAreReportedUntilEveryKeyReads)
{
    server.on("GET", "/api/v1/me/sessions", ScriptedReply::json(200, sessionsReply({{"k-here", "here"}})));
    stored.unavailableCount = 1;
    loadNow();
    EXPECT_TRUE(devices->localKeysUnavailable());
    stored.unavailableCount = 0;
    loadNow();
    EXPECT_FALSE(devices->localKeysUnavailable());
}

TEST_F(DevicesSettingsTest, AFailedLoadKeepsTheListAndReportsAnEndedSession)
{
    server.on("GET", "/api/v1/me/sessions",
              {ScriptedReply::json(200, sessionsReply({{"k1", "p1"}})), ScriptedReply::json(401, "{}")});
    loadNow();
    loadNow();
    ASSERT_TRUE(devices->sessions().isFailed());
    EXPECT_EQ(ids(*devices->sessions().carriedValue()), QStringList{QStringLiteral("k1")});
    EXPECT_EQ(sessionEnded, 1);
}

TEST_F(DevicesSettingsTest, SigningOutThisComputersKeyTellsTheControllerFirst)
{
    server.on("GET", "/api/v1/me/sessions",
              ScriptedReply::json(200, sessionsReply({{"k-cur", "cur", true}, {"k-here", "here"}, {"k2", "p2"}})));
    server.onMatch("DELETE", QRegularExpression("/api/v1/me/sessions/.*"), {ScriptedReply::empty(204)});
    loadNow();
    devices->signOut(listed(QStringLiteral("k-cur"))); // the sign-in in use is never signed out here
    settle();
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/me/sessions/k-cur").isEmpty());

    signOutNow(listed(QStringLiteral("k-here")));
    EXPECT_EQ(revoked, QStringList{QStringLiteral("here")});
    EXPECT_TRUE(revokedWhileListed);
    EXPECT_EQ(ids(*devices->sessions().carriedValue()), QStringList({QStringLiteral("k-cur"), QStringLiteral("k2")}));
    const auto sent = server.requestsTo("DELETE", "/api/v1/me/sessions/k-here");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].header("idempotency-key"));
}

TEST_F(DevicesSettingsTest, ASignOutThatFailsKeepsARetryUnderANewKey)
{
    server.on("GET", "/api/v1/me/sessions", ScriptedReply::json(200, sessionsReply({{"k1", "p1"}, {"k2", "p2"}})));
    server.on("DELETE", "/api/v1/me/sessions/k1",
              {ScriptedReply::json(500, "{}").after(std::chrono::milliseconds(100)), ScriptedReply::empty(204)});
    server.on("DELETE", "/api/v1/me/sessions/k2", ScriptedReply::json(404, "{}"));
    loadNow();
    const DeviceSession k1 = listed(QStringLiteral("k1"));
    devices->signOut(k1);
    devices->signOut(k1); // already running: dropped
    spin([this] { return devices->busyIds().isEmpty(); });
    ASSERT_TRUE(devices->failedAction());
    EXPECT_EQ(devices->failedAction()->error.status, 500);

    devices->retryFailedAction();
    EXPECT_FALSE(devices->failedAction());
    spin([this] { return devices->busyIds().isEmpty() && devices->sessions().carriedValue()->size() == 1; });
    const auto sent = server.requestsTo("DELETE", "/api/v1/me/sessions/k1");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));

    // Already signed out elsewhere: it leaves the list without a failure.
    signOutNow(listed(QStringLiteral("k2")));
    EXPECT_TRUE(devices->sessions().carriedValue()->isEmpty());
    EXPECT_FALSE(devices->failedAction());
    EXPECT_TRUE(revoked.isEmpty());
}

TEST_F(DevicesSettingsTest, ASignOutDuringALoadShowsTheListWithoutIt)
{
    server.on("GET", "/api/v1/me/sessions",
              {ScriptedReply::json(200, sessionsReply({{"k1", "p1"}, {"k2", "p2"}})),
               ScriptedReply::json(200, sessionsReply({{"k1", "p1"}})).after(std::chrono::milliseconds(300))});
    server.on("DELETE", "/api/v1/me/sessions/k2", ScriptedReply::empty(204));
    loadNow();
    const DeviceSession k2 = listed(QStringLiteral("k2"));
    devices->load();
    signOutNow(k2);
    EXPECT_TRUE(devices->sessions().isLoaded());
    EXPECT_EQ(ids(*devices->sessions().carriedValue()), QStringList{QStringLiteral("k1")});
    spin([this] { return server.requests().size() == 3 && !devices->sessions().isLoading(); });
}

} // namespace
} // namespace velko::test
