#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include "app/agents/AgentConfiguration.h"
#include "app/conversations/ConversationSearch.h"
#include "app/conversations/ProjectListModel.h"

namespace sessiontest {

// --- Start and teardown ----------------------------------------------------------------------------

TEST_F(WorkspaceSessionTest, StartWithAnEmptyListShowsANewDraftWithTheHeadAgent)
{
    server.on("GET", "/api/v1/agents/head", ScriptedReply::json(200, R"({"name":"Dana Reyes, Chief of Staff"})"));
    auto session = make();
    start(session);

    EXPECT_EQ(session->selection(), ConversationSelection::draft());
    EXPECT_EQ(session->composerFocusRequest(), ConversationSelection::draft());
    EXPECT_TRUE(session->hasDraft());
    ASSERT_TRUE(session->draftModel());
    EXPECT_EQ(session->draftModel()->agentId(), QStringLiteral("head"));
    EXPECT_EQ(session->draftAgentId(), QStringLiteral("head"));
    EXPECT_TRUE(session->models().isEmpty());
    EXPECT_EQ(session->agentName(), QStringLiteral("Chief of Staff")) << "a name carrying the title shows the title";
    EXPECT_EQ(listRequests(), 1);
}

TEST_F(WorkspaceSessionTest, StartMakesTheFirstSelectionFromWhatItIsGivenOrTheList)
{
    listItems = {listedConversation("c1"), listedConversation("c2", "a2", "active", "2026-01-02T10:00:00Z")};
    {
        auto session = make();
        start(session, ConversationSelection::company());
        EXPECT_EQ(session->selection(), ConversationSelection::company());
        EXPECT_TRUE(session->models().isEmpty()) << "a page opens no conversation";
        EXPECT_FALSE(session->draftModel());
    }
    {
        auto session = make();
        start(session);
        EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("c2"))) << "the latest";
        ASSERT_TRUE(session->models().contains(QStringLiteral("c2")));
        EXPECT_EQ(session->models().value(QStringLiteral("c2"))->agentId(), QStringLiteral("a2"));
        EXPECT_TRUE(session->openConversationIds().contains(QStringLiteral("c2")));
        EXPECT_FALSE(session->readState()->isUnread(*session->list()->summary(QStringLiteral("c2"))))
            << "the shown conversation is seen";
    }
}

TEST_F(WorkspaceSessionTest, StartWithAFailedListSelectsNothingAndTheReturnOfConnectivityReloadsIt)
{
    listFails = true;
    auto session = make();
    start(session);
    EXPECT_FALSE(session->selection());
    EXPECT_FALSE(session->draftModel());
    EXPECT_EQ(listRequests(), 1);

    listFails = false;
    connectivity->setOnline(false);
    connectivity->setOnline(true);
    ASSERT_TRUE(spin([&] { return session->list()->state().isLoaded(); }));
    EXPECT_EQ(listRequests(), 2);

    connectivity->setOnline(false);
    connectivity->setOnline(true);
    settle();
    EXPECT_EQ(listRequests(), 2) << "a loaded list is not reloaded";
}

TEST_F(WorkspaceSessionTest, HeadAgentNameFallsBackToTheListWhenItsReadFails)
{
    server.on("GET", "/api/v1/agents/head", ScriptedReply::json(500, R"({"error":"x"})").after(200ms));
    QByteArray item = listedConversation("c1", "head");
    item.insert(item.size() - 1, R"(,"agent_name":"Morgan")");
    listItems = {item};
    auto session = make();
    start(session);
    EXPECT_EQ(session->agentName(), QStringLiteral("Morgan"));
}

