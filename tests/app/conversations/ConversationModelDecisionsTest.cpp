// Decisions on a run against the loopback platform: reviews and their bodies,
// the always-allow rule saved and read back before the approval, decisions
// whose outcome is unknown, and the person's words when a decision fails.
#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/ApprovalReviewRequest.h"
#include "app/conversations/ConversationActivity.h"

using namespace std::chrono_literals;
using namespace convotest;
using velko::ApprovalDecisionOption;
using velko::ApprovalReviewRequest;
using velko::ApprovalRuleReceipt;
using velko::DecisionRecoveryReceipt;
using velko::PendingToolCall;
using Review = ApprovalReviewRequest::Kind;

namespace {

const QList<QString> everyMachineOption{"allow_once", "allow_always", "reject_once", "reject_always"};

PendingToolCall shellCall(const std::optional<QList<QString>> &options = std::nullopt)
{
    PendingToolCall call;
    call.id = QStringLiteral("c1");
    call.name = QStringLiteral("shell");
    call.options = options;
    return call;
}

// The run as the platform reads it back: waiting for the approval of the
// shell call (with the machine's options when given), or in another status.
QByteArray runRead(const QByteArray &status, const std::optional<QList<QString>> &options = std::nullopt)
{
    QByteArray approvals;
    if (status == "awaiting_approval") {
        approvals = R"(,"pending_approvals":[{"id":"c1","name":"shell","args":{})";
        if (options) {
            QList<QByteArray> quoted;
            for (const auto &option : *options)
                quoted.append('"' + option.toUtf8() + '"');
            approvals += R"(,"options":[)" + quoted.join(',') + "]";
        }
        approvals += "}]";
    }
    return R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":")" + status
           + R"(","created_at":"2026-01-01T00:00:00Z","execution_mode":"async")" + approvals + "}";
}

class ConversationModelDecisionsTest : public ConversationModelFixture
{
protected:
    // A conversation whose run waits for the approval of one shell call.
    std::shared_ptr<ConversationModel> awaitingApproval(const std::optional<QList<QString>> &options = std::nullopt,
                                                        bool canChangeAgentRules = false)
    {
        server.on("GET", "/api/v1/runs/r1", ScriptedReply::json(200, runRead("awaiting_approval", options)));
        auto model = make(QStringLiteral("s1"), true, canChangeAgentRules);
        model->followRun(QStringLiteral("r1"));
        LiveRun run = *model->live();
        run.status = RunStatusValue(S::awaitingApproval);
        run.pending = PendingDecision(PendingDecision::Approval{{shellCall(options)}});
        run.approvalOwnerWasRead = true;
        run.executionMode = QStringLiteral("async");
        model->setLive(run);
        return model;
    }

    // A conversation whose run asks a question.
    std::shared_ptr<ConversationModel> awaitingAnswer()
    {
        auto model = make(QStringLiteral("s1"));
        model->followRun(QStringLiteral("r1"));
        LiveRun run = *model->live();
        run.status = RunStatusValue(S::awaitingInput);
        run.pending = PendingDecision(PendingDecision::Question{QStringLiteral("Which one?"), {}});
        model->setLive(run);
        return model;
    }

    // Ends the conversations of earlier cases, so their open run streams
    // leave the loopback platform's workers free for this one.
    void endEarlierCases()
    {
        for (auto &model : models)
            model->tearDown();
        spin([] { return false; }, false, 20ms);
    }

    bool settled(const std::shared_ptr<ConversationModel> &model)
    {
        return spin([&] { return !model->live() || !model->live()->isDeciding; });
    }

    // Where each request of the run's decision went, in the order they arrived.
    QList<QByteArray> trail() const
    {
        QList<QByteArray> paths;
        for (const auto &request : server.requests()) {
            if (!request.path.endsWith("/events") && !request.path.endsWith("/queue-position")
                && !request.path.startsWith("/api/v1/sessions/"))
                paths.append(request.method + ' ' + request.path);
        }
        return paths;
    }
};

