// The conversation commands the menus read: who may configure the agent,
// remember, send; what Send does with a typed command; printing; the tools
// a run waits to have approved; and that a sheet over the window stops them.
#include "app/shell/FocusedActions.h"

#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationModel.h"
#include "app/views/shell/ConversationActionsBundle.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

using velko::ConversationActions;
using velko::WorkspaceRole;

namespace {

class ConversationActionsTest : public sessiontest::WorkspaceSessionTest
{
protected:
    // The bundle of the session's new-conversation draft.
    std::shared_ptr<ConversationActions> draftActions(const std::shared_ptr<velko::WorkspaceSession> &session)
    {
        session->startNewConversation(std::optional<QString>());
        return velko::makeConversationActions(session->draftModel(), session, bus.get());
    }

    // The bundle of the listed conversation "c1" with agent "a1".
    std::shared_ptr<ConversationActions> conversationActions(const std::shared_ptr<velko::WorkspaceSession> &session)
    {
        listItems = {sessiontest::listedConversation("c1")};
        start(session);
        session->setSelection(velko::ConversationSelection::session(QStringLiteral("c1")));
        return velko::makeConversationActions(
            session->model(velko::ConversationSelection::session(QStringLiteral("c1"))), session, bus.get());
    }

    static velko::PendingToolCall call(const QString &name)
    {
        velko::PendingToolCall c;
        c.id = QUuid::createUuid().toString();
        c.name = name;
        return c;
    }
};

TEST_F(ConversationActionsTest, RoleAndScopesDecideWhatTheConversationAllows)
{
    using S = QSet<QString>;
    struct Case
    {
        const char *name;
        WorkspaceRole role;
        S scopes;
        bool configure, remember, send;
    };
    const Case cases[] = {
        {"star passes every scope", WorkspaceRole::developer(), S{"*"}, true, true, true},
        {"viewer with star only configures", WorkspaceRole::viewer(), S{"*"}, true, false, false},
        {"viewer reads agents", WorkspaceRole::viewer(), S{"agents:read"}, true, false, false},
        {"developer without memory", WorkspaceRole::developer(), S{"sessions:write", "runs:create"}, false, false,
         true},
        {"developer with memory", WorkspaceRole::developer(), S{"memory:write", "sessions:write", "runs:create"}, false,
         true, true},
        {"new conversation needs runs:create", WorkspaceRole::owner(), S{"sessions:write", "agents:read"}, true, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto actions = draftActions(make(identity(c.role, c.scopes)));
        EXPECT_EQ(actions->canConfigureAgent(), c.configure);
        EXPECT_EQ(actions->canRemember(), c.remember);
        EXPECT_EQ(actions->canSendMessages(), c.send);
    }

    // The same key writes in a conversation that exists on the platform.
    const auto existing = conversationActions(make(identity(WorkspaceRole::owner(), S{"sessions:write"})));
    EXPECT_TRUE(existing->canSendMessages());

    // Without the workspace session nothing is allowed.
    auto orphan = draftActions(make(identity(WorkspaceRole::owner(), S{"*"})));
    orphan->workspace.reset();
    EXPECT_FALSE(orphan->canConfigureAgent());
    EXPECT_FALSE(orphan->canSendMessages());
}

TEST_F(ConversationActionsTest, AHiredMachineAgentIsNeitherConfiguredNorGivenMemoriesFromHere)
{
    server.on("GET", "/api/v1/agents/h1",
              velko::test::ScriptedReply::json(
                  200, R"({"agent_id":"h1","name":"Claude on the laptop","status":"active",)"
                       R"("hire":{"catalog_id":"c","catalog_name":"Claude","status":"connected"}})"));
    const auto session = make(identity(WorkspaceRole::owner(), {"*"}));
    session->startNewConversation(std::optional<QString>(QStringLiteral("h1")));
    const auto actions = velko::makeConversationActions(session->draftModel(), session, bus.get());
    ASSERT_EQ(actions->model->agentId(), "h1");
    session->agents()->loadAgents({QStringLiteral("h1")});
    ASSERT_TRUE(spin([&] { return session->agentHasHire(QStringLiteral("h1")); }));
    EXPECT_FALSE(actions->canConfigureAgent());
    EXPECT_FALSE(actions->canRemember());
    // Writing to it is still allowed.
    EXPECT_TRUE(actions->canSendMessages());
}

TEST_F(ConversationActionsTest, SendRunsAPermittedTypedCommandAndSendsAnythingElse)
{
    QList<velko::ComposerCommandRequest> requests;
    QObject::connect(
        bus.get(), &velko::NotificationBus::composerCommandRequested,
        [&](const velko::ObjectIdentity &, const velko::ComposerCommandRequest &r) { requests.append(r); });

    // A permitted command goes to the composer with the whole draft; nothing is sent.
    const auto allowed = draftActions(make(identity(WorkspaceRole::developer(), {"*"})));
    allowed->model->setDraftText(QStringLiteral("/remember the budget is 5k"));
    ASSERT_TRUE(allowed->typedCommand());
    allowed->sendOrRunCommand();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().command, "remember");
    EXPECT_EQ(requests.first().invocationDraft, "/remember the budget is 5k");
    EXPECT_EQ(allowed->model->draftText(), "/remember the budget is 5k");
    EXPECT_TRUE(allowed->model->outbox().isEmpty());

    // Without "memory:write" the command is not offered, and a command is
    // never sent as a message: the draft stays as it is.
    requests.clear();
    const auto plain = draftActions(make(identity()));
    plain->model->setDraftText(QStringLiteral("/remember the budget"));
    EXPECT_FALSE(plain->typedCommand());
    plain->sendOrRunCommand();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(plain->model->outbox().isEmpty());
    EXPECT_EQ(plain->model->draftText(), "/remember the budget");
    // Any other draft is sent.
    plain->model->setDraftText(QStringLiteral("Plan the offsite"));
    EXPECT_FALSE(plain->typedCommand());
    plain->sendOrRunCommand();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(plain->model->outbox().size(), 1);

    // Asking for a command posts its raw value only.
    plain->requestComposerCommand(QStringLiteral("agentSettings"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().command, "agentSettings");
    EXPECT_FALSE(requests.first().invocationDraft);
}

TEST_F(ConversationActionsTest, ASheetOverTheKeyWindowStopsEveryCommand)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(spin([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));

    const auto actions = draftActions(make(identity(WorkspaceRole::owner(), {"*"})));
    actions->model->setDraftText(QStringLiteral("Hello"));
    EXPECT_TRUE(velko::keyWindowIsFree());
    EXPECT_TRUE(actions->canSendMessages());

    auto *sheet = new QDialog(&window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(spin([&] { return sheet->isVisible(); }));
    EXPECT_FALSE(velko::keyWindowIsFree());
    EXPECT_FALSE(actions->canConfigureAgent());
    EXPECT_FALSE(actions->canRemember());
    EXPECT_FALSE(actions->canSendMessages());
    actions->sendOrRunCommand();
    EXPECT_TRUE(actions->model->outbox().isEmpty());
    EXPECT_EQ(actions->model->draftText(), "Hello");

    sheet->close();
    ASSERT_TRUE(spin([&] { return velko::keyWindowIsFree(); }));
    EXPECT_TRUE(actions->canSendMessages());
}

TEST_F(ConversationActionsTest, PrintingNamesTheConversationAndItsAgentOrSaysConversationAndAgent)
{
    // Nothing prints from a conversation without messages.
    const auto empty = draftActions(make(identity(WorkspaceRole::owner(), {"*"})));
    EXPECT_FALSE(empty->canPrint());

    server.on("GET", "/api/v1/sessions/c1/messages",
              velko::test::ScriptedReply::json(200, R"({"messages":[],"items":[{"message_id":"m1","role":"user",)"
                                                    R"("content":"Plan the offsite","run_id":"r1",)"
                                                    R"("timestamp":"2026-01-01T00:00:00Z"}],"total":1})"));
    const auto actions = conversationActions(make(identity(WorkspaceRole::owner(), {"*"})));
    QStringList printed;
    actions->printTranscript = [&](const QString &title, const QString &agent, const QList<velko::TranscriptEntry> &) {
        printed = {title, agent};
    };
    actions->model->load();
    ASSERT_TRUE(spin([&] { return actions->model->transcript().isLoaded(); }));
    ASSERT_TRUE(actions->canPrint());
    actions->printConversation();
    EXPECT_EQ(printed, (QStringList{"Chat c1", actions->workspace.lock()->agentName(QStringLiteral("a1"))}));

    // Without the session: the plain names.
    actions->workspace.reset();
    actions->printConversation();
    EXPECT_EQ(printed, (QStringList{"Conversation", "Agent"}));

    // Without the views that print, nothing can.
    actions->printTranscript = nullptr;
    EXPECT_FALSE(actions->canPrint());
}

TEST_F(ConversationActionsTest, AConversationWithoutAnAgentIdPrintsTheWorkspacesOwnAgentName)
{
    server.on("GET", "/api/v1/sessions/c1/messages",
              velko::test::ScriptedReply::json(200, R"({"messages":[],"items":[{"message_id":"m1","role":"user",)"
                                                    R"("content":"Plan the offsite","run_id":"r1",)"
                                                    R"("timestamp":"2026-01-01T00:00:00Z"}],"total":1})"));
    const auto session = make(identity(WorkspaceRole::owner(), {"*"}));
    listItems = {sessiontest::listedConversation("c1", "")};
    start(session);
    const auto selection = velko::ConversationSelection::session(QStringLiteral("c1"));
    session->setSelection(selection);
    const auto actions = velko::makeConversationActions(session->model(selection), session, bus.get());
    ASSERT_TRUE(actions->model->agentId().isEmpty());
    QString agent;
    actions->printTranscript = [&](const QString &, const QString &name, const QList<velko::TranscriptEntry> &) {
        agent = name;
    };
    actions->model->load();
    ASSERT_TRUE(spin([&] { return actions->model->transcript().isLoaded(); }));
    actions->printConversation();
    EXPECT_EQ(agent, session->agentName());
    EXPECT_NE(agent, session->agentName(QStringLiteral("someone-else")));
}

TEST_F(ConversationActionsTest, TheToolsWaitingForApprovalAreUniqueNamedAndSorted)
{
    const auto actions = conversationActions(make());
    EXPECT_TRUE(actions->pendingApprovalToolNames().isEmpty());
    velko::LiveRun run = velko::LiveRun::started(QStringLiteral("r1"), velko::RunStatusValue());
    run.pending = velko::PendingDecision(velko::PendingDecision::Approval{{call("b"), call("a"), call("b"), call("")}});
    actions->model->setLive(run);
    EXPECT_EQ(actions->pendingApprovalToolNames(), (QStringList{"a", "b"}));

    run.pending = velko::PendingDecision(velko::PendingDecision::Question{QStringLiteral("Which?"), {}});
    actions->model->setLive(run);
    EXPECT_TRUE(actions->pendingApprovalToolNames().isEmpty());
}

} // namespace