TEST_F(WorkspaceSessionTest, TeardownEndsEveryHeldModelAndEveryReaction)
{
    listItems = {listedConversation("c1"), listedConversation("c2")};
    server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, createdSession("n1")).after(400ms));
    auto session = make();
    start(session, ConversationSelection::session(QStringLiteral("c1")));
    session->setSelection(ConversationSelection::session(QStringLiteral("c2")));
    session->startNewConversation(std::nullopt);
    session->draftModel()->setDraftText(QStringLiteral("kept aside"));
    session->preserveDraft();
    session->startNewConversation(QStringLiteral("a1"));
    session->draftModel()->setDraftText(QStringLiteral("on its way"));
    session->draftModel()->send();
    session->closeDraft();
    session->startNewConversation(QStringLiteral("a2"));
    auto configuration = session->agentConfiguration(QStringLiteral("a1"));
    EXPECT_EQ(session->agentConfiguration(QStringLiteral("a1")), configuration) << "made once, then kept";

    QList<std::shared_ptr<ConversationModel>> held = session->models().values();
    held.append(session->draftModel());
    held.append(session->deliveringDrafts());
    for (const auto &draft : session->preservedDrafts())
        held.append(draft.model);
    ASSERT_EQ(held.size(), 5);
    EXPECT_EQ(QSet<std::shared_ptr<ConversationModel>>(held.cbegin(), held.cend()).size(), 5);
    const auto reported = session->heldModels();
    EXPECT_EQ(QSet<std::shared_ptr<ConversationModel>>(reported.cbegin(), reported.cend()),
              QSet<std::shared_ptr<ConversationModel>>(held.cbegin(), held.cend()));

    session->tearDown();
    for (const auto &model : held)
        EXPECT_TRUE(model->isTornDown());
    EXPECT_TRUE(configuration->isClosed());
    EXPECT_TRUE(session->preservedDrafts().isEmpty());
    EXPECT_TRUE(session->deliveringDrafts().isEmpty());
    EXPECT_EQ(session->models().size(), 2) << "the map keeps its entries";

    const qsizetype before = listRequests();
    bus->postWorkspaceRunEvent({QStringLiteral("run.completed"), QStringLiteral("c9")});
    EXPECT_FALSE(session->hasListRefreshPending());
    listFails = true;
    connectivity->setOnline(false);
    connectivity->setOnline(true);
    clock.advance(10s);
    settle();
    EXPECT_EQ(listRequests(), before);
}

// --- Ownership ----------------------------------------------------------------------------------------

TEST_F(WorkspaceSessionTest, EveryModelLivesInExactlyOneHolderAndOneThatLeavesThemAllIsTornDown)
{
    listItems = {listedConversation("c1")};
    server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, createdSession("n1")).after(300ms));
    server.on("POST", "/api/v1/sessions/n1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    auto session = make();
    start(session, ConversationSelection::company());

    const auto holders = [&](const ConversationModel *model) {
        int count = 0;
        for (const auto &held : session->models())
            count += held.get() == model;
        count += session->draftModel().get() == model;
        for (const auto &held : session->deliveringDrafts())
            count += held.get() == model;
        for (const auto &draft : session->preservedDrafts())
            count += draft.model.get() == model;
        return count;
    };
    QList<std::shared_ptr<ConversationModel>> made;
    QObject checking; // the check ends with the test's body
    QObject::connect(session.get(), &WorkspaceSession::modelsChanged, &checking, [&]() {
        for (const auto &held : session->models())
            if (!made.contains(held))
                made.append(held);
        if (session->draftModel() && !made.contains(session->draftModel()))
            made.append(session->draftModel());
        for (const auto &model : made)
            EXPECT_LE(holders(model.get()), 1);
    });

    session->setSelection(ConversationSelection::session(QStringLiteral("c1")));
    session->startNewConversation(QStringLiteral("a1"));
    session->draftModel()->setDraftText(QStringLiteral("first"));
    session->startNewConversation(QStringLiteral("a2")); // the text moves, the empty model goes
    session->draftModel()->send();
    session->startNewConversationInProject(QStringLiteral("p1")); // the sending draft keeps delivering
    ASSERT_EQ(session->deliveringDrafts().size(), 1);
    auto delivering = session->deliveringDrafts().first();
    ASSERT_TRUE(spin([&] { return session->models().contains(QStringLiteral("n1")); }));
    EXPECT_EQ(session->models().value(QStringLiteral("n1")), delivering) << "promoted";
    EXPECT_TRUE(session->deliveringDrafts().isEmpty());
    EXPECT_TRUE(session->openConversationIds().contains(QStringLiteral("n1")));
    EXPECT_EQ(session->selection(), ConversationSelection::draft()) << "an unseen promotion keeps the selection";
    ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/sessions/n1/messages").isEmpty(); }));

    for (const auto &model : made)
        EXPECT_EQ(holders(model.get()) == 0, model->isTornDown());
}

// --- Selection ----------------------------------------------------------------------------------------