TEST_F(ConversationModelDecisionsTest, ReviewedDecisionsCarryTheirBodiesAndMoveTheRunOn)
{
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    server.on("POST", "/api/v1/runs/r1/reject", ScriptedReply::json(200, "{}"));
    struct Case
    {
        const char *name;
        Review wish;
        std::optional<QList<QString>> options;
        QString text;
        QByteArray path;
        QByteArray body;
        S statusAfter;
    };
    const QList<Case> cases{
        {"allow without a note", Review::Allow{}, {}, QStringLiteral("  "), "/api/v1/runs/r1/approve", "", S::running},
        {"allow with a note",
         Review::Allow{},
         {},
         QStringLiteral(" fine "),
         "/api/v1/runs/r1/approve",
         R"({"response":"fine"})",
         S::running},
        {"reject without a reason",
         Review::Reject{},
         {},
         QString(),
         "/api/v1/runs/r1/reject",
         "{}",
         S::awaitingApproval},
        {"reject with a reason",
         Review::Reject{},
         {},
         QStringLiteral("no"),
         "/api/v1/runs/r1/reject",
         R"({"reason":"no"})",
         S::awaitingApproval},
        {"machine allow always", Review::MachineOption{ApprovalDecisionOption::allowAlways}, everyMachineOption,
         QStringLiteral("ok"), "/api/v1/runs/r1/approve", R"({"option_id":"allow_always","response":"ok"})",
         S::running},
        {"machine reject once", Review::MachineOption{ApprovalDecisionOption::rejectOnce}, everyMachineOption,
         QStringLiteral("why"), "/api/v1/runs/r1/reject", R"({"option_id":"reject_once","reason":"why"})",
         S::awaitingApproval},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        server.clearRequests();
        auto model = awaitingApproval(c.options);
        model->beginApprovalReview(c.wish);
        ASSERT_TRUE(model->approvalReview());
        model->submitApprovalReview(*model->approvalReview(), c.text);
        EXPECT_FALSE(model->approvalReview()) << "the sheet closes once the decision is made";
        ASSERT_TRUE(settled(model));
        EXPECT_FALSE(model->actionError());
        const auto sent = posts(c.path);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(header(sent[0], "Idempotency-Key").size(), 36);
        EXPECT_FALSE(model->live()->pending);
        EXPECT_TRUE(model->live()->status.is(c.statusAfter));
        EXPECT_EQ(model->declinedRunIds().contains(QStringLiteral("r1")), c.path.endsWith("/reject"));
    }
}

TEST_F(ConversationModelDecisionsTest, ReviewTextOverItsLimitSendsNothingAndKeepsTheSheetOpen)
{
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    server.on("POST", "/api/v1/runs/r1/reject", ScriptedReply::empty(204));
    struct Case
    {
        Review wish;
        qsizetype length;
        bool sent;
    };
    const QList<Case> cases{
        {Review::Allow{}, ConversationModel::maxApprovalNoteLength, true},
        {Review::Allow{}, ConversationModel::maxApprovalNoteLength + 1, false},
        {Review::Reject{}, ConversationModel::maxApprovalNoteLength + 1, true},
        {Review::Reject{}, ConversationModel::maxRejectionReasonLength + 1, false},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.length);
        server.clearRequests();
        auto model = awaitingApproval();
        model->beginApprovalReview(c.wish);
        ASSERT_TRUE(model->approvalReview());
        model->submitApprovalReview(*model->approvalReview(), QString(c.length, QLatin1Char('x')));
        EXPECT_EQ(!model->approvalReview(), c.sent);
        ASSERT_TRUE(settled(model));
        EXPECT_EQ(
            server.requestsTo("POST", c.wish.is<Review::Allow>() ? "/api/v1/runs/r1/approve" : "/api/v1/runs/r1/reject")
                .size(),
            c.sent ? 1 : 0);
    }
}

