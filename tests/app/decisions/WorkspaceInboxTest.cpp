#include "app/decisions/WorkspaceInbox.h"

#include "app/conversations/ConversationModel.h"
#include "app/decisions/WorkspaceFeed.h"
#include "tests/app/decisions/DecisionsTestSupport.h"

using velko::AppError;
using velko::DecisionItem;
using velko::PendingToolCall;
using velko::WorkspaceFeed;
using velko::WorkspaceInbox;
using velko::test::InboxEntry;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using velko::test::SseChunk;
using velko::test::StreamEnd;

using namespace std::chrono_literals;

namespace {

class WorkspaceInboxTest : public velko::test::DecisionsTest
{
protected:
    void SetUp() override { quietNotificationStream(); }
    void onTearDown() override
    {
        if (inbox)
            inbox->stop();
    }

    void make(bool canDecide = true, bool canChangeAgentRules = true)
    {
        auto feed = velko::makeModel<WorkspaceFeed>(makeClient(), nullptr);
        inbox = velko::makeModel<WorkspaceInbox>(makeClient(), std::nullopt, nullptr, canDecide, canChangeAgentRules,
                                                 canDecide ? std::nullopt : std::optional<QString>("No"), feed);
        inbox->onUpdate = [this](const WorkspaceInbox::Update &u) { updates.append(u); };
        inbox->onWorkspaceEvent = [this](const QString &type) { events.append(type); };
    }
    // Starts the inbox and waits for its first load.
    void startWith(const QByteArray &reply)
    {
        server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, reply));
        make();
        inbox->start();
        ASSERT_TRUE(spin([this] { return updates.size() == 1; }));
    }
    void reload(const QByteArray &reply)
    {
        server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, reply));
        const auto before = updates.size();
        inbox->refresh();
        ASSERT_TRUE(spin([&] { return updates.size() == before + 1; }));
    }
    QStringList runsOf(const QList<DecisionItem> &items) const
    {
        QStringList runs;
        for (const auto &i : items)
            runs.append(i.runId);
        return runs;
    }

    std::shared_ptr<WorkspaceInbox> inbox;
    QList<WorkspaceInbox::Update> updates;
    QStringList events;
};

} // namespace

TEST_F(WorkspaceInboxTest, FirstLoadListsWhatWaitsAndAnnouncesNothing)
{
    InboxEntry failed{"r4", "failed"};
    InboxEntry odd{"r5", "mystery"};
    InboxEntry withGoal{"r3", "paused"};
    withGoal.extra = R"(,"goal":"  Ship the release \n")";
    InboxEntry blankGoal{"r2", "input"};
    blankGoal.extra = R"(,"goal":" \n")";
    startWith(velko::test::inboxReply(
        {{"r1"}, blankGoal, withGoal, failed, odd},
        R"({"total":9,"approval":4,"input":1,"paused":1,"failed":1,"review":2,"proposal":"many"})"));

    ASSERT_TRUE(inbox->items().isLoaded());
    EXPECT_EQ(runsOf(*inbox->items().loadedValue()), (QStringList{"r1", "r2", "r3"}));
    EXPECT_EQ(inbox->item("r3")->goal, QStringLiteral("Ship the release"));
    EXPECT_FALSE(inbox->item("r2")->goal);
    // Counts come from the reply's counts, beyond what the list shows.
    EXPECT_EQ(inbox->waitingKinds(), (velko::WaitingKinds{0, 4, 1, 2, 1}));
    EXPECT_EQ(inbox->decisionCount(), 8);

    const auto &first = updates.constFirst();
    EXPECT_TRUE(first.isFirstLoad);
    EXPECT_TRUE(first.added.isEmpty());
    EXPECT_TRUE(first.changedRunIds.isEmpty());
    EXPECT_EQ(first.pendingSignatures.size(), 3);
    EXPECT_EQ(first.count, 8);
    EXPECT_EQ(inbox->signature("r1"), inbox->item("r1")->signature());
    const auto load = requestsTo("GET", "/api/v1/analytics/inbox").constFirst();
    EXPECT_EQ(load.query, (QList<std::pair<QString, QString>>{{"limit", "200"}}));
}

