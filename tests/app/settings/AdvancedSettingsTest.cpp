// The computers of local agents: reading the bridge's replies, their order,
// and allowing a computer back, against the loopback platform.

#include "app/settings/AdvancedSettings.h"
#include "sdk/core/JSONReader.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

Identity advancedIdentity(WorkspaceRole role, QSet<QString> scopes)
{
    Identity identity;
    identity.workspace.id = QStringLiteral("t1");
    identity.role = role;
    identity.scopes = std::move(scopes);
    return identity;
}

TEST(AdvancedSettingsReadingTest, FolderLabels)
{
    const struct
    {
        const char *directory;
        std::optional<QString> label;
    } cases[] = {
        {"/Users/alice", std::nullopt},
        {"/home/bob", std::nullopt},
        {"/HOME/bob", std::nullopt},
        {"/Users/Shared", std::nullopt},
        {"/Users/alice/code/app", "app"},
        {"C:\\Users\\bob", std::nullopt},
        {"C:\\Users\\bob\\work", "work"},
        {"D:\\", std::nullopt},
        {"~", std::nullopt},
        {"~alice", std::nullopt},
        {"~/work", "work"},
        {"/opt", "opt"},
        {"/Users", "Users"},
        {"//srv//share//", "share"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AdvancedSettings::folderLabel(QString::fromUtf8(c.directory)), c.label) << c.directory;
}

TEST(AdvancedSettingsReadingTest, ConnectionsThatDescribeNoMachineAreLeftOut)
{
    const auto parse = [](const char *json) { return AdvancedSettings::parseMachine(vrax::parseJSON(json)); };
    for (const char *none : {R"({"agent_id":"a"})", R"({"machine_id":7})", R"("m1")", "{}",
                             R"({"machine_id":"m1","attribution_only":true})"})
        EXPECT_FALSE(parse(none)) << none;
    for (const char *some :
         {R"({"machine_id":"m1","attribution_only":false})", R"({"machine_id":"m1","attribution_only":1})",
          R"({"machine_id":"m1","attribution_only":"yes"})"})
        EXPECT_TRUE(parse(some)) << some;

    const auto bare = parse(R"({"machine_id":"m1","last_heartbeat":"yesterday","status":3})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, QStringLiteral("@m1"));
    EXPECT_EQ(bare->name, QStringLiteral("m1"));
    EXPECT_EQ(bare->lastHeartbeat, std::nullopt);
    EXPECT_EQ(bare->status, BridgeMachine::Status::offline());
    EXPECT_EQ(parse(R"({"machine_id":"m1","status":"Online"})")->status,
              BridgeMachine::Status::other(QStringLiteral("Online")));

    const auto full = parse(R"({"machine_id":"m1","agent_id":"a1","machine_name":"desk","status":"stale",)"
                            R"("os":"linux","version":"1.2","working_directory":"/home/me/proj",)"
                            R"("last_heartbeat":"2026-01-02T03:04:05Z"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, QStringLiteral("a1@m1"));
    EXPECT_EQ(full->folder, QStringLiteral("proj"));
    EXPECT_EQ(full->os, QStringLiteral("linux"));
    EXPECT_TRUE(full->lastHeartbeat);
}

class AdvancedSettingsTest : public ModelClientTest
{
protected:
    void make(WorkspaceRole role = WorkspaceRole::owner(), QSet<QString> scopes = {QStringLiteral("*")})
    {
        advanced = makeModel<AdvancedSettings>(makeClient(), advancedIdentity(role, std::move(scopes)));
        advanced->onSessionEnded = [this] { ++sessionEnded; };
    }
    void SetUp() override { make(); }
    void onTearDown() override { advanced.reset(); }

    static QByteArray connections(int count, const QByteArray &extra = {})
    {
        QByteArray list = extra;
        for (int i = 0; i < count; ++i)
            list += QByteArray(list.isEmpty() ? "" : ",") + R"({"machine_id":"m)" + QByteArray::number(i)
                    + R"(","status":"online"})";
        return R"({"connections":[)" + list + "]}";
    }

    std::shared_ptr<AdvancedSettings> advanced;
    int sessionEnded = 0;
};

