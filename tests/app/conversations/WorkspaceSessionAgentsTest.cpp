#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include "app/agents/AgentDirectory.h"

#include <QtCore/QTimeZone>

namespace sessiontest {

using velko::AgentChoice;
using velko::MentionRefusal;
using velko::MentionRouting;

inline QByteArray rosterCard(const QByteArray &id, const QByteArray &name, const QByteArray &status = "active",
                             const QByteArray &extra = {})
{
    return R"({"agent_id":")" + id + R"(","name":")" + name + R"(","status":")" + status + "\"" + extra + "}";
}

class WorkspaceSessionAgentsTest : public WorkspaceSessionTest
{
protected:
    void roster(const QList<QByteArray> &cards)
    {
        QByteArray items;
        for (const auto &card : cards)
            items += (items.isEmpty() ? "" : ",") + card;
        server.on("GET", "/api/v1/agents",
                  ScriptedReply::json(200, R"({"items":[)" + items + R"(],"has_more":false})"));
    }

    std::shared_ptr<WorkspaceSession> started(QSet<QString> scopes)
    {
        auto session = make(identity(velko::WorkspaceRole::developer(), std::move(scopes)));
        start(session, ConversationSelection::company());
        spin([&] { return !session->agents()->roster().isLoading() && !session->agents()->roster().isIdle(); }, 2s);
        return session;
    }

    static QStringList names(const QList<AgentChoice> &choices)
    {
        QStringList out;
        for (const auto &choice : choices)
            out.append(choice.name);
        return out;
    }

    const QSet<QString> writer = {QStringLiteral("sessions:write"), QStringLiteral("runs:create"),
                                  QStringLiteral("agents:read")};
};

TEST_F(WorkspaceSessionAgentsTest, ChoicesFacesAndTheFilterFollowTheRosterAndTheList)
{
    server.on("GET", "/api/v1/agents/head", ScriptedReply::json(200, R"({"name":"Rowan"})"));
    roster({rosterCard("a10", "Agent 10"), rosterCard("head", "Rowan"), rosterCard("a2", "Agent 2"),
            rosterCard("s1", "Sleepy", "suspended"), rosterCard("m1", "Box", "active", R"(,"bridge_served":true)")});
    listItems = {listedConversation("c1", "a10"), listedConversation("c2", "a2"), listedConversation("c3", "head")};
    auto session = started(writer);
    ASSERT_TRUE(session->agents()->roster().isLoaded());

    EXPECT_EQ(names(session->agentChoices()), (QStringList{"Rowan", "Agent 10", "Agent 2"}))
        << "active people only, the head agent first";
    EXPECT_EQ(names(session->filterAgentChoices()), (QStringList{"Rowan", "Agent 2", "Agent 10"}))
        << "numbers compare by value";
    EXPECT_TRUE(session->filterAgentChoices().first().isHeadAgent);

    const auto face = session->agentFace(std::nullopt);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->agentId, QStringLiteral("head"));
    EXPECT_TRUE(face->isHeadAgent);
    EXPECT_FALSE(session->agentFace(QString()));
    EXPECT_TRUE(session->canStartConversation(QStringLiteral("a2")));
    EXPECT_FALSE(session->canStartConversation(QStringLiteral("s1")));
    EXPECT_FALSE(session->canStartConversation(QStringLiteral("m1")));
    EXPECT_TRUE(session->canStartConversation(QStringLiteral("unknown"))) << "no record: not refused";
}

TEST_F(WorkspaceSessionAgentsTest, WithoutARosterTheHeadAgentIsTheOnlyChoiceAndUnknownFacesWaitForTheirRecord)
{
    auto session = started({QStringLiteral("sessions:write"), QStringLiteral("runs:create")});
    const auto choices = session->agentChoices();
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices.first().id, QStringLiteral("head"));
    EXPECT_EQ(choices.first().name, session->agentName());
    const auto face = session->agentFace(QStringLiteral("stranger"));
    ASSERT_TRUE(face) << "without agents:read no record will come";
    EXPECT_FALSE(face->ui);

    auto reader = started(writer); // the roster is not routed: it fails
    EXPECT_TRUE(reader->agentFace(QStringLiteral("stranger")).has_value()) << "a failed roster gives a plain face";
}