TEST_F(WorkspaceInboxTest, LaterLoadsReportNewChangedAndResolvedRuns)
{
    startWith(velko::test::inboxReply({{"r1"}, {"r2"}, {"r3"}, {"r4"}}));
    server.on("GET", "/api/v1/runs/r3", ScriptedReply::json(200, velko::test::runReply("r3", "paused")));
    server.on("GET", "/api/v1/runs/r4", ScriptedReply::json(404, R"({"detail":"gone"})"));
    server.on(
        "GET", "/api/v1/notifications",
        ScriptedReply::json(
            200,
            R"({"notifications":[)"
            R"({"id":"n1","tenant_id":"w1","type":"run.awaiting_approval","title":"t","message":"m","read":false,"created_at":"x","data":{"run_id":"r4"}},)"
            R"({"id":"n2","tenant_id":"w1","type":"run.completed","title":"t","message":"m","read":false,"created_at":"x","data":{"run_id":"r4"}},)"
            R"({"id":"n3","tenant_id":"w1","type":"approval.requested","title":"t","message":"m","read":false,"created_at":"x","data":{"run_id":"r4"}},)"
            R"({"id":"n4","tenant_id":"w1","type":"approval.requested","title":"t","message":"m","read":false,"created_at":"x","data":{"run_id":"r1"}}]})"));
    server.on("PUT", "/api/v1/notifications/n1/read", ScriptedReply::json(500, R"({"detail":"boom"})"));
    server.on("PUT", "/api/v1/notifications/n3/read", ScriptedReply::json(200, R"({"ok":true})"));

    InboxEntry changed{"r2"};
    changed.tools = R"([{"name":"shell","count":2}])";
    reload(velko::test::inboxReply({{"r1"}, changed, {"r5"}}));

    const auto &update = updates.constLast();
    EXPECT_FALSE(update.isFirstLoad);
    EXPECT_EQ(runsOf(update.added), (QStringList{"r2", "r5"}));
    EXPECT_EQ(update.changedRunIds, QSet<QString>{"r2"});
    EXPECT_EQ(update.resolvedRunIds, QSet<QString>{"r4"});
    // A departed run that still waits stays known with its old signature.
    EXPECT_TRUE(update.pendingSignatures.contains("r3"));
    EXPECT_FALSE(update.pendingSignatures.contains("r4"));
    EXPECT_EQ(inbox->signature("r3"), update.pendingSignatures.value("r3"));

    // The resolved run's decision notifications are marked read, one after another; a failure does not stop the rest.
    ASSERT_TRUE(spin([this] { return requestsTo("PUT", "/api/v1/notifications/n3/read").size() == 1; }));
    EXPECT_EQ(requestsTo("PUT", "/api/v1/notifications/n1/read").size(), 1);
    EXPECT_TRUE(requestsTo("PUT", "/api/v1/notifications/n2/read").isEmpty());
    EXPECT_TRUE(requestsTo("PUT", "/api/v1/notifications/n4/read").isEmpty());
    const auto list = requestsTo("GET", "/api/v1/notifications").constFirst();
    EXPECT_EQ(list.query, (QList<std::pair<QString, QString>>{{"limit", "100"}, {"unread", "true"}}));
}

TEST_F(WorkspaceInboxTest, AtMostTwentyDepartedRunsAreReadALoad)
{
    QList<InboxEntry> many;
    for (int i = 0; i < 25; ++i)
        many.append(InboxEntry{"r" + QByteArray::number(100 + i)});
    startWith(velko::test::inboxReply(many));
    server.onMatch("GET", QRegularExpression("^/api/v1/runs/r1\\d\\d$"),
                   {ScriptedReply::json(200, velko::test::runReply("r", "completed"))});
    reload(velko::test::inboxReply({}));
    EXPECT_EQ(updates.constLast().resolvedRunIds.size(), 20);
    EXPECT_EQ(updates.constLast().pendingSignatures.size(), 5);
    reload(velko::test::inboxReply({}));
    EXPECT_EQ(updates.constLast().resolvedRunIds.size(), 5);
    EXPECT_TRUE(updates.constLast().pendingSignatures.isEmpty());
}

TEST_F(WorkspaceInboxTest, RefusedInboxStopsLoading)
{
    server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(403, R"({"detail":"nope"})"));
    make();
    inbox->start();
    ASSERT_TRUE(spin([this] { return updates.size() == 1; }));
    EXPECT_EQ(inbox->availability(), WorkspaceInbox::Availability::noPermission);
    EXPECT_TRUE(updates.constFirst().isFirstLoad);
    EXPECT_EQ(updates.constFirst().count, 0);
    ASSERT_TRUE(inbox->items().isLoaded());
    const auto before = requestsTo("GET", "/api/v1/analytics/inbox").size();
    inbox->refresh();
    settle();
    EXPECT_EQ(requestsTo("GET", "/api/v1/analytics/inbox").size(), before);
}

TEST_F(WorkspaceInboxTest, AFailedLoadKeepsTheListShown)
{
    startWith(velko::test::inboxReply({{"r1"}}));
    server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, R"({"counts":7})"));
    inbox->refresh();
    ASSERT_TRUE(spin([this] { return inbox->items().isFailed(); }));
    EXPECT_EQ(inbox->items().error()->kind, AppError::Kind::unexpectedResponse);
    EXPECT_TRUE(inbox->item("r1"));
    EXPECT_EQ(runsOf(inbox->waitingDecisions()), QStringList{"r1"});
}