TEST_F(ConversationModelDecisionsTest, ReviewOpenedFromElsewhereFollowsTheRunAndReadsItFirst)
{
    struct Case
    {
        const char *name;
        Review wish;
        bool opens;
    };
    const QList<Case> cases{
        {"allow", Review::Allow{}, true},
        {"an option the run does not offer", Review::MachineOption{ApprovalDecisionOption::allowAlways}, false},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        server.on("GET", "/api/v1/runs/r1", ScriptedReply::json(200, runRead("awaiting_approval")));
        auto model = make(QStringLiteral("s1"));
        auto opening = vrax::spawn(model->openApprovalReview(QStringLiteral("r1"), c.wish));
        ASSERT_TRUE(spin([&] { return opening.isDone(); }));
        ASSERT_TRUE(model->live());
        EXPECT_EQ(model->live()->runId, QStringLiteral("r1"));
        EXPECT_EQ(bool(model->approvalReview()), c.opens);
        if (c.opens) {
            EXPECT_EQ(model->approvalReview()->runID, QStringLiteral("r1"));
            EXPECT_EQ(model->approvalReview()->calls, QList<PendingToolCall>{shellCall()});
        } else {
            ASSERT_TRUE(model->actionError());
            EXPECT_EQ(model->actionError()->kind, K::noPermission);
        }
    }
}

TEST_F(ConversationModelDecisionsTest, StaleReviewIsNotSubmitted)
{
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    auto model = awaitingApproval();
    model->beginApprovalReview(Review::Allow{});
    const ApprovalReviewRequest first = *model->approvalReview();
    model->beginApprovalReview(Review::Reject{});
    model->submitApprovalReview(first, QString());
    EXPECT_TRUE(model->approvalReview()) << "a replaced review decides nothing";

    // The run's calls change under the open review: it no longer describes the run.
    LiveRun run = *model->live();
    PendingToolCall other = shellCall();
    other.id = QStringLiteral("c2");
    run.pending = PendingDecision(PendingDecision::Approval{{other}});
    model->setLive(run);
    model->submitApprovalReview(*model->approvalReview(), QString());
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(posts("/api/v1/runs/r1/approve").isEmpty());
    EXPECT_TRUE(posts("/api/v1/runs/r1/reject").isEmpty());
}

TEST_F(ConversationModelDecisionsTest, PermanentRuleIsSavedAndReadBackBeforeTheApprovalGoesOut)
{
    // The rule write answers without a body: any success is a saved rule.
    server.on("PATCH", "/api/v1/agents/a1/autonomy/tool-override", ScriptedReply::empty(204));
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    struct Case
    {
        const char *name;
        QByteArray agent;
        bool inForce;
    };
    const QList<Case> cases{
        {"in force after another tool's override",
         R"({"tool_overrides":[{"tool_name":"git","trust_level":"always_allow"},)"
         R"({"tool_name":"shell","trust_level":"always_allow"}]})",
         true},
        {"no overrides at all", R"({"agent_id":"a1"})", false},
        {"overrides not a list", R"({"tool_overrides":{"tool_name":"shell"}})", false},
        {"another trust level", R"({"tool_overrides":[{"tool_name":"shell","trust_level":"ask_first"}]})", false},
        {"the name in other letters", R"({"tool_overrides":[{"tool_name":"Shell","trust_level":"always_allow"}]})",
         false},
        {"not an object", R"([])", false},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("GET", "/api/v1/agents/a1", ScriptedReply::json(200, c.agent));
        auto model = awaitingApproval(std::nullopt, true);
        model->beginApprovalReview(Review::PermanentRule{QStringLiteral("shell")});
        ASSERT_TRUE(model->approvalReview());
        model->submitApprovalReview(*model->approvalReview(), QString());
        ASSERT_EQ(model->approvalRuleReceipts().size(), 1);
        EXPECT_EQ(model->approvalRuleReceipts()[0].outcome, ApprovalRuleReceipt::Outcome::saving);
        ASSERT_TRUE(spin([&] {
            const auto outcome = model->approvalRuleReceipts()[0].outcome;
            return outcome != ApprovalRuleReceipt::Outcome::saving
                   && outcome != ApprovalRuleReceipt::Outcome::awaitingApproval;
        }));
        const ApprovalRuleReceipt receipt = model->approvalRuleReceipts()[0];
        EXPECT_TRUE(receipt.isSaved);
        EXPECT_FALSE(model->actionError());
        EXPECT_FALSE(model->live()->isDeciding);

        const auto writes = server.requestsTo("PATCH", "/api/v1/agents/a1/autonomy/tool-override");
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(writes[0].body, QByteArray(R"({"tool_name":"shell","trust_level":"always_allow"})"));
        const auto approvals = posts("/api/v1/runs/r1/approve");
        if (c.inForce) {
            EXPECT_EQ(receipt.outcome, ApprovalRuleReceipt::Outcome::allowed);
            ASSERT_EQ(approvals.size(), 1);
            EXPECT_NE(header(approvals[0], "Idempotency-Key"), header(writes[0], "Idempotency-Key"));
            EXPECT_TRUE(model->live()->status.is(S::running));
            // The run is read before the write, the agent after it, and the
            // run again right before the approval.
            EXPECT_EQ(trail(), (QList<QByteArray>{
                                   "GET /api/v1/runs/r1", "PATCH /api/v1/agents/a1/autonomy/tool-override",
                                   "GET /api/v1/agents/a1", "GET /api/v1/runs/r1", "POST /api/v1/runs/r1/approve"}));
        } else {
            EXPECT_EQ(receipt.outcome, ApprovalRuleReceipt::Outcome::ruleChanged);
            EXPECT_TRUE(approvals.isEmpty()) << "nothing is approved on a rule that is not in force";
            EXPECT_TRUE(model->live()->pending) << "the run still waits for the person";
        }
    }
}

