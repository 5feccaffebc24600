#include "app/views/agents/HireAgentSheet.h"
#include "app/views/agents/HireCommandSection.h"
#include "app/views/components/CopyButton.h"

#include "app/foundation/text/DateText.h"

#include "tests/app/agents/AgentsTestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QPushButton>

using velko::AgentInfo;
using velko::HireAgentSheet;
using velko::HireCatalog;
using velko::HireCatalogEntry;
using velko::HireCommandSection;
using velko::HireConnection;
using velko::HireStart;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

QByteArray hiredReply(const QDateTime &now)
{
    const QByteArray expires = velko::formatISO8601Date(now.addSecs(900)).toLatin1();
    return R"({"agent":{"agent_id":"ag1","name":"Claude Code","hire":{"catalog_id":"claude","status":"pending"}},)"
           R"("connect":{"command":"npx hire --key secret-1","expires_at":")"
           + expires + R"(","ttl_seconds":900}})";
}

TEST(HireCommandSectionTest, TheNoteNamesWholeMinutesAndAtLeastOne)
{
    const struct
    {
        qint64 ttl;
        qint64 minutes;
    } cases[] = {{900, 15}, {119, 1}, {120, 2}, {59, 1}, {0, 1}, {-5, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(HireCommandSection::noteMinutes(c.ttl), c.minutes) << c.ttl;
    EXPECT_EQ(HireCommandSection::commandNote(900),
              QStringLiteral("This command is personal. It works for 15 minutes until the first connection. Don't "
                             "send it to anyone else."));
}

class HireAgentSheetTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        environment.signedInClient = [this]() -> std::optional<vrax::VRAXClient> {
            if (!signedIn)
                return std::nullopt;
            return makeClient();
        };
        environment.catalog = catalog;
        environment.agentChanged = [this](const AgentInfo &agent) { upserted.append(agent.id); };
        environment.startConversation = [this](const QString &id) { conversations.append(id); };
    }

    bool signedIn = true;
    std::shared_ptr<HireCatalog> catalog = velko::makeModel<HireCatalog>(makeClient());
    velko::HireSheetEnvironment environment;
    QStringList upserted;
    QStringList conversations;
};

TEST_F(HireAgentSheetTest, GetCommandHiresShowsAConcealedCommandAndOpenChatLeavesForTheConversation)
{
    server.on("GET", "/api/v1/hire/catalog",
              ScriptedReply::json(200, R"({"items":[{"id":"claude","name":"Claude Code","vendor":"Anthropic",)"
                                       R"("docs_url":"https://docs.example/claude","platforms":["macos","linux"]},)"
                                       R"({"id":"codex","name":"Codex","docs_url":"http://docs.example/codex"}]})"));
    server.on("POST", "/api/v1/hire", ScriptedReply::json(200, hiredReply(clock.wallNow())));
    server.on("GET", "/api/v1/agents/ag1",
              ScriptedReply::json(200, R"({"agent_id":"ag1","name":"Claude Code","hire":{"catalog_id":"claude",)"
                                       R"("status":"connected"}})"));

    HireAgentSheet sheet(HireStart::catalog(), environment);
    sheet.show();
    ASSERT_TRUE(spin([&] { return sheet.catalogRowNames().size() == 2; }));
    EXPECT_EQ(sheet.catalogRowNames(), (QStringList{"Claude Code", "Codex"}));

    const auto entries = *catalog->entries().loadedValue();
    sheet.showEntry(entries[1]);
    EXPECT_FALSE(sheet.documentationLink()) << "only an https documentation address is offered";
    EXPECT_FALSE(sheet.requirementsSection());
    sheet.showEntry(entries[0]);
    EXPECT_TRUE(sheet.documentationLink());
    EXPECT_TRUE(sheet.requirementsSection());
    ASSERT_TRUE(sheet.getCommandButton());

    sheet.getCommandButton()->click();
    ASSERT_TRUE(spin([&] { return sheet.commandSection() && !sheet.commandSection()->commandText().isEmpty(); }));
    HireCommandSection *section = sheet.commandSection();
    EXPECT_EQ(section->commandText(), QStringLiteral("npx hire --key secret-1"));
    EXPECT_TRUE(section->noteText().contains(QStringLiteral("15 minutes")));
    EXPECT_FALSE(section->getNewOneButton());
    EXPECT_EQ(upserted, QStringList{"ag1"});

    static_cast<velko::CopyButton *>(section->copyButton())->copy();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), QStringLiteral("npx hire --key secret-1"));
    for (const QString &marker : velko::CopyButton::secretMarkerFormats())
        EXPECT_TRUE(copied->hasFormat(marker)) << marker.toStdString();

    // Another entry of the same presentation shows the same connection.
    sheet.showEntry(entries[1]);
    EXPECT_TRUE(sheet.commandSection());
    EXPECT_FALSE(sheet.getCommandButton());

    clock.advance(3s);
    ASSERT_TRUE(spin([&] { return sheet.commandSection() && sheet.commandSection()->openChatButton(); }));
    sheet.commandSection()->openChatButton()->click();
    EXPECT_EQ(conversations, QStringList{"ag1"});
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(sheet.connection()->isPolling());
}

TEST_F(HireAgentSheetTest, ANewCommandSheetAsksAtOnceAndAnExpiredOneOffersANewOne)
{
    server.on(
        "POST", "/api/v1/agents/ag1/hire/command",
        {ScriptedReply::json(404, R"({"error":"gone"})"),
         ScriptedReply::json(200, R"({"connect":{"command":"npx hire --key two","expires_at":")"
                                      + velko::formatISO8601Date(clock.wallNow().addSecs(600)).toLatin1() + R"("}})")});
    AgentInfo agent;
    agent.id = QStringLiteral("ag1");
    agent.name = QStringLiteral("Scout");
    agent.hire = velko::AgentHire{QStringLiteral("claude"), QStringLiteral("Claude Code")};
    agent.hire->status = velko::AgentHire::Status::fromWire(QStringLiteral("pending"));

    HireAgentSheet sheet(HireStart::newCommand(agent), environment);
    sheet.show();
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Claude Code"));
    ASSERT_TRUE(spin(
        [&] { return sheet.connection() && sheet.connection()->stage().kind == HireConnection::Stage::Kind::failed; }));
    ASSERT_TRUE(sheet.commandSection());
    ASSERT_TRUE(sheet.commandSection()->getNewOneButton()) << "with an agent, a failure offers a new command";
    EXPECT_FALSE(sheet.commandSection()->errorActions());

    sheet.commandSection()->getNewOneButton()->click();
    ASSERT_TRUE(spin([&] { return !sheet.commandSection()->commandText().isEmpty(); }));
    EXPECT_EQ(sheet.commandSection()->commandText(), QStringLiteral("npx hire --key two"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/agents/ag1/hire/command").size(), 2);
}

TEST_F(HireAgentSheetTest, WithoutASignedInClientNothingIsAsked)
{
    signedIn = false;
    HireAgentSheet sheet(HireStart::catalog(), environment);
    sheet.show();
    sheet.getCommand(HireCatalogEntry{QStringLiteral("claude"), QStringLiteral("Claude Code")});
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(sheet.connection());
}

} // namespace
