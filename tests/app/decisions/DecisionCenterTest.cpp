#include "app/decisions/DecisionCenter.h"

#include "app/decisions/WorkspaceFeed.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "app/platform/linux/FreedesktopNotifications.h"
#include "tests/app/decisions/DecisionsTestSupport.h"
#include "tests/support/doubles/FakeNotificationServer.h"

#include <atomic>

using velko::AuthPhase;
using velko::DecisionCenter;
using velko::FreedesktopNotifications;
using velko::NotificationResponse;
using velko::SystemNotifier;
using velko::WorkspaceInbox;
using velko::test::FakeNotificationServer;
using velko::test::InboxEntry;
using velko::test::RecordingPresenter;
using velko::test::ScriptedReply;

namespace {

QByteArray pendingShell(const QByteArray &run)
{
    return velko::test::runReply(
        run, "awaiting_approval",
        R"(,"pending_approvals":[{"id":"c1","name":"shell","args":{"cmd":"ls"},"options":["allow_once","reject_once"]}])");
}

class DecisionCenterTest : public velko::test::DecisionsTest
{
protected:
    void SetUp() override
    {
        if (!service.isRunning())
            GTEST_SKIP() << service.whyNotRunning().toStdString();
        quietNotificationStream();
        desktop = std::make_shared<FreedesktopNotifications>(service.clientBus());
        notifier = std::make_shared<SystemNotifier>(desktop);
        connectivity = velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
        bus = std::make_shared<velko::NotificationBus>();
        centre = velko::makeModel<DecisionCenter>(notifier, connectivity, nullptr, bus);
        centre->onWorkspaceEvent = [this](const QString &type) { workspaceEvents.append(type); };
    }
    void onTearDown() override
    {
        if (centre)
            centre->unbind(false);
        centre.reset();
    }

    // Signs in and waits for the inbox's first load.
    void signInWith(const QByteArray &reply)
    {
        server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, reply));
        client.emplace(makeClient());
        centre->authPhaseChanged(AuthPhase::ready(velko::test::decisionsIdentity()), client);
        ASSERT_TRUE(centre->inbox());
        ASSERT_TRUE(spin([this] { return centre->inbox()->hasLoaded(); }));
    }
    void reload(const QByteArray &reply)
    {
        server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, reply));
        const auto before = loads();
        centre->inbox()->refresh();
        ASSERT_TRUE(spin([&] { return loads() > before && centre->inbox()->items().isLoaded(); }));
    }
    // Shown by the service and known to our side (its number answered).
    bool shownBoth(qsizetype n) const { return service.shown().size() == n && desktop->delivered().size() == n; }
    qsizetype loads() const { return requestsTo("GET", "/api/v1/analytics/inbox").size(); }
    std::optional<FakeNotificationServer::Notified> shownFor(const QString &title) const
    {
        for (const auto &n : service.shown()) {
            if (n.summary == title)
                return n;
        }
        return std::nullopt;
    }

    FakeNotificationServer service;
    std::shared_ptr<FreedesktopNotifications> desktop;
    std::shared_ptr<SystemNotifier> notifier;
    std::shared_ptr<velko::ConnectivityMonitor> connectivity;
    std::shared_ptr<velko::NotificationBus> bus;
    std::shared_ptr<DecisionCenter> centre;
    std::optional<vrax::VRAXClient> client;
    QStringList workspaceEvents;
};

} // namespace

TEST_F(DecisionCenterTest, FirstLoadSetsTheBadgeAndAnnouncesNothingThenANewApprovalIsPostedOnce)
{
    signInWith(velko::test::inboxReply({{"r1"}, {"r2", "paused"}}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return !service.badgeCounts().isEmpty(); }));
    EXPECT_EQ(service.badgeCounts().constLast(), 2);
    FakeNotificationServer::settle();
    EXPECT_TRUE(service.notified().isEmpty());

    server.on("GET", "/api/v1/runs/r3", ScriptedReply::json(200, pendingShell("r3")));
    reload(velko::test::inboxReply({{"r1"}, {"r2", "paused"}, {"r3"}}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service.notified().size() == 1; }));
    const auto posted = service.notified().constFirst();
    EXPECT_EQ(posted.summary, QStringLiteral("Ada Asks for Permission"));
    EXPECT_EQ(posted.body, QStringLiteral("Ada wants to run 1 action before it continues.\nShell"));
    EXPECT_EQ(posted.actionKeys(), (QStringList{"default", "approve", "decline"}));
    EXPECT_EQ(service.badgeCounts().constLast(), 3);
    FakeNotificationServer::settle();
    EXPECT_EQ(service.notified().size(), 1);
}