TEST_F(ConversationModelDecisionsTest, RuleSaveFailuresKeepOrRenewTheRuleKeyAndAnsweredRunsWriteNothing)
{
    struct Case
    {
        const char *name;
        QByteArray runRead;
        ScriptedReply write;
        ApprovalRuleReceipt::Outcome outcome;
        bool retryOffered;
        bool freshKey;
    };
    const QList<Case> cases{
        {"answered elsewhere", runRead("running"), ScriptedReply::empty(204),
         ApprovalRuleReceipt::Outcome::requestChanged, false, false},
        {"write timed out", runRead("awaiting_approval"), ScriptedReply::json(503, R"({"detail":"busy"})"),
         ApprovalRuleReceipt::Outcome::failed, true, false},
        {"second factor needed", runRead("awaiting_approval"),
         ScriptedReply::json(401, R"({"detail":"verify","code":"mfa_required"})"), ApprovalRuleReceipt::Outcome::failed,
         true, true},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("PATCH", "/api/v1/agents/a1/autonomy/tool-override", c.write);
        auto model = awaitingApproval(std::nullopt, true);
        server.on("GET", "/api/v1/runs/r1", ScriptedReply::json(200, c.runRead));
        model->beginApprovalReview(Review::PermanentRule{QStringLiteral("shell")});
        ASSERT_TRUE(model->approvalReview());
        model->submitApprovalReview(*model->approvalReview(), QString());
        ASSERT_TRUE(spin([&] { return model->approvalRuleReceipts()[0].outcome == c.outcome; }));
        ASSERT_TRUE(settled(model));
        const auto writes = server.requestsTo("PATCH", "/api/v1/agents/a1/autonomy/tool-override");
        EXPECT_EQ(writes.size(), c.outcome == ApprovalRuleReceipt::Outcome::requestChanged ? 0 : 1);
        EXPECT_TRUE(posts("/api/v1/runs/r1/approve").isEmpty());
        EXPECT_EQ(bool(model->retryForActionError()), c.retryOffered);
        if (c.retryOffered) {
            ASSERT_TRUE(model->failedApprovalRuleRecovery());
            EXPECT_EQ(model->failedApprovalRuleRecovery()->request.ruleIdempotencyKey
                          != header(writes[0], "Idempotency-Key"),
                      c.freshKey);
        }
    }
}