TEST_F(WorkspaceInboxTest, StreamEventsReloadAndReport)
{
    server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, velko::test::inboxReply({{"r1"}})));
    server.on(
        "GET", "/api/v1/notifications/stream",
        ScriptedReply::stream(
            {SseChunk::event("{}", "ready"), SseChunk::event("not json"), SseChunk::event("{}"),
             SseChunk::event(
                 R"({"type":"task.confirmation_required","source":{"kind":"task","id":"t-src"},"data":{"task_id":"t-data","session_id":"s9"}})"),
             SseChunk::event(R"({"type":"task.completed","data":{"task_id":"t2"}})"),
             SseChunk::event(R"({"type":"run.started","data":{"run_id":"elsewhere"}})")},
            StreamEnd::Silent));
    make();
    QList<WorkspaceInbox::TaskConfirmation> confirmations;
    QStringList completed;
    inbox->onTaskConfirmation = [&](const WorkspaceInbox::TaskConfirmation &t) { confirmations.append(t); };
    inbox->onTaskCompleted = [&](const QString &t) { completed.append(t); };
    inbox->start();
    ASSERT_TRUE(spin([&] { return !completed.isEmpty() && events.size() == 4; }));
    EXPECT_EQ(inbox->liveUpdates(), WorkspaceInbox::LiveUpdates::live);
    EXPECT_EQ(events, (QStringList{"stream.ready", "task.confirmation_required", "task.completed", "run.started"}));
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations[0], (WorkspaceInbox::TaskConfirmation{"t-src", QStringLiteral("s9")}));
    EXPECT_EQ(completed, QStringList{"t2"});
    settle();
    // The start and the ready event load; nothing else does.
    EXPECT_LE(requestsTo("GET", "/api/v1/analytics/inbox").size(), 2);
}

TEST_F(WorkspaceInboxTest, ADecisionEventForARunListedLongEnoughAnnouncesItAgain)
{
    startWith(velko::test::inboxReply({{"r1"}}));
    clock.advance(30s);
    server.on("GET", "/api/v1/notifications/stream",
              ScriptedReply::stream({SseChunk::event(R"({"type":"run.awaiting_approval","data":{"run_id":"r1"}})")},
                                    StreamEnd::Silent));
    inbox->openStream();
    ASSERT_TRUE(spin([this] { return updates.size() == 2; }));
    EXPECT_EQ(runsOf(updates.constLast().added), QStringList{"r1"});
    EXPECT_TRUE(updates.constLast().changedRunIds.isEmpty());
    reload(velko::test::inboxReply({{"r1"}}));
    EXPECT_TRUE(updates.constLast().added.isEmpty());
}

TEST_F(WorkspaceInboxTest, AStreamThatFailsReopensTenSecondsLater)
{
    startWith(velko::test::inboxReply({}));
    server.on("GET", "/api/v1/notifications/stream", ScriptedReply::json(403, R"({"detail":"no"})"));
    inbox->openStream();
    ASSERT_TRUE(spinThroughBackoffs([this] { return !inbox->hasStream(); }));
    EXPECT_EQ(inbox->liveUpdates(), WorkspaceInbox::LiveUpdates::unavailable);

    server.on("GET", "/api/v1/notifications/stream", ScriptedReply::json(404, R"({"detail":"missing"})"));
    inbox->openStream();
    EXPECT_EQ(inbox->liveUpdates(), WorkspaceInbox::LiveUpdates::reconnecting);
    const auto opened = requestsTo("GET", "/api/v1/notifications/stream").size();
    ASSERT_TRUE(spinThroughBackoffs([this] { return !inbox->hasStream(); }));
    quietNotificationStream();
    clock.advance(9s);
    settle();
    EXPECT_FALSE(inbox->hasStream());
    clock.advance(1s);
    ASSERT_TRUE(spin([this] { return inbox->hasStream(); }));
    ASSERT_TRUE(spin([&] { return requestsTo("GET", "/api/v1/notifications/stream").size() > opened; }));
}

TEST_F(WorkspaceInboxTest, DecisionsArePostedAndAnyTwoHundredIsTaken)
{
    startWith(velko::test::inboxReply({{"r1", "input"}}));
    server.on("POST", "/api/v1/runs/r1/respond", ScriptedReply::empty(200));
    const auto body = inbox->answerBody(QStringLiteral("42"), "r1", false);
    ASSERT_TRUE(body);
    std::optional<bool> accepted;
    inbox->decide("r1", "respond", body, false, [&](bool ok) { accepted = ok; });
    EXPECT_TRUE(inbox->busyIds().contains("r1"));
    ASSERT_TRUE(spin([&] { return accepted.has_value(); }));
    EXPECT_TRUE(*accepted);
    const auto post = requestsTo("POST", "/api/v1/runs/r1/respond").constFirst();
    EXPECT_EQ(post.body, QByteArray(R"({"response":"42"})"));
    EXPECT_TRUE(post.hasHeader("idempotency-key"));
    ASSERT_TRUE(spin([this] { return updates.size() == 2; })); // it reloads
    EXPECT_TRUE(events.contains("run.local"));
    EXPECT_FALSE(inbox->busyIds().contains("r1"));
}