TEST_F(DecisionCenterTest, ApproveFromTheNotificationReadsTheRunPostsAndReloads)
{
    signInWith(velko::test::inboxReply({}));
    server.on("GET", "/api/v1/runs/r3", ScriptedReply::json(200, pendingShell("r3")));
    server.on("POST", "/api/v1/runs/r3/approve", ScriptedReply::json(200, "{}"));
    reload(velko::test::inboxReply({{"r3"}}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return shownBoth(1); }));
    const auto reads = requestsTo("GET", "/api/v1/runs/r3").size();
    const auto loadsBefore = loads();

    service.invokeAction(service.shown().constFirst().id, QStringLiteral("approve"));
    ASSERT_TRUE(spin([&] { return requestsTo("POST", "/api/v1/runs/r3/approve").size() == 1; }));
    EXPECT_GT(requestsTo("GET", "/api/v1/runs/r3").size(), reads); // the run is read again before allowing
    EXPECT_EQ(requestsTo("POST", "/api/v1/runs/r3/approve")[0].body, QByteArray(R"({"option_id":"allow_once"})"));
    ASSERT_TRUE(spin([&] { return loads() > loadsBefore; })); // and the inbox reloads
    ASSERT_TRUE(spin([&] { return workspaceEvents.contains("run.local"); }));
}

TEST_F(DecisionCenterTest, AStaleSignatureSendsNothingAndSaysTheRequestChanged)
{
    signInWith(velko::test::inboxReply({{"r1", "input", "", R"(["Red","Blue"])"}}));
    auto window = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(window);

    centre->receive(NotificationResponse::approve("r1", QStringLiteral("s1"), QStringLiteral("approval|old")),
                    QStringLiteral("w1"));
    centre->receive(NotificationResponse::answer("r1", QStringLiteral("s1"), QStringLiteral(" Green "),
                                                 QStringLiteral("input|old")),
                    QStringLiteral("w1"));
    settle();
    EXPECT_TRUE(requestsTo("POST", "/api/v1/runs/r1/approve").isEmpty());
    EXPECT_TRUE(requestsTo("POST", "/api/v1/runs/r1/respond").isEmpty());
    EXPECT_EQ(window->noticeTitles(), (QStringList{"Request Changed", "Request Changed"}));
    EXPECT_EQ(window->notices[1].message,
              QStringLiteral("Your answer \u201C Green \u201D wasn't sent because the question changed. Review the "
                             "current question."));
    EXPECT_EQ(window->destinations, (QStringList{"conversation:s1", "conversation:s1"}));

    // A run that no longer waits was answered elsewhere.
    centre->receive(NotificationResponse::resume("gone", std::nullopt, std::nullopt), QStringLiteral("w1"));
    EXPECT_EQ(window->noticeTitles().constLast(), QStringLiteral("Already Answered"));
}

TEST_F(DecisionCenterTest, AnInlineReplyIsSentTrimmed)
{
    signInWith(velko::test::inboxReply({}));
    server.on("POST", "/api/v1/runs/r4/respond", ScriptedReply::empty(200));
    InboxEntry question{"r4", "input"};
    question.tools = {};
    question.options = R"(["Yes","No"])";
    reload(velko::test::inboxReply({question}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return shownBoth(1); }));
    const auto shown = service.shown().constFirst();
    EXPECT_EQ(shown.summary, QStringLiteral("Ada Has a Question"));
    EXPECT_EQ(shown.actionKeys(), (QStringList{"default", "inline-reply"}));

    service.reply(shown.id, QStringLiteral("  42 \n"));
    ASSERT_TRUE(spin([&] { return requestsTo("POST", "/api/v1/runs/r4/respond").size() == 1; }));
    EXPECT_EQ(requestsTo("POST", "/api/v1/runs/r4/respond")[0].body, QByteArray(R"({"response":"42"})"));
}