TEST_F(WorkspaceSessionAgentsTest, MentionsRouteToANewDraftOrAreRefusedWithTheReason)
{
    server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, createdSession("n1", "ann")).after(200ms));
    server.on("POST", "/api/v1/sessions/n1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    roster({rosterCard("head", "Rowan"), rosterCard("ann", "Ann"), rosterCard("annabel", "Annabel"),
            rosterCard("s1", "Sleepy", "suspended"), rosterCard("m1", "Box", "active", R"(,"bridge_served":true)")});
    listItems = {listedConversation("c1", "head")};
    auto session = started(writer);

    EXPECT_EQ(session->mentionTarget(QStringLiteral("@Ann, hello"))->choice.id, QStringLiteral("ann"));
    EXPECT_EQ(session->mentionTarget(QStringLiteral("@Ann — hello"))->message, QStringLiteral("hello"));
    EXPECT_EQ(session->mentionTarget(QStringLiteral("@Annabel hi"))->choice.id, QStringLiteral("annabel"));
    EXPECT_FALSE(session->mentionTarget(QStringLiteral("@Annx")));

    session->setSelection(ConversationSelection::session(QStringLiteral("c1")));
    auto c1 = session->models().value(QStringLiteral("c1"));
    EXPECT_EQ(session->routeMention(QStringLiteral("@Rowan hi"), {}, c1).kind, MentionRouting::Kind::notAMention)
        << "its own agent";
    EXPECT_EQ(session->routeMention(QStringLiteral("@Sleepy hi"), {}, c1).refusal,
              MentionRefusal::agentNotActive(QStringLiteral("Sleepy")));
    EXPECT_EQ(session->routeMention(QStringLiteral("@Box hi"), {}, c1).refusal,
              MentionRefusal::agentIsMachine(QStringLiteral("Box")));
    EXPECT_EQ(session->mentionableAgentNames(*c1), (QStringList{"Ann", "Annabel"}));

    session->startNewConversation(QStringLiteral("annabel"));
    session->draftModel()->setDraftText(QStringLiteral("waiting"));
    EXPECT_EQ(session->routeMention(QStringLiteral("@Ann hello"), {}, c1).refusal, MentionRefusal::draftWaiting());

    // From the draft itself the text moves to a new draft for Ann and is sent there.
    auto draft = session->draftModel();
    draft->setDraftText(QStringLiteral("@Ann please start"));
    EXPECT_EQ(session->routeMention(draft->draftText(), {}, draft).kind, MentionRouting::Kind::routed);
    EXPECT_TRUE(draft->isTornDown());
    ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/sessions/n1/messages").isEmpty(); }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/sessions/n1/messages").first().body,
              QByteArray(R"({"content":"please start"})"));

    auto viewer = make(identity(velko::WorkspaceRole::viewer(), {QStringLiteral("*")}));
    start(viewer, ConversationSelection::company());
    auto seen = viewer->model(ConversationSelection::draft());
    EXPECT_EQ(viewer->routeMention(QStringLiteral("@Ann hi"), {}, seen).refusal, MentionRefusal::noPermission());
    EXPECT_TRUE(viewer->mentionableAgentNames(*seen).isEmpty());
}

} // namespace sessiontest

namespace sessiontest {

namespace {

velko::ConversationSummary chiefRow(const char *id, std::optional<QString> agent, int day, bool pinned = false,
                                    bool archived = false)
{
    velko::ConversationSummary summary;
    summary.id = QString::fromLatin1(id);
    summary.agentId = std::move(agent);
    summary.updatedAt = QDateTime(QDate(2026, 1, day), QTime(10, 0), QTimeZone::utc());
    summary.isPinned = pinned;
    summary.isArchived = archived;
    return summary;
}

} // namespace

TEST_F(WorkspaceSessionAgentsTest, ChiefOfStaffOpensTheNewestHeadAgentConversationOutsidePinnedAndArchive)
{
    const auto session = started({QStringLiteral("sessions:write"), QStringLiteral("runs:create")});
    const QString head = QStringLiteral("head");
    session->list()->setConversations({
        chiefRow("pinnedHead", head, 9, /*pinned=*/true),
        chiefRow("archivedHead", head, 9, false, /*archived=*/true),
        chiefRow("other", QStringLiteral("a1"), 9),
        chiefRow("olderHead", head, 2),
        chiefRow("withoutAgent", std::nullopt, 3),
        chiefRow("oldestHead", head, 1),
    });
    session->openHeadAgentConversation();
    EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("withoutAgent")));

    // The list's agent filter narrows the choice (a conversation without an agent fails it).
    session->list()->setAgentFilter(head);
    session->openHeadAgentConversation();
    EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("olderHead")));
    session->list()->setAgentFilter(std::nullopt);

    // Only pinned or archived head-agent conversations: a draft with the head
    // agent, and the same draft again on the next click.
    session->list()->setConversations(
        {chiefRow("pinnedHead", head, 9, true), chiefRow("archivedHead", head, 9, false, true)});
    session->openHeadAgentConversation();
    ASSERT_EQ(session->selection(), ConversationSelection::draft());
    const auto draft = session->draftModel();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->agentId(), head);
    draft->setDraftText(QStringLiteral("Agenda for Monday"));
    session->setSelection(ConversationSelection::company());
    session->openHeadAgentConversation();
    EXPECT_EQ(session->selection(), ConversationSelection::draft());
    EXPECT_EQ(session->draftModel(), draft);

    // A torn-down session starts nothing.
    session->setSelection(ConversationSelection::company());
    session->tearDown();
    session->openHeadAgentConversation();
    EXPECT_EQ(session->selection(), ConversationSelection::company());
}

TEST_F(WorkspaceSessionAgentsTest, AnAgentIsNamedAsTheListNamesItNowNotAsItDidBefore)
{
    const auto session = started({QStringLiteral("sessions:write"), QStringLiteral("runs:create")});
    auto named = [](const char *id, const char *agent, const char *name) {
        velko::ConversationSummary summary = chiefRow(id, QString::fromLatin1(agent), 2);
        summary.agentName = QString::fromLatin1(name);
        return summary;
    };
    session->list()->setConversations({chiefRow("c0", QStringLiteral("a7"), 3), named("c1", "a7", "Quill"),
                                       named("c2", "a7", "Later Name"), named("c3", "a8", "Scout")});
    EXPECT_EQ(session->agentName(QStringLiteral("a7")), "Quill");
    EXPECT_EQ(session->agentName(QStringLiteral("a8")), "Scout");
    session->list()->setConversations({named("c1", "a7", "Quill Renamed")});
    EXPECT_EQ(session->agentName(QStringLiteral("a7")), "Quill Renamed");
    EXPECT_EQ(session->agentName(QStringLiteral("a8")), "Agent");
}

} // namespace sessiontest