TEST_F(WorkspaceInboxTest, ADecisionThePlatformAlreadyTookLeavesANote)
{
    startWith(velko::test::inboxReply({{"r1", "paused"}}));
    server.on("POST", "/api/v1/runs/r1/resume", ScriptedReply::json(409, R"({"detail":"done"})"));
    std::optional<bool> accepted;
    inbox->decide("r1", "resume", std::nullopt, false, [&](bool ok) { accepted = ok; });
    ASSERT_TRUE(spin([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
    EXPECT_EQ(inbox->resolvedElsewhereNote(), QStringLiteral("This request was already answered elsewhere."));
    EXPECT_FALSE(inbox->failedAction());
}

TEST_F(WorkspaceInboxTest, RetryingAnUncertainFailureRepeatsTheSameWriteWhileTheRequestStands)
{
    startWith(velko::test::inboxReply({{"r1", "paused"}}));
    server.on("POST", "/api/v1/runs/r1/resume",
              {ScriptedReply::json(503, R"({"detail":"busy"})"), ScriptedReply::json(503, R"({"detail":"busy"})"),
               ScriptedReply::json(200, "{}")});
    inbox->decide("r1", "resume", std::nullopt, false);
    ASSERT_TRUE(spin([this] { return inbox->failedAction().has_value(); }));
    EXPECT_EQ(inbox->failedRunId(), QStringLiteral("r1"));
    inbox->retryFailedAction();
    ASSERT_TRUE(spin([this] { return requestsTo("POST", "/api/v1/runs/r1/resume").size() == 2; }));
    ASSERT_TRUE(spin([this] { return inbox->failedAction().has_value() && inbox->busyIds().isEmpty(); }));
    const auto posts = requestsTo("POST", "/api/v1/runs/r1/resume");
    EXPECT_EQ(posts[0].header("idempotency-key"), posts[1].header("idempotency-key"));

    // The run now asks something else: the old decision is not sent again.
    InboxEntry changed{"r1", "paused"};
    changed.detail = "another question";
    reload(velko::test::inboxReply({changed}));
    inbox->retryFailedAction();
    settle();
    EXPECT_EQ(requestsTo("POST", "/api/v1/runs/r1/resume").size(), 2);
    EXPECT_TRUE(inbox->resolvedElsewhereNote().has_value());
}

TEST_F(WorkspaceInboxTest, WithoutTheRightToDecideNothingIsSent)
{
    server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, velko::test::inboxReply({{"r1"}})));
    make(false);
    inbox->start();
    ASSERT_TRUE(spin([this] { return updates.size() == 1; }));
    std::optional<AppError> failure;
    inbox->onNotificationDecisionFailed = [&](const QString &, const std::optional<DecisionItem> &, const AppError &e) {
        failure = e;
    };
    std::optional<bool> accepted;
    inbox->decide("r1", "resume", std::nullopt, true, [&](bool ok) { accepted = ok; });
    EXPECT_EQ(accepted, false);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, AppError::Kind::noPermission);
    settle();
    EXPECT_TRUE(requestsTo("POST", "/api/v1/runs/r1/resume").isEmpty());
}

TEST_F(WorkspaceInboxTest, AllowOnceReadsTheRunAndSendsWhatItsCallsAllow)
{
    startWith(velko::test::inboxReply({{"r1"}}));
    const QString signature = *inbox->signature("r1");
    server.on(
        "GET", "/api/v1/runs/r1",
        ScriptedReply::json(
            200,
            velko::test::runReply(
                "r1", "awaiting_approval",
                R"(,"pending_approvals":[{"id":"c1","name":"shell","args":{"cmd":"ls"},"options":["allow_once","reject_once"]}])")));
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::json(200, "{}"));
    std::optional<WorkspaceInbox::ApproveOutcome> outcome;
    inbox->approve("r1", signature, false, [&](WorkspaceInbox::ApproveOutcome o) { outcome = o; });
    ASSERT_TRUE(spin([&] { return requestsTo("POST", "/api/v1/runs/r1/approve").size() == 1; }));
    EXPECT_EQ(outcome, WorkspaceInbox::ApproveOutcome::handled);
    EXPECT_EQ(requestsTo("POST", "/api/v1/runs/r1/approve")[0].body, QByteArray(R"({"option_id":"allow_once"})"));

    std::optional<WorkspaceInbox::ApproveOutcome> stale;
    inbox->approve("r1", QStringLiteral("approval|old"), false, [&](WorkspaceInbox::ApproveOutcome o) { stale = o; });
    EXPECT_EQ(stale, WorkspaceInbox::ApproveOutcome::requestChanged);
}