TEST_F(DecisionCenterTest, ADepartedRunWithdrawsItsNotificationAndMarksItsPlatformNotificationRead)
{
    signInWith(velko::test::inboxReply({}));
    server.on("GET", "/api/v1/runs/r5", ScriptedReply::json(200, velko::test::runReply("r5", "awaiting_approval")));
    reload(velko::test::inboxReply({{"r5", "paused"}}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return shownBoth(1); }));
    const uint id = service.shown().constFirst().id;

    server.on("GET", "/api/v1/runs/r5", ScriptedReply::json(200, velko::test::runReply("r5", "completed")));
    server.on("GET", "/api/v1/notifications",
              ScriptedReply::json(
                  200, R"({"notifications":[{"id":"n5","tenant_id":"w1","type":"run.awaiting_input",)"
                       R"("title":"t","message":"m","read":false,"created_at":"x","data":{"run_id":"r5"}}]})"));
    server.on("PUT", "/api/v1/notifications/n5/read", ScriptedReply::json(200, R"({"ok":true})"));
    reload(velko::test::inboxReply({}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service.shown().isEmpty(); }));
    EXPECT_TRUE(service.closeRequests().contains(id));
    ASSERT_TRUE(spin([&] { return requestsTo("PUT", "/api/v1/notifications/n5/read").size() == 1; }));
    EXPECT_EQ(service.badgeCounts().constLast(), 0);
}

TEST_F(DecisionCenterTest, HeldResponsesWaitForTheInboxAndExpire)
{
    auto window = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(window);
    // Responses that arrive before any workspace opens are held.
    centre->receive(NotificationResponse::open(std::nullopt, QStringLiteral("s7")), QStringLiteral("w1"));
    centre->receive(NotificationResponse::resume("r1", std::nullopt, QStringLiteral("sig")), QStringLiteral("w1"));
    centre->receive(NotificationResponse::resume("r1", std::nullopt, QStringLiteral("sig")), QStringLiteral("w2"));
    EXPECT_EQ(centre->heldResponseCount(), 3);
    clock.advance(std::chrono::seconds(121));

    signInWith(velko::test::inboxReply({}));
    // The open one is applied however long it waited; the expired one is dropped with one notice;
    // the other company's is explained.
    EXPECT_EQ(centre->heldResponseCount(), 0);
    EXPECT_TRUE(window->destinations.contains("conversation:s7"));
    EXPECT_TRUE(window->noticeTitles().contains("Decide Again"));
    EXPECT_EQ(window->noticeTitles().count("Decide Again"), 1);
}

TEST_F(DecisionCenterTest, AResponseOfAnotherCompanyOffersTheSwitch)
{
    signInWith(velko::test::inboxReply({}));
    auto window = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(window);
    std::optional<velko::WorkspaceSummary> switchedTo;
    std::function<void()> hold;
    centre->onSwitchWorkspace = [&](const velko::WorkspaceSummary &target, std::function<void()> step) {
        switchedTo = target;
        hold = std::move(step);
    };
    centre->receive(NotificationResponse::resume("r9", std::nullopt, QStringLiteral("sig")), QStringLiteral("w2"));
    ASSERT_EQ(window->notices.size(), 1);
    const auto notice = window->notices.constFirst();
    EXPECT_EQ(notice.title, QStringLiteral("Decision From Another Company"));
    EXPECT_EQ(notice.message, QStringLiteral("It belongs to \u201CGlobex\u201D. Switch to that company to decide."));
    ASSERT_TRUE(notice.action);
    EXPECT_EQ(notice.action->title, QStringLiteral("Switch to \u201CGlobex\u201D"));
    notice.action->perform();
    ASSERT_TRUE(switchedTo);
    EXPECT_EQ(switchedTo->id, QStringLiteral("w2"));
    hold();
    EXPECT_EQ(centre->heldResponseCount(), 1);
}

TEST_F(DecisionCenterTest, SignOutClearsAndAFailedPhaseKeeps)
{
    signInWith(velko::test::inboxReply({{"r1"}}));
    // The first load's count travels the bus as a signal: it is counted once it arrived.
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service.badgeCounts() == QList<qint64>{1}; }));
    centre->authPhaseChanged(
        AuthPhase::failed(velko::AppError(velko::AppError::Kind::offline, velko::ErrorRecovery::retry())), client);
    EXPECT_FALSE(centre->inbox());
    const auto badges = service.badgeCounts().size();
    FakeNotificationServer::settle();
    EXPECT_EQ(service.badgeCounts().size(), badges);

    centre->receive(NotificationResponse::approve("r1", std::nullopt, QStringLiteral("sig")), QStringLiteral("w1"));
    centre->authPhaseChanged(AuthPhase::signedOut(), std::nullopt);
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service.badgeCounts().size() > badges; }));
    EXPECT_EQ(service.badgeCounts().constLast(), 0);
    EXPECT_EQ(centre->heldResponseCount(), 0);

    auto window = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(window);
    signInWith(velko::test::inboxReply({}));
    EXPECT_EQ(window->noticeTitles(), QStringList{"Decide Again"});
    EXPECT_TRUE(window->notices.constFirst().message.contains(QStringLiteral("weren't signed in")));
}