TEST_F(WorkspaceSessionTest, SelectionChangesWatchMarkSeenAndReportOnlyOnARealChange)
{
    listItems = {listedConversation("c1", "a1"), listedConversation("c2", "a2")};
    auto session = make();
    QStringList shown;
    session->onConversationShown = [&](const QString &id) { shown.append(id); };
    start(session, ConversationSelection::inbox());
    EXPECT_TRUE(shown.isEmpty());

    session->list()->setAgentFilter(QStringLiteral("a1"));
    session->setSelection(ConversationSelection::session(QStringLiteral("c1")));
    EXPECT_EQ(session->list()->agentFilter(), QStringLiteral("a1")) << "same agent: the filter stays";
    auto c1 = session->models().value(QStringLiteral("c1"));
    ASSERT_TRUE(c1);
    EXPECT_TRUE(c1->isWatched());
    session->setKeptUnreadId(QStringLiteral("c1"));
    session->setSelection(ConversationSelection::session(QStringLiteral("c1")));
    EXPECT_EQ(session->keptUnreadId(), QStringLiteral("c1")) << "the same selection changes nothing";
    EXPECT_EQ(shown, QStringList{QStringLiteral("c1")});

    session->setSelection(ConversationSelection::session(QStringLiteral("c2")));
    EXPECT_FALSE(session->list()->agentFilter()) << "another agent's conversation clears the filter";
    EXPECT_FALSE(c1->isWatched());
    EXPECT_FALSE(c1->isTornDown()) << "a left conversation keeps its model";
    EXPECT_FALSE(session->keptUnreadId());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));

    session->setSelection(ConversationSelection::session(QStringLiteral("gone")));
    EXPECT_EQ(session->models().value(QStringLiteral("gone"))->agentId(), QStringLiteral("head"))
        << "a conversation the list does not know is the head agent's";
}

TEST_F(WorkspaceSessionTest, LeavingAnUntouchedDraftDiscardsItAndADraftWithTextStays)
{
    auto session = make();
    start(session, ConversationSelection::company());
    session->startNewConversation(std::nullopt);
    auto empty = session->draftModel();
    session->setSelection(ConversationSelection::inbox());
    EXPECT_TRUE(empty->isTornDown());
    EXPECT_FALSE(session->draftModel());
    EXPECT_FALSE(session->hasDraft());

    session->startNewConversation(std::nullopt);
    auto typed = session->draftModel();
    typed->setDraftText(QStringLiteral(" "));
    session->setSelection(ConversationSelection::inbox());
    EXPECT_FALSE(typed->isTornDown());
    EXPECT_EQ(session->draftModel(), typed);
    EXPECT_TRUE(session->hasDraft());
}

TEST_F(WorkspaceSessionTest, NavigationRequestsAndWhatTheWindowShows)
{
    listItems = {listedConversation("c1")};
    auto session = make();
    start(session, ConversationSelection::company());
    int changes = 0;
    QObject counting;
    QObject::connect(session.get(), &velko::Model::changed, &counting, [&]() { ++changes; });

    session->openCompanySettings(std::nullopt);
    session->openCompanySettings(std::nullopt);
    EXPECT_EQ(session->companySettingsIndexRequest(), 2);
    EXPECT_EQ(session->selection(), ConversationSelection::companySettings());
    session->openCompanySettings(velko::CompanySettingsPage::keys);
    changes = 0;
    session->openCompanySettings(velko::CompanySettingsPage::keys);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(session->companySettingsIndexRequest(), 2);

    velko::WorkspaceNotice notice;
    notice.title = QStringLiteral("A");
    session->setNotice(notice);
    changes = 0;
    notice.title = QStringLiteral("B");
    session->setNotice(notice);
    EXPECT_EQ(changes, 0) << "the same notice identifier";
    session->setNotice(velko::WorkspaceNotice{});
    EXPECT_EQ(changes, 1);

    EXPECT_FALSE(session->isShowingConversation(QStringLiteral("c1"))) << "the window is not active";
    session->isWindowActive = true;
    session->setSelection(ConversationSelection::inbox());
    EXPECT_TRUE(session->isShowingConversation(std::nullopt));
    session->setSelection(ConversationSelection::session(QStringLiteral("c1")));
    EXPECT_TRUE(session->isShowingConversation(QStringLiteral("c1")));
    EXPECT_FALSE(session->isShowingConversation(QStringLiteral("c2")));

    EXPECT_EQ(session->title(ConversationSelection::session(QStringLiteral("c1"))), QStringLiteral("Chat c1"));
    EXPECT_EQ(session->title(ConversationSelection::session(QStringLiteral("zz"))), QStringLiteral("Conversation"));
    EXPECT_EQ(session->title(ConversationSelection::inbox()), QStringLiteral("Needs You"));
    EXPECT_EQ(session->title(ConversationSelection::draft()), QStringLiteral("New Conversation"));
    EXPECT_EQ(session->agentName(std::nullopt), session->agentName());
    EXPECT_EQ(session->agentName(QStringLiteral("nobody")), QStringLiteral("Agent"));
}

TEST_F(WorkspaceSessionTest, TheSelectedConversationShowsNoUnreadMarkUnlessKeptUnread)
{
    listItems = {listedConversation("c1"), listedConversation("c2")};
    auto session = make();
    start(session, ConversationSelection::company());
    const auto c1 = *session->list()->summary(QStringLiteral("c1"));
    session->readState()->markUnread(c1);
    EXPECT_TRUE(session->showsUnread(c1));
    session->setSelection(ConversationSelection::session(QStringLiteral("c2")));
    EXPECT_TRUE(session->showsUnread(c1)) << "another conversation is selected";
    session->setSelection(ConversationSelection::session(QStringLiteral("c1")));
    session->readState()->markUnread(c1);
    EXPECT_FALSE(session->showsUnread(c1));
    session->setKeptUnreadId(QStringLiteral("c1"));
    EXPECT_TRUE(session->showsUnread(c1));
}