TEST_F(WorkspaceInboxTest, AllowOnceRouteAndCallMatching)
{
    const auto call = [](const QString &name, std::optional<QList<QString>> options) {
        PendingToolCall c;
        c.id = name;
        c.name = name;
        c.options = options;
        return c;
    };
    using Route = WorkspaceInbox::AllowOnceRoute::Kind;
    struct Case
    {
        const char *name;
        QList<PendingToolCall> calls;
        Route route;
    };
    const Case cases[] = {
        {"every call offers allow once",
         {call("a", QList<QString>{"allow_once", "reject_once"})},
         Route::approveWithOption},
        {"one call without options",
         {call("a", std::nullopt), call("b", QList<QString>{"allow_once"})},
         Route::approveWithoutOption},
        {"allow always only", {call("a", QList<QString>{"allow_always"})}, Route::none},
        {"an empty option list", {call("a", QList<QString>{})}, Route::none},
        {"no calls", {}, Route::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WorkspaceInbox::allowOnceRoute(c.calls).kind, c.route) << c.name;

    DecisionItem item;
    item.tools = {{"search", 2}};
    EXPECT_FALSE(WorkspaceInbox::callsMatch({call("search", std::nullopt)}, item));
    EXPECT_TRUE(WorkspaceInbox::callsMatch({call("search", std::nullopt), call("search", std::nullopt)}, item));
    EXPECT_TRUE(WorkspaceInbox::callsMatch({call("anything", std::nullopt)}, DecisionItem()));
}

TEST_F(WorkspaceInboxTest, BridgeRunsWithoutUsableDetailsNeedAReview)
{
    startWith(velko::test::inboxReply({{"r1"}, {"r2"}}));
    server.on("GET", "/api/v1/runs/r1",
              ScriptedReply::json(
                  200, velko::test::runReply("r1", "awaiting_approval",
                                             R"(,"execution_mode":"bridge","metadata":{"_approval_tool_calls":[]})")));
    server.on("GET", "/api/v1/runs/r2",
              ScriptedReply::json(
                  200, velko::test::runReply("r2", "awaiting_approval",
                                             R"(,"execution_mode":"bridge","metadata":{"_approval_tool_calls":[7]})")));
    auto first = vrax::spawn(inbox->notificationApprovalOption(*inbox->item("r1")));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(first.takeResult().kind, WorkspaceInbox::AllowOnceRoute::Kind::none);
    auto details = vrax::spawn(WorkspaceInbox::readApprovalDetails("r2", makeClient()));
    ASSERT_TRUE(spin([&] { return details.isDone(); }));
    try {
        details.takeResult();
        ADD_FAILURE() << "undecodable details were read";
    } catch (const AppError &error) {
        EXPECT_EQ(error.code, QStringLiteral("APPROVAL_DETAILS_UNAVAILABLE"));
    }
}

namespace {

using Review = velko::ApprovalReviewRequest::Kind;

// The routes an approval controller needs: its conversation, the run's event
// stream, and the run waiting for one shell call.
void inboxControllerRoutes(velko::test::LoopbackServer &server)
{
    server.on("GET", "/api/v1/runs/*", ScriptedReply::stream({}, StreamEnd::Silent));
    server.on("GET", "/api/v1/sessions/s1/events", ScriptedReply::stream({}, StreamEnd::Silent));
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"w1","agent_id":"a1","status":"active",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})"));
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"messages":[],"total":0})"));
    server.on("GET", "/api/v1/runs/r1",
              ScriptedReply::json(200, velko::test::runReply("r1", "awaiting_approval",
                                                             R"(,"execution_mode":"async","pending_approvals":)"
                                                             R"([{"id":"c1","name":"shell","args":{"cmd":"ls"}}])")));
}

// What the inbox's review sheet does: lets the controller read the run and
// open its own review of the same kind.
bool openControllerReview(const std::shared_ptr<velko::ConversationModel> &model, const Review &kind,
                          const std::function<bool(const std::function<bool()> &)> &spin)
{
    auto opening = vrax::spawn(model->openApprovalReview(QStringLiteral("r1"), kind));
    return spin([&] { return opening.isDone(); }) && model->approvalReview().has_value();
}

} // namespace