TEST_F(DecisionCenterTest, DestinationsWaitForAWindow)
{
    int asked = 0;
    centre->onNeedsWindow = [&asked] { ++asked; };
    centre->show(velko::Destination::conversation(QStringLiteral("a")));
    centre->show(velko::Destination::conversation(QStringLiteral("b")));
    velko::WorkspaceNotice one;
    one.title = QStringLiteral("One");
    velko::WorkspaceNotice two;
    two.title = QStringLiteral("Two");
    centre->showNotice(one);
    centre->showNotice(two);
    EXPECT_EQ(asked, 2);
    auto window = std::make_shared<RecordingPresenter>();
    const QUuid token = centre->registerPresenter(window);
    EXPECT_EQ(window->destinations, QStringList{"conversation:b"});
    EXPECT_EQ(window->noticeTitles(), (QStringList{"One", "Two"}));

    auto newer = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(newer);
    centre->unregisterPresenter(token); // the older window's token changes nothing
    centre->show(velko::Destination::inbox());
    EXPECT_EQ(newer->destinations, QStringList{"inbox"});

    newer->scopes = {"runs:read"};
    centre->show({velko::Destination::Agents{}});
    EXPECT_EQ(newer->destinations, QStringList{"inbox"});
}

TEST_F(DecisionCenterTest, ATaskConfirmationIsAnnouncedAndAnsweredFromItsNotification)
{
    signInWith(velko::test::inboxReply({}));
    server.on("POST", "/api/v1/sessions/s1/todos/t1/confirm", ScriptedReply::json(200, "{}"));
    QList<velko::WorkspaceRunEventInfo> posted;
    QObject::connect(bus.get(), &velko::NotificationBus::workspaceRunEvent,
                     [&posted](const velko::WorkspaceRunEventInfo &info) { posted.append(info); });
    centre->taskNeedsConfirmation(QStringLiteral("t1"), QStringLiteral("s1"), QStringLiteral("w1"));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return shownBoth(1); }));
    const auto shown = service.shown().constFirst();
    EXPECT_EQ(shown.summary, QStringLiteral("A Task Waits for Confirmation"));
    EXPECT_EQ(shown.actionKeys(), (QStringList{"default", "task.run", "task.skip"}));

    service.invokeAction(shown.id, QStringLiteral("task.run"));
    ASSERT_TRUE(spin([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(requestsTo("POST", "/api/v1/sessions/s1/todos/t1/confirm")[0].body, QByteArray(R"({"execute":true})"));
    EXPECT_EQ(posted.constFirst(), (velko::WorkspaceRunEventInfo{"run.local", QStringLiteral("s1")}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service.shown().isEmpty(); }));
}

TEST_F(DecisionCenterTest, AFailedAllowComesBackWithItsReason)
{
    signInWith(velko::test::inboxReply({}));
    server.on("GET", "/api/v1/runs/r3", ScriptedReply::json(200, pendingShell("r3")));
    server.on("POST", "/api/v1/runs/r3/approve", ScriptedReply::json(503, R"({"detail":"busy"})"));
    reload(velko::test::inboxReply({{"r3"}}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return shownBoth(1); }));
    service.invokeAction(service.shown().constFirst().id, QStringLiteral("approve"));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service.notified().size() == 2; }));
    EXPECT_TRUE(service.notified()[1].body.startsWith(QStringLiteral("Your decision didn't go through: ")));
    EXPECT_EQ(service.notified()[1].summary, QStringLiteral("Ada Asks for Permission"));
}

