#include "app/agents/AgentHire.h"
#include "app/agents/AgentInfo.h"

#include "sdk/core/JSONReader.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using velko::AgentHire;
using Presence = velko::AgentHire::Presence;

namespace {

std::optional<AgentHire> hireOf(const QByteArray &json)
{
    return velko::AgentCard::fromJSON(vrax::parseJSON(R"({"agent_id":"a","name":"Claude Code","hire":)" + json + "}"))
        .hire;
}

TEST(AgentHireTest, OnlyTheCatalogIdIsRequiredAndEveryOtherDefectIsAbsorbed)
{
    EXPECT_FALSE(hireOf(R"({"catalog_name":"Claude Code","status":"pending"})"));
    EXPECT_FALSE(hireOf(R"({"catalog_id":7})"));

    const auto sparse = hireOf(R"({"catalog_id":"c","catalog_name":null,"icon_url":"","connected_at":"soon"})");
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->catalogName, QString());
    EXPECT_FALSE(sparse->iconURL);
    EXPECT_EQ(sparse->status.kind, AgentHire::StatusKind::other);
    EXPECT_EQ(sparse->status.otherText, QString());
    EXPECT_FALSE(sparse->connectedAt);

    const auto full = hireOf(R"({"catalog_id":"c","catalog_name":"Claude Code","status":"Connected",)"
                             R"("icon_url":"https://cdn.example/c.png","expires_at":"2026-01-01T00:00:00Z"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status.kind, AgentHire::StatusKind::other) << "status words are case-sensitive";
    EXPECT_EQ(full->iconURL, QUrl(QStringLiteral("https://cdn.example/c.png")));
    EXPECT_TRUE(full->expiresAt);
}

TEST(AgentHireTest, PresenceFollowsTheStatusTheExpiryAndTheBridge)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());
    const auto hire = [](const char *status, std::optional<QDateTime> expires = std::nullopt) {
        AgentHire h;
        h.catalogId = QStringLiteral("c");
        h.status = AgentHire::Status::fromWire(QString::fromLatin1(status));
        h.expiresAt = expires;
        return h;
    };
    const std::optional<QString> online = QStringLiteral("online");
    const struct
    {
        AgentHire hire;
        std::optional<QString> bridge;
        Presence expected;
    } cases[] = {
        {hire("disconnected", now.addSecs(60)), online, Presence::disconnected},
        {hire("connected"), online, Presence::online},
        {hire("connected"), QStringLiteral("Online"), Presence::offline},
        {hire("connected"), std::nullopt, Presence::offline},
        {hire("Connected"), online, Presence::online},
        {hire(""), online, Presence::online},
        {hire("pending"), std::nullopt, Presence::waiting},
        {hire("pending", now), std::nullopt, Presence::expired},
        {hire("pending", now.addSecs(1)), std::nullopt, Presence::waiting},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hire.presence(now, c.bridge), c.expected)
            << c.hire.status.otherText.toStdString() << int(c.hire.status.kind);

    EXPECT_EQ(velko::hirePresenceLabel(Presence::expired), QStringLiteral("The command has expired"));
    EXPECT_EQ(velko::hirePresenceLabel(Presence::waiting), QStringLiteral("Waiting to connect"));
}

TEST(AgentHireTest, CaptionNamesTheCatalogOnlyWhenTheAgentGoesByAnotherName)
{
    AgentHire hire;
    hire.catalogName = QStringLiteral("Claude Code");
    EXPECT_EQ(hire.label(QStringLiteral("Claude Code")), QStringLiteral("Hired"));
    EXPECT_EQ(hire.label(QStringLiteral("Scout")), QStringLiteral("Hired · Claude Code"));
    EXPECT_EQ(hire.label(), QStringLiteral("Hired · Claude Code"));
    hire.catalogName.clear();
    EXPECT_EQ(hire.label(QStringLiteral("Scout")), QStringLiteral("Hired"));
    EXPECT_EQ(AgentHire::disconnectMessage(QStringLiteral("Codex")),
              QStringLiteral("Codex will no longer get tasks. To bring it back you'll need a new command."));
}

} // namespace