TEST_F(WorkspaceInboxTest, ARejectionIsDecidedByTheReviewsOwnConversationAndReloadsTheInbox)
{
    inboxControllerRoutes(server);
    server.on("POST", "/api/v1/runs/r1/reject", ScriptedReply::json(200, "{}"));
    startWith(velko::test::inboxReply({{"r1"}}));

    inbox->openApprovalReview("r1", Review::Reject{});
    ASSERT_TRUE(inbox->approvalReview());
    const auto review = *inbox->approvalReview();
    EXPECT_EQ(review.item.runId, QStringLiteral("r1"));
    EXPECT_EQ(review.kind, Review(Review::Reject{}));
    EXPECT_EQ(inbox->approvalControllers().value("r1"), review.model);
    EXPECT_EQ(review.model->sessionId(), QStringLiteral("s1"));

    const auto spinner = [this](const std::function<bool()> &done) { return spin(done); };
    ASSERT_TRUE(openControllerReview(review.model, Review::Reject{}, spinner));
    review.model->submitApprovalReview(*review.model->approvalReview(), QStringLiteral(" not now "));
    ASSERT_TRUE(spin([this] { return requestsTo("POST", "/api/v1/runs/r1/reject").size() == 1; }));
    EXPECT_EQ(requestsTo("POST", "/api/v1/runs/r1/reject")[0].body, QByteArray(R"({"reason":"not now"})"));
    // The controller's decision reloads the inbox and tells the workspace.
    ASSERT_TRUE(spin([this] { return updates.size() == 2 && events.contains("run.local"); }));

    // The sheet closes after it submitted: the controller stays with its run.
    inbox->closeApprovalReview(QUuid::createUuid(), false); // not this review: nothing changes
    EXPECT_TRUE(inbox->approvalReview());
    inbox->closeApprovalReview(review.id, true);
    EXPECT_FALSE(inbox->approvalReview());
    EXPECT_EQ(inbox->approvalControllers().value("r1"), review.model);
    EXPECT_TRUE(inbox->approvalRecoveries().isEmpty()); // nothing recorded, nothing failed
}

TEST_F(WorkspaceInboxTest, ReviewsOpenOnlyForListedApprovalsAndKeepControllersThatRecordedRules)
{
    inboxControllerRoutes(server);
    startWith(velko::test::inboxReply({{"r1"}, {"r2", "paused"}}));

    const struct
    {
        const char *name;
        QString run;
        Review kind;
    } refused[] = {
        {"a rule for a name with a blank", "r1", Review::PermanentRule{QStringLiteral(" shell")}},
        {"a rule for a tool the item does not list", "r1", Review::PermanentRule{QStringLiteral("mail")}},
        {"a rule without a name", "r1", Review::PermanentRule{QString()}},
        {"a paused run", "r2", Review::Allow{}},
        {"a run that is not listed", "r9", Review::Reject{}},
    };
    for (const auto &c : refused) {
        inbox->openApprovalReview(c.run, c.kind);
        EXPECT_FALSE(inbox->approvalReview()) << c.name;
        EXPECT_TRUE(inbox->approvalControllers().isEmpty()) << c.name;
    }

    // A permanent rule saved and read back, then the approval: the receipt stays with its controller.
    server.on("PATCH", "/api/v1/agents/a1/autonomy/tool-override", ScriptedReply::empty(204));
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(200, R"({"tool_overrides":[{"tool_name":"shell","trust_level":"always_allow"}]})"));
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    inbox->openApprovalReview("r1", Review::PermanentRule{QStringLiteral("shell")});
    ASSERT_TRUE(inbox->approvalReview());
    const auto first = *inbox->approvalReview();
    const auto spinner = [this](const std::function<bool()> &done) { return spin(done); };
    ASSERT_TRUE(openControllerReview(first.model, first.kind, spinner));
    first.model->submitApprovalReview(*first.model->approvalReview(), QString());
    ASSERT_TRUE(spin([this] { return requestsTo("POST", "/api/v1/runs/r1/approve").size() == 1; }));
    ASSERT_TRUE(spin([&] { return !first.model->approvalRuleReceipts().isEmpty() && !inbox->isDeciding("r1"); }));
    inbox->closeApprovalReview(first.id, true);
    ASSERT_EQ(inbox->approvalRecoveries().size(), 1);
    EXPECT_EQ(inbox->approvalRecoveries()[0].model, first.model);
    EXPECT_EQ(inbox->approvalRecoveries()[0].agentName, QStringLiteral("Ada"));

    // A second review of the run replaces the controller; the one with a
    // receipt is kept to show it, the new one is dropped when its sheet is cancelled.
    inbox->openApprovalReview("r1", Review::Allow{});
    ASSERT_TRUE(inbox->approvalReview());
    const auto second = *inbox->approvalReview();
    EXPECT_NE(second.model, first.model);
    EXPECT_EQ(inbox->approvalControllers().value("r1"), second.model);
    inbox->closeApprovalReview(second.id, false);
    EXPECT_TRUE(inbox->approvalControllers().isEmpty());
    ASSERT_EQ(inbox->approvalRecoveries().size(), 1);
    EXPECT_EQ(inbox->approvalRecoveries()[0].model, first.model);

    // A review ended without keeping its controller lets it go, even one that recorded a rule.
    inbox->openApprovalReview("r1", Review::PermanentRule{QStringLiteral("shell")});
    ASSERT_TRUE(inbox->approvalReview());
    const auto third = *inbox->approvalReview();
    ASSERT_TRUE(openControllerReview(third.model, third.kind, spinner));
    third.model->submitApprovalReview(*third.model->approvalReview(), QString());
    ASSERT_TRUE(spin([&] { return !third.model->approvalRuleReceipts().isEmpty() && !inbox->isDeciding("r1"); }));
    inbox->closeApprovalReview(third.id, false);
    EXPECT_TRUE(inbox->approvalControllers().isEmpty());
    ASSERT_EQ(inbox->approvalRecoveries().size(), 1);
    EXPECT_EQ(inbox->approvalRecoveries()[0].model, first.model);

    // Stopping lets every controller go.
    inbox->stop();
    EXPECT_TRUE(inbox->approvalRecoveries().isEmpty());
}