TEST_F(DecisionCenterTest, DeclineFromTheNotificationOpensARejectionReviewInTheInbox)
{
    signInWith(velko::test::inboxReply({}));
    server.on("GET", "/api/v1/runs/r3", ScriptedReply::json(200, pendingShell("r3")));
    reload(velko::test::inboxReply({{"r3"}}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return shownBoth(1); }));
    auto window = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(window);

    service.invokeAction(service.shown().constFirst().id, QStringLiteral("decline"));
    ASSERT_TRUE(spin([&] { return centre->inbox()->approvalReview().has_value(); }));
    const auto review = *centre->inbox()->approvalReview();
    EXPECT_EQ(review.item.runId, QStringLiteral("r3"));
    EXPECT_EQ(review.kind, velko::ApprovalReviewRequest::Kind(velko::ApprovalReviewRequest::Kind::Reject{}));
    EXPECT_EQ(window->destinations, QStringList{"inbox"});
    EXPECT_TRUE(requestsTo("POST", "/api/v1/runs/r3/reject").isEmpty()); // the person decides in the review
}

TEST_F(DecisionCenterTest, ARequestThatChangesWhileAllowIsReadSendsNothing)
{
    signInWith(velko::test::inboxReply({{"r3"}}));
    const QString seen = *centre->inbox()->signature("r3");
    auto window = std::make_shared<RecordingPresenter>();
    centre->registerPresenter(window);
    // The run's read waits until the inbox has learnt of the new request.
    auto released = std::make_shared<std::atomic<bool>>(false);
    server.on("GET", "/api/v1/runs/r3", [released](const velko::test::RecordedRequest &) {
        for (int i = 0; i < 2000 && !released->load(); ++i)
            QThread::msleep(5);
        return ScriptedReply::json(200, pendingShell("r3"));
    });
    server.on("POST", "/api/v1/runs/r3/approve", ScriptedReply::json(200, "{}"));
    struct Release
    {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { flag->store(true); }
    } releaseOnExit{released};

    centre->receive(NotificationResponse::approve("r3", QStringLiteral("s1"), seen), QStringLiteral("w1"));
    ASSERT_TRUE(spin([&] { return requestsTo("GET", "/api/v1/runs/r3").size() == 1; }));
    InboxEntry changed{"r3"};
    changed.tools = R"([{"name":"shell","count":2}])";
    reload(velko::test::inboxReply({changed}));
    ASSERT_NE(centre->inbox()->signature("r3"), seen);
    released->store(true);

    ASSERT_TRUE(spin([&] { return !window->notices.isEmpty(); }));
    EXPECT_EQ(window->noticeTitles(), QStringList{"Request Changed"});
    EXPECT_EQ(window->destinations, QStringList{"conversation:s1"});
    settle();
    EXPECT_TRUE(requestsTo("POST", "/api/v1/runs/r3/approve").isEmpty());
}

TEST_F(DecisionCenterTest, RightsComeFromTheRoleAndTheKeysScopes)
{
    server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, velko::test::inboxReply({})));
    const QString roleTooLow = QStringLiteral("Deciding needs the Developer role or higher.");
    const QString keyTooNarrow = QStringLiteral("This sign-in isn't allowed to answer agents' requests.");
    const struct
    {
        const char *name;
        velko::WorkspaceRole role;
        QSet<QString> scopes;
        bool canDecide;
        bool canChangeAgentRules;
        std::optional<QString> refusal;
    } cases[] = {
        {"a viewer with every scope", velko::WorkspaceRole::viewer(), {"*"}, false, false, roleTooLow},
        {"a role of another name",
         velko::WorkspaceRole::other(QStringLiteral("auditor")),
         {"*"},
         false,
         false,
         roleTooLow},
        {"a developer who may run", velko::WorkspaceRole::developer(), {"runs:create"}, true, false, std::nullopt},
        {"a developer who may only change agents",
         velko::WorkspaceRole::developer(),
         {"agents:write"},
         false,
         true,
         keyTooNarrow},
        {"an owner with every scope", velko::WorkspaceRole::owner(), {"*"}, true, true, std::nullopt},
    };
    for (const auto &c : cases) {
        client.emplace(makeClient());
        centre->authPhaseChanged(AuthPhase::ready(velko::test::decisionsIdentity(c.role, c.scopes)), client);
        ASSERT_TRUE(centre->inbox()) << c.name;
        EXPECT_EQ(centre->inbox()->canDecide(), c.canDecide) << c.name;
        EXPECT_EQ(centre->inbox()->canChangeAgentRules(), c.canChangeAgentRules) << c.name;
        EXPECT_EQ(centre->inbox()->decideRefusal(), c.refusal) << c.name;
    }
}