TEST_F(ConversationModelDecisionsTest, UnconfirmedDecisionIsResentUnderItsKeyOnlyAfterTheRunStillWaitsForIt)
{
    struct Case
    {
        const char *name;
        QByteArray runRead;
        bool resent;
    };
    const QList<Case> cases{
        {"still waiting", runRead("awaiting_approval"), true},
        {"moved on meanwhile", runRead("running"), false},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("POST", "/api/v1/runs/r1/approve",
                  {ScriptedReply::json(503, R"({"detail":"busy"})"), ScriptedReply::empty(204)});
        auto model = awaitingApproval();
        model->allowPendingApproval();
        ASSERT_TRUE(settled(model));
        ASSERT_TRUE(model->actionError());
        ASSERT_TRUE(model->unresolvedDecisionRecovery());
        ASSERT_TRUE(model->decisionRecoveryReceipt());
        EXPECT_EQ(model->decisionRecoveryReceipt()->outcome, DecisionRecoveryReceipt::Outcome::waiting);
        EXPECT_EQ(model->decisionRecoveryReceipt()->action, QStringLiteral("approve"));
        EXPECT_FALSE(model->canAllowPendingApproval()) << "while its outcome is open, no other decision goes";

        server.on("GET", "/api/v1/runs/r1", ScriptedReply::json(200, c.runRead));
        const auto retry = model->retryForUnresolvedDecision();
        ASSERT_TRUE(retry);
        retry();
        ASSERT_TRUE(spin([&] { return !model->unresolvedDecisionRecovery() && (!model->live()->isDeciding); }));
        const auto sent = posts("/api/v1/runs/r1/approve");
        if (c.resent) {
            ASSERT_EQ(sent.size(), 2);
            EXPECT_EQ(header(sent[1], "Idempotency-Key"), header(sent[0], "Idempotency-Key"));
            EXPECT_EQ(trail().mid(1), (QList<QByteArray>{"GET /api/v1/runs/r1", "POST /api/v1/runs/r1/approve"}));
            EXPECT_FALSE(model->decisionRecoveryReceipt());
            EXPECT_TRUE(model->live()->status.is(S::running));
        } else {
            EXPECT_EQ(sent.size(), 1);
            ASSERT_TRUE(model->decisionRecoveryReceipt());
            EXPECT_EQ(model->decisionRecoveryReceipt()->outcome, DecisionRecoveryReceipt::Outcome::requestChanged);
            EXPECT_TRUE(model->live()->status.is(S::running)) << "the run is shown as it is now";
        }
    }
}

TEST_F(ConversationModelDecisionsTest, LeavingTheConversationDropsWhatOnlyMakesSenseOnScreen)
{
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::json(503, R"({"detail":"busy"})"));
    auto model = awaitingApproval();
    model->setWatched(true);
    model->allowPendingApproval();
    ASSERT_TRUE(settled(model));
    ASSERT_TRUE(model->actionError());
    ASSERT_TRUE(model->decisionRecoveryReceipt());
    const QUuid presentation = model->decisionRecoveryReceipt()->presentationID;
    const qint64 departure = model->decisionDepartureGeneration();

    model->setWatched(false);
    EXPECT_FALSE(model->actionError()) << "the receipt says it when the conversation is shown again";
    EXPECT_FALSE(model->failedDecisionRecovery());
    EXPECT_EQ(model->decisionDepartureGeneration(), departure + 1);
    ASSERT_TRUE(model->unresolvedDecisionRecovery()) << "whether it went through is still open";
    ASSERT_TRUE(model->decisionRecoveryReceipt());
    EXPECT_NE(model->decisionRecoveryReceipt()->presentationID, presentation);
}