// --- Grants -------------------------------------------------------------------------------------------------

TEST_F(WorkspaceSessionTest, ModelsGetTheGrantsOfTheRoleAndTheKey)
{
    struct Case
    {
        velko::WorkspaceRole role;
        QSet<QString> scopes;
        bool canWrite, canChangeAgentRules, canAttachFiles, canReadFiles;
    };
    const QList<Case> cases = {
        {velko::WorkspaceRole::developer(), {QStringLiteral("*")}, true, true, true, true},
        {velko::WorkspaceRole::viewer(), {QStringLiteral("*")}, false, false, false, true},
        {velko::WorkspaceRole::admin(),
         {QStringLiteral("sessions:write"), QStringLiteral("runs:create")},
         true,
         false,
         false,
         false},
    };
    for (const auto &c : cases) {
        auto session = make(identity(c.role, c.scopes));
        auto model = session->model(ConversationSelection::draft());
        ASSERT_TRUE(model);
        EXPECT_EQ(model->canWrite(), c.canWrite);
        EXPECT_EQ(model->canChangeAgentRules(), c.canChangeAgentRules);
        EXPECT_EQ(model->canAttachFiles(), c.canAttachFiles);
        EXPECT_EQ(model->canReadFiles(), c.canReadFiles);
        EXPECT_EQ(model->writeRefusal().has_value(), !c.canWrite);
        EXPECT_FALSE(session->hasDraft()) << "looking the draft up does not offer it";
        EXPECT_EQ(session->model(ConversationSelection::draft()), model);
        EXPECT_FALSE(session->model(ConversationSelection::inbox()));
    }
}

TEST_F(WorkspaceSessionTest, AListedConversationThatEndedIsMarkedEnded)
{
    listItems = {listedConversation("c1", "a1", "closed"), listedConversation("c2", "a1", "expired")};
    auto session = make();
    start(session, ConversationSelection::company());
    EXPECT_TRUE(session->model(ConversationSelection::session(QStringLiteral("c1")))->isEnded());
    EXPECT_FALSE(session->model(ConversationSelection::session(QStringLiteral("c2")))->isEnded());
}

} // namespace sessiontest

namespace sessiontest {

TEST_F(WorkspaceSessionTest, TheHirePresenterFollowsTheSessionsHireRequestAndOpensChatsThroughIt)
{
    auto session = make();
    start(session, ConversationSelection::agents());
    auto presenter = velko::makeModel<velko::HireAgentPresenter>();
    presenter->setWorkspace(session);
    int changes = 0;
    QObject counting;
    QObject::connect(presenter.get(), &velko::HireAgentPresenter::hireRequestChanged, &counting, [&]() { ++changes; });

    session->setHireRequest(velko::HireStart::catalog());
    EXPECT_EQ(presenter->hireRequest(), velko::HireStart::catalog());
    presenter->sheetClosed(velko::HireStart::catalog());
    EXPECT_FALSE(session->hireRequest());
    EXPECT_GE(changes, 2);

    presenter->startConversation(QStringLiteral("a7"));
    ASSERT_TRUE(session->draftModel());
    EXPECT_EQ(session->draftModel()->agentId(), QStringLiteral("a7"));
    EXPECT_EQ(session->selection(), ConversationSelection::draft());
    presenter->setWorkspace(nullptr);
}

} // namespace sessiontest

namespace sessiontest {

TEST_F(WorkspaceSessionTest, TheSearchFollowsTheKeysScopeAndStartLoadsTheProjectsBesideTheList)
{
    server.on("GET", "/api/v1/projects", ScriptedReply::json(200, R"({"items":[],"total":0,"archived_count":0})"));
    auto without = make();
    EXPECT_EQ(without->search()->state().kind(), velko::ConversationSearchState::Kind::unavailable);
    auto with = make(identity(velko::WorkspaceRole::viewer(), {QStringLiteral("search:read")}));
    EXPECT_EQ(with->search()->state().kind(), velko::ConversationSearchState::Kind::idle);

    start(with, ConversationSelection::company());
    ASSERT_TRUE(spin([&] { return !with->projects()->live().isLoading() && !with->projects()->live().isIdle(); }));
    EXPECT_FALSE(server.requestsTo("GET", "/api/v1/projects").isEmpty());
}

} // namespace sessiontest