TEST_F(WorkspaceInboxTest, WithoutTheRightToDecideNoReviewOpens)
{
    server.on("GET", "/api/v1/analytics/inbox", ScriptedReply::json(200, velko::test::inboxReply({{"r1"}})));
    make(false);
    inbox->start();
    ASSERT_TRUE(spin([this] { return updates.size() == 1; }));
    inbox->openApprovalReview("r1", Review::Reject{});
    EXPECT_FALSE(inbox->approvalReview());
    EXPECT_TRUE(inbox->approvalControllers().isEmpty());
}

namespace {

using Verdict = velko::ObjectiveReview::Decision;

// An inbox reply that lists no decisions, only these reviews and proposals.
QByteArray reviewsReply(const QByteArray &reviews, const QByteArray &proposals = "[]",
                        const QByteArray &counts = R"("review":1,"proposal":0)")
{
    return R"({"generated_at":"2026-01-01T00:00:00Z","counts":{"total":0,"approval":0,"input":0,"paused":0,)"
           R"("failed":0,)"
           + counts + R"(},"items":[],"scanned":1,"reviews":)" + reviews + R"(,"proposals":)" + proposals + "}";
}

QByteArray objectiveReview(const QByteArray &objective, int revisions = 0, const QByteArray &mission = "m1")
{
    QByteArray out = R"({"objective_id":")" + objective
                     + R"(","title":"Draft the launch post","summary":"Ready",)"
                       R"("revisions":)"
                     + QByteArray::number(revisions) + R"(,"waiting_since":"2026-01-01T10:00:00Z","unsourced_links":2)";
    if (!mission.isEmpty())
        out += R"(,"mission_id":")" + mission + "\"";
    return out + "}";
}

} // namespace

TEST_F(WorkspaceInboxTest, ReviewsAndProposalsComeWithEveryLoadAndTheirCountsFromTheReply)
{
    startWith(reviewsReply("[" + objectiveReview("o1") + R"(,7,{"title":"no objective"}])",
                           R"([{"proposal_id":"p1","status":"pending"},{"status":"pending"},"p3"])",
                           R"("review":3,"proposal":"two")"));
    ASSERT_EQ(inbox->reviews().size(), 1);
    const auto review = inbox->reviews().constFirst();
    EXPECT_EQ(review.objectiveId, QStringLiteral("o1"));
    EXPECT_EQ(review.missionId, QStringLiteral("m1"));
    EXPECT_EQ(review.title, QStringLiteral("Draft the launch post"));
    EXPECT_EQ(review.unsourcedLinks, 2);
    EXPECT_EQ(review.waitingSince, QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
    ASSERT_EQ(inbox->proposals().size(), 1);
    EXPECT_EQ(inbox->proposals()[0].id, QStringLiteral("p1"));
    // The counts are the reply's, whatever the lists hold; a count that is no number is 0.
    EXPECT_EQ(inbox->waitingKinds().reviews, 3);
    EXPECT_EQ(inbox->waitingKinds().proposals, 0);
    EXPECT_EQ(inbox->decisionCount(), 3);

    // Lists without counts count nothing; a reply without lists empties them.
    reload(reviewsReply("[" + objectiveReview("o1") + "]", R"([{"proposal_id":"p1"}])", R"("scanned":1)"));
    EXPECT_EQ(inbox->waitingKinds().reviews, 0);
    EXPECT_EQ(inbox->reviews().size(), 1);
    reload(velko::test::inboxReply({}));
    EXPECT_TRUE(inbox->reviews().isEmpty());
    EXPECT_TRUE(inbox->proposals().isEmpty());
}

TEST_F(WorkspaceInboxTest, AVerdictIsSentOnceAndShownWhileThePlatformListsTheResultAsDecided)
{
    server.on("POST", "/api/v1/missions/m1/objectives/o1/review",
              ScriptedReply::json(200, "{}").after(std::chrono::milliseconds(100)));
    startWith(reviewsReply("[" + objectiveReview("o1") + "]"));
    const auto review = inbox->reviews().constFirst();

    auto sending = vrax::spawn(inbox->review(review, Verdict::revise, QStringLiteral("  Cite the sources\n")));
    EXPECT_TRUE(inbox->reviewBusyIds().contains("o1"));
    auto again = vrax::spawn(inbox->review(review, Verdict::accept)); // while the first is sent: nothing
    EXPECT_TRUE(again.isDone());
    ASSERT_TRUE(spin([&] { return sending.isDone(); }));
    const auto posts = requestsTo("POST", "/api/v1/missions/m1/objectives/o1/review");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, QByteArray(R"({"decision":"revise","feedback":"Cite the sources"})"));
    EXPECT_TRUE(posts[0].hasHeader("idempotency-key"));
    EXPECT_EQ(inbox->reviewOutcomes().value("o1"), Verdict::revise);
    EXPECT_TRUE(inbox->reviewBusyIds().isEmpty());
    ASSERT_TRUE(spin([this] { return updates.size() == 2; })); // it reloads

    // The same result listed again keeps the verdict; a new revision of it forgets it.
    reload(reviewsReply("[" + objectiveReview("o1") + "]"));
    EXPECT_EQ(inbox->reviewOutcomes().value("o1"), Verdict::revise);
    reload(reviewsReply("[" + objectiveReview("o1", 1) + "]"));
    EXPECT_FALSE(inbox->reviewOutcomes().contains("o1"));
}