TEST_F(ConversationModelDecisionsTest, DismissingADecisionErrorDropsItsRetryAndShowsAnUnsettledReceiptAgain)
{
    // Refused for a second factor: the error's retry stands for the failed decision.
    server.on("POST", "/api/v1/runs/r1/approve",
              ScriptedReply::json(401, R"({"detail":"verify","code":"mfa_required"})"));
    auto refused = awaitingApproval();
    refused->allowPendingApproval();
    ASSERT_TRUE(settled(refused));
    ASSERT_TRUE(refused->actionError());
    ASSERT_TRUE(refused->failedDecisionRecovery());
    refused->dismissActionError();
    EXPECT_FALSE(refused->actionError());
    EXPECT_FALSE(refused->failedDecisionRecovery()) << "nothing is left to retry once the error has gone";
    EXPECT_EQ(posts("/api/v1/runs/r1/approve").size(), 1) << "dismissing retries nothing";

    // No reply: whether it went through is open, and its receipt shows again.
    endEarlierCases();
    server.clearRequests();
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::json(503, R"({"detail":"busy"})"));
    auto unsettled = awaitingApproval();
    unsettled->allowPendingApproval();
    ASSERT_TRUE(settled(unsettled));
    ASSERT_TRUE(unsettled->actionError());
    ASSERT_TRUE(unsettled->decisionRecoveryReceipt());
    const QUuid presentation = unsettled->decisionRecoveryReceipt()->presentationID;
    unsettled->dismissActionError();
    EXPECT_FALSE(unsettled->actionError());
    EXPECT_FALSE(unsettled->failedDecisionRecovery());
    ASSERT_TRUE(unsettled->unresolvedDecisionRecovery());
    ASSERT_TRUE(unsettled->decisionRecoveryReceipt());
    EXPECT_NE(unsettled->decisionRecoveryReceipt()->presentationID, presentation);
    EXPECT_EQ(posts("/api/v1/runs/r1/approve").size(), 1);

    // A rule that could not be saved: its retry goes with the error.
    endEarlierCases();
    server.clearRequests();
    server.on("PATCH", "/api/v1/agents/a1/autonomy/tool-override", ScriptedReply::json(503, R"({"detail":"busy"})"));
    auto ruled = awaitingApproval(std::nullopt, true);
    ruled->beginApprovalReview(Review::PermanentRule{QStringLiteral("shell")});
    ASSERT_TRUE(ruled->approvalReview());
    ruled->submitApprovalReview(*ruled->approvalReview(), QString());
    ASSERT_TRUE(spin([&] { return ruled->failedApprovalRuleRecovery().has_value(); }));
    ASSERT_TRUE(settled(ruled));
    ASSERT_TRUE(ruled->actionError());
    ruled->dismissActionError();
    EXPECT_FALSE(ruled->actionError());
    EXPECT_FALSE(ruled->failedApprovalRuleRecovery());
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/agents/a1/autonomy/tool-override").size(), 1);
}

TEST_F(ConversationModelDecisionsTest, DecisionNeedingASecondFactorIsRetriedUnderAFreshKey)
{
    server.on("POST", "/api/v1/runs/r1/approve",
              {ScriptedReply::json(401, R"({"detail":"verify","code":"mfa_required"})"), ScriptedReply::empty(204)});
    auto model = awaitingApproval();
    model->allowPendingApproval();
    ASSERT_TRUE(settled(model));
    ASSERT_TRUE(model->actionError());
    EXPECT_EQ(model->actionError()->kind, K::mfaRequired);
    EXPECT_FALSE(model->unresolvedDecisionRecovery()) << "refused, so not in doubt";
    const auto retry = model->retryForActionError();
    ASSERT_TRUE(retry);
    retry();
    ASSERT_TRUE(spin([&] { return posts("/api/v1/runs/r1/approve").size() == 2 && !model->live()->isDeciding; }));
    const auto sent = posts("/api/v1/runs/r1/approve");
    EXPECT_NE(header(sent[1], "Idempotency-Key"), header(sent[0], "Idempotency-Key"));
    EXPECT_TRUE(model->live()->status.is(S::running));

    // A retry offered for an error no longer shown does nothing.
    model->reportActionError(AppError(K::unknown, velko::ErrorRecovery::none()));
    EXPECT_FALSE(model->retryForActionError());
}