TEST_F(AdvancedSettingsTest, PermissionsComeFromScopesAndRole)
{
    make(WorkspaceRole::owner(), {QStringLiteral("agents:read")});
    EXPECT_TRUE(advanced->canRead());
    EXPECT_FALSE(advanced->canAllowReconnect());
    make(WorkspaceRole::developer(), {QStringLiteral("*")});
    EXPECT_FALSE(advanced->canAllowReconnect());
    advanced->allowReconnect(DeletedMachine{QStringLiteral("m1"), {}, {}, {}});
    make(WorkspaceRole::admin(), {QStringLiteral("chat:write")});
    advanced->refresh();
    settle();
    EXPECT_TRUE(advanced->machines().isIdle());
    EXPECT_TRUE(advanced->deleted().isIdle());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AdvancedSettingsTest, MachinesAreSortedAndACutOffReplyIsMarked)
{
    server.on("GET", "/api/v1/bridge/status",
              {ScriptedReply::json(200, R"({"connections":[)"
                                        R"({"machine_id":"1","machine_name":"beta","status":"online"},)"
                                        R"({"machine_id":"2","machine_name":"Alpha","status":"stale"},)"
                                        R"({"machine_id":"3","machine_name":"alpha","status":"online"},)"
                                        R"({"machine_id":"4","machine_name":"Zed","status":"busy"}]})"),
               ScriptedReply::json(200, connections(49)),
               ScriptedReply::json(200, connections(49, R"({"machine_id":"x","attribution_only":true})")),
               ScriptedReply::json(200, "[]"), ScriptedReply::json(500, "{}")});
    drive(advanced->loadMachines());
    QStringList names;
    const QList<BridgeMachine> *loaded = advanced->machines().loadedValue();
    ASSERT_TRUE(loaded);
    for (const BridgeMachine &m : *loaded)
        names.append(m.name);
    EXPECT_EQ(names, QStringList({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("Alpha"),
                                  QStringLiteral("Zed")}));
    drive(advanced->loadMachines());
    EXPECT_FALSE(advanced->machinesTruncated());
    drive(advanced->loadMachines());
    EXPECT_TRUE(advanced->machinesTruncated()); // counted before any entry is left out
    EXPECT_EQ(advanced->machines().loadedValue()->size(), 49);
    drive(advanced->loadMachines());
    EXPECT_FALSE(advanced->machinesTruncated());
    EXPECT_TRUE(advanced->machines().loadedValue()->isEmpty());
    drive(advanced->loadMachines());
    EXPECT_TRUE(advanced->machines().isFailed());
    EXPECT_TRUE(advanced->machines().carriedValue()->isEmpty());
}

TEST_F(AdvancedSettingsTest, AllowingAMachineBack)
{
    server.on("GET", "/api/v1/bridge/deleted-machines",
              ScriptedReply::json(200, R"({"items":[{"machine_id":"m 1","machine_name":"desk"},{"machine_name":"x"},)"
                                       R"({"machine_id":"m2"}]})"));
    server.on("GET", "/api/v1/bridge/status", ScriptedReply::json(200, connections(1)));
    server.on("DELETE", "/api/v1/bridge/deleted-machines/m%201",
              {ScriptedReply::json(503, "{}").after(std::chrono::milliseconds(100)), ScriptedReply::empty(204)});
    server.on("DELETE", "/api/v1/bridge/deleted-machines/m2", ScriptedReply::json(404, "{}"));
    drive(advanced->loadDeletedMachines());
    const auto deleted = *advanced->deleted().loadedValue();
    ASSERT_EQ(deleted.size(), 2);
    EXPECT_EQ(deleted[1], (DeletedMachine{QStringLiteral("m2"), {}, {}, {}}));

    advanced->allowReconnect(deleted[0]);
    advanced->allowReconnect(deleted[0]); // running: ignored
    spin([this] { return advanced->busyIds().isEmpty(); });
    ASSERT_TRUE(advanced->failedAction());
    advanced->retryFailedAction();
    EXPECT_FALSE(advanced->failedAction());
    spin([this] { return advanced->busyIds().isEmpty() && advanced->deleted().loadedValue()->size() == 1; });
    const auto sent = server.requestsTo("DELETE", "/api/v1/bridge/deleted-machines/m%201");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));

    // No longer held as deleted: both lists are read again, no failure.
    server.clearRequests();
    advanced->allowReconnect(deleted[1]);
    spin([this] {
        return server.requestsTo("GET", "/api/v1/bridge/status").size() == 1
               && server.requestsTo("GET", "/api/v1/bridge/deleted-machines").size() == 1;
    });
    EXPECT_FALSE(advanced->failedAction());
    EXPECT_EQ(sessionEnded, 0);
}

} // namespace
} // namespace velko::test