TEST_F(WorkspaceInboxTest, AFailedVerdictKeepsItsKeyUntilThePlatformAnswered)
{
    startWith(reviewsReply("[" + objectiveReview("o1") + "," + objectiveReview("o2", 0, "") + "]"));
    const auto first = inbox->reviews()[0];
    const auto unlinked = inbox->reviews()[1];
    const auto send = [this](const velko::ObjectiveReview &review, Verdict verdict,
                             std::optional<QString> feedback = std::nullopt) {
        auto sending = vrax::spawn(inbox->review(review, verdict, std::move(feedback)));
        return spin([&] { return sending.isDone(); });
    };
    const QByteArray path = "/api/v1/missions/m1/objectives/o1/review";
    const auto keyOf = [&](qsizetype i) { return requestsTo("POST", path)[i].header("idempotency-key"); };

    // No answer: the same verdict again repeats the write under its key.
    server.on("POST", path, ScriptedReply::json(503, R"({"detail":"busy"})"));
    ASSERT_TRUE(send(first, Verdict::reject, QStringLiteral(" \n ")));
    ASSERT_TRUE(inbox->reviewFailures().contains("o1"));
    EXPECT_EQ(requestsTo("POST", path)[0].body, QByteArray(R"({"decision":"reject"})"));
    server.on("POST", path, ScriptedReply::json(409, R"({"detail":"already reviewed"})"));
    ASSERT_TRUE(send(first, Verdict::reject));
    EXPECT_EQ(keyOf(1), keyOf(0));
    ASSERT_TRUE(inbox->reviewFailures().contains("o1"));
    EXPECT_EQ(inbox->reviewFailures().find("o1")->kind, AppError::Kind::conflict);
    // A refusal ends that write: the next attempt is a new one.
    server.on("POST", path, ScriptedReply::json(200, "{}"));
    ASSERT_TRUE(send(first, Verdict::reject));
    EXPECT_NE(keyOf(2), keyOf(1));
    EXPECT_FALSE(inbox->reviewFailures().contains("o1")); // trying again clears the failure

    // A result without a mission fails at once and sends nothing.
    ASSERT_TRUE(send(unlinked, Verdict::accept));
    ASSERT_TRUE(inbox->reviewFailures().contains("o2"));
    EXPECT_EQ(inbox->reviewFailures().find("o2")->detail, QStringLiteral("The result isn't linked to a mission"));
    EXPECT_EQ(inbox->reviewFailures().find("o2")->kind, AppError::Kind::invalidInput);
    EXPECT_FALSE(inbox->reviewBusyIds().contains("o2"));
    // A load that no longer lists it forgets the failure.
    reload(reviewsReply("[" + objectiveReview("o1") + "]"));
    EXPECT_FALSE(inbox->reviewFailures().contains("o2"));
    EXPECT_EQ(requestsTo("POST", path).size(), 3);

    EXPECT_EQ(WorkspaceInbox::reviewWriteKey(first, Verdict::revise, QStringLiteral(" \n")),
              QStringLiteral("o1|0|revise|"));
}

TEST_F(WorkspaceInboxTest, AVerdictNeedsTheRightToChangeAgentRules)
{
    server.on("GET", "/api/v1/analytics/inbox",
              ScriptedReply::json(200, reviewsReply("[" + objectiveReview("o1") + "]")));
    make(true, false);
    inbox->start();
    ASSERT_TRUE(spin([this] { return updates.size() == 1; }));
    auto sending = vrax::spawn(inbox->review(inbox->reviews().constFirst(), Verdict::accept));
    EXPECT_TRUE(sending.isDone());
    ASSERT_TRUE(inbox->reviewFailures().contains("o1"));
    const auto failure = *inbox->reviewFailures().find("o1");
    EXPECT_EQ(failure.kind, AppError::Kind::noPermission);
    EXPECT_EQ(failure.recovery, velko::ErrorRecovery::contactOwner());
    EXPECT_TRUE(inbox->reviewBusyIds().isEmpty());
    settle();
    EXPECT_TRUE(requestsTo("POST", "/api/v1/missions/m1/objectives/o1/review").isEmpty());
}