TEST_F(ConversationModelDecisionsTest, FailedRejectIsNoLongerCountedAsDeclined)
{
    server.on("POST", "/api/v1/runs/r1/reject", ScriptedReply::json(400, R"({"detail":"bad"})"));
    auto model = awaitingApproval();
    model->beginApprovalReview(Review::Reject{});
    model->submitApprovalReview(*model->approvalReview(), QString());
    EXPECT_TRUE(model->declinedRunIds().contains(QStringLiteral("r1"))) << "declined before the request leaves";
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(model->actionError());
    EXPECT_FALSE(model->declinedRunIds().contains(QStringLiteral("r1")));
    EXPECT_TRUE(model->live()->pending);
}

TEST_F(ConversationModelDecisionsTest, DeclinedRunThatFailsWithoutAReasonOfItsOwnEndsAsDeclined)
{
    server.on("POST", "/api/v1/runs/r1/reject", ScriptedReply::json(200, "{}"));
    struct Case
    {
        const char *name;
        QByteArray done;
        velko::RunFailure::Reason reason;
    };
    const QList<Case> cases{
        {"no reason", R"({"seq":9,"status":"failed"})", velko::RunFailure::Reason::declinedByPerson},
        {"its own reason", R"({"seq":9,"status":"failed","error_code":"run_stalled"})",
         velko::RunFailure::reasonForCode(QStringLiteral("run_stalled"))},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        server.on("GET", "/api/v1/runs/r1/events", ScriptedReply::stream({}, StreamEnd::Silent));
        auto model = awaitingApproval();
        QList<QString> finishedWith;
        model->onRunFinished = [&](const QString &sessionId, const QString &runId, const RunStatusValue &status,
                                   const std::optional<QString> &reply) {
            finishedWith = {sessionId, runId, status.wireValue(), reply.value_or(QStringLiteral("(none)"))};
        };
        model->beginApprovalReview(Review::Reject{});
        model->submitApprovalReview(*model->approvalReview(), QString());
        ASSERT_TRUE(settled(model));
        ASSERT_TRUE(model->declinedRunIds().contains(QStringLiteral("r1")));

        server.on("GET", "/api/v1/runs/r1/events", ScriptedReply::stream({SseChunk::event(c.done, "done")}));
        model->reconnectLiveRun();
        ASSERT_TRUE(spin([&] { return !model->live() && !model->isFinishing(); }));
        ASSERT_TRUE(model->lastOutcome());
        const auto *failed = model->lastOutcome()->getIf<velko::RunOutcome::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->failure.reason, c.reason);
        EXPECT_EQ(model->lastOutcomeRunId(), QStringLiteral("r1"));
        EXPECT_EQ(finishedWith, (QList<QString>{"s1", "r1", "failed", "(none)"}));
    }
}

TEST_F(ConversationModelDecisionsTest, MessageOfADeclinedRunSaysSoOnceTheOutcomeBannerHasMovedOn)
{
    server.on("POST", "/api/v1/runs/r1/reject", ScriptedReply::json(200, "{}"));
    server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[]})"));
    server.on("GET", "/api/v1/missions", ScriptedReply::json(200, R"({"items":[],"total":0})"));
    // The platform lists the run as failed for a reason of its own.
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[{"run_id":"r1","tenant_id":"t1","agent_id":"a1",)"
                                       R"("status":"failed","error_code":"run_stalled",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"}],"has_more":false})"));
    server.on("GET", "/api/v1/runs/r1/events", ScriptedReply::stream({}, StreamEnd::Silent));
    auto model = awaitingApproval();
    TranscriptEntry asked;
    asked.id = QStringLiteral("local-r1");
    asked.role = TranscriptEntry::Role(velko::TranscriptRoleKind::user);
    asked.text = QStringLiteral("Clean up the disk");
    asked.runId = QStringLiteral("r1");
    asked.isLocal = true;
    model->appendLocalEntry(asked);
    EXPECT_FALSE(model->unansweredRunOutcome(asked)) << "the live run shows its own state";

    model->beginApprovalReview(Review::Reject{});
    model->submitApprovalReview(*model->approvalReview(), QString());
    ASSERT_TRUE(settled(model));
    server.on(
        "GET", "/api/v1/runs/r1/events",
        ScriptedReply::stream({SseChunk::event(R"({"seq":9,"status":"failed","error_code":"run_stalled"})", "done")}));
    model->reconnectLiveRun();
    ASSERT_TRUE(spin([&] {
        return !model->live() && !model->isFinishing() && !model->activity()->currentRuns().isEmpty()
               && model->activity()->runs().isLoaded();
    }));
    EXPECT_FALSE(model->unansweredRunOutcome(asked)) << "the outcome banner shows it";

    model->followRun(QStringLiteral("r2"));
    const auto note = model->unansweredRunOutcome(asked);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, (velko::RunEndNote{RunStatusValue(S::failed), true}))
        << "the person declined it, whatever the platform's reason";
}

TEST_F(ConversationModelDecisionsTest, FailedAnswerGoesBackToAnUntouchedComposerElseWaitsInTheTranscript)
{
    server.on("POST", "/api/v1/runs/r1/respond", ScriptedReply::json(400, R"({"detail":"refused"})").after(300ms));
    struct Case
    {
        const char *name;
        QString typedMeanwhile;
        QString draftAfter;
        bool recovered;
    };
    const QList<Case> cases{
        {"untouched composer", QString(), QStringLiteral("B"), false},
        {"person typed meanwhile", QStringLiteral("later"), QStringLiteral("later"), true},
    };
    for (const auto &c : cases) {
        endEarlierCases();
        SCOPED_TRACE(c.name);
        auto model = awaitingAnswer();
        model->setDraftText(QStringLiteral("B"));
        model->send();
        EXPECT_TRUE(model->draftText().isEmpty());
        if (!c.typedMeanwhile.isEmpty())
            model->setDraftText(c.typedMeanwhile);
        ASSERT_TRUE(spin([&] { return model->actionError().has_value(); }));
        EXPECT_EQ(model->draftText(), c.draftAfter);
        ASSERT_EQ(model->recoveredDecisionAnswers().size(), c.recovered ? 1 : 0);
        if (c.recovered) {
            EXPECT_EQ(model->recoveredDecisionAnswers()[0].text, QStringLiteral("B"));
            model->restoreRecoveredAnswer(model->recoveredDecisionAnswers()[0].id);
            EXPECT_EQ(model->draftText(), QStringLiteral("B\n\nlater"));
            EXPECT_TRUE(model->recoveredDecisionAnswers().isEmpty());
        }
    }
}

TEST_F(ConversationModelDecisionsTest, TeardownWhileADecisionIsOnItsWayTouchesNothingAfterwards)
{
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204).after(300ms));
    server.on("PATCH", "/api/v1/agents/a1/autonomy/tool-override", ScriptedReply::empty(204).after(300ms));
    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        server.clearRequests();
        auto model = awaitingApproval(std::nullopt, true);
        int decided = 0;
        model->onDecisionMade = [&decided] { ++decided; };
        if (rule) {
            model->beginApprovalReview(Review::PermanentRule{QStringLiteral("shell")});
            model->submitApprovalReview(*model->approvalReview(), QString());
            ASSERT_TRUE(spin(
                [&] { return server.requestsTo("PATCH", "/api/v1/agents/a1/autonomy/tool-override").size() == 1; }));
        } else {
            model->allowPendingApproval();
            ASSERT_TRUE(spin([&] { return posts("/api/v1/runs/r1/approve").size() == 1; }));
        }
        const auto live = model->live();
        const auto receipts = model->approvalRuleReceipts();
        model->tearDown();
        spin([] { return false; }, false, 500ms);
        EXPECT_EQ(decided, 0);
        EXPECT_EQ(model->live(), live);
        EXPECT_EQ(model->approvalRuleReceipts(), receipts);
        EXPECT_FALSE(model->actionError());
    }
}

} // namespace
