#include "app/company/CompanyProposals.h"

#include "tests/app/agents/AgentsTestSupport.h"
#include "tests/app/company/ProposalSamples.h"

using velko::AppError;
using velko::CompanyProposal;
using velko::CompanyProposals;
using velko::ErrorRecovery;
using velko::makeModel;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;

using namespace std::chrono_literals;

namespace {

using velkotest::pendingProposalsPath;
using velkotest::proposalJSON;

const QByteArray applyPath = "/api/v1/tenants/me/proposals/p1/apply";
const QByteArray rejectPath = "/api/v1/tenants/me/proposals/p1/reject";

CompanyProposal proposalValue(const QByteArray &json)
{
    return *CompanyProposal::fromJSON(vrax::parseJSON(json).asObject());
}

QStringList idsOf(const std::optional<QList<CompanyProposal>> &list)
{
    QStringList ids;
    for (const auto &p : list.value_or(QList<CompanyProposal>()))
        ids << p.id;
    return ids;
}

class CompanyProposalsTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        proposals = makeModel<CompanyProposals>(makeClient());
        proposals->setOnApplied([this] { ++applied; });
        proposals->setOnSessionEnded([this] { ++sessionEnded; });
    }
    void onTearDown() override { proposals.reset(); }

    void seedPending(const QByteArray &items)
    {
        server.on("GET", pendingProposalsPath, ScriptedReply::json(200, R"({"items":[)" + items + "]}"));
        ASSERT_TRUE(complete(proposals->refresh()));
        server.clearRequests();
    }
    std::optional<AppError> failureOf(const QString &id) const
    {
        const auto it = proposals->failures().constFind(id);
        return it == proposals->failures().constEnd() ? std::nullopt : std::optional<AppError>(it.value());
    }
    QByteArray keyOf(const RecordedRequest &request) const { return request.header("idempotency-key").value_or(""); }

    std::shared_ptr<CompanyProposals> proposals;
    int applied = 0;
    int sessionEnded = 0;
};

TEST_F(CompanyProposalsTest, RefreshKeepsOnlyWhatStillWaits)
{
    server.on("GET", pendingProposalsPath,
              ScriptedReply::json(200, R"({"items":[)" + proposalJSON("p1") + "," + proposalJSON("p2", "applied")
                                           + R"(,{"summary":"no id"},)" + proposalJSON("p3") + "]}"));
    ASSERT_TRUE(complete(proposals->refresh()));
    EXPECT_EQ(idsOf(proposals->pending().carriedValue()), QStringList({"p1", "p3"}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].queryItem("status"), "pending");

    // A malformed reply fails and keeps the last list; an empty one loads empty.
    server.on("GET", pendingProposalsPath, ScriptedReply::json(200, "{}"));
    ASSERT_TRUE(complete(proposals->refresh()));
    ASSERT_TRUE(proposals->pending().error());
    EXPECT_EQ(proposals->pending().error()->kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(idsOf(proposals->pending().carriedValue()), QStringList({"p1", "p3"}));
    server.on("GET", pendingProposalsPath, ScriptedReply::json(200, R"({"items":[]})"));
    ASSERT_TRUE(complete(proposals->refresh()));
    ASSERT_TRUE(proposals->pending().loadedValue());
    EXPECT_TRUE(proposals->pending().loadedValue()->isEmpty());
}

TEST_F(CompanyProposalsTest, OnlyTheLastRefreshLands)
{
    server.on("GET", pendingProposalsPath,
              {ScriptedReply::json(401, R"({"code":"UNAUTHENTICATED"})").after(300ms),
               ScriptedReply::json(200, R"({"items":[)" + proposalJSON("p2") + "]}")});
    auto first = vrax::spawn(proposals->refresh());
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(complete(proposals->refresh()));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(idsOf(proposals->pending().carriedValue()), QStringList({"p2"}));
    EXPECT_TRUE(proposals->pending().isLoaded());
    EXPECT_EQ(sessionEnded, 0);
}

TEST_F(CompanyProposalsTest, ApplyingSettlesTheProposal)
{
    seedPending(proposalJSON("p1") + "," + proposalJSON("p2"));
    server.on("POST", applyPath, ScriptedReply::json(200, proposalJSON("p1", "applied")));
    ASSERT_TRUE(complete(proposals->apply(proposalValue(proposalJSON("p1")))));
    EXPECT_EQ(idsOf(proposals->pending().carriedValue()), QStringList({"p2"}));
    EXPECT_TRUE(proposals->decided().contains("p1"));
    EXPECT_TRUE(proposals->failures().isEmpty());
    EXPECT_TRUE(proposals->busyIds().isEmpty());
    EXPECT_TRUE(proposals->writeAttempts().keys().isEmpty());
    EXPECT_EQ(applied, 1);
    const auto sent = server.requestsTo("POST", applyPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(keyOf(sent[0]).size(), 36);

    // A later refresh that still lists it does not bring it back.
    server.on("GET", pendingProposalsPath, ScriptedReply::json(200, R"({"items":[)" + proposalJSON("p1") + "]}"));
    ASSERT_TRUE(complete(proposals->refresh()));
    EXPECT_TRUE(idsOf(proposals->pending().carriedValue()).isEmpty());
}

TEST_F(CompanyProposalsTest, DecisionRepliesAndWhatTheyDoWithTheKey)
{
    struct Case
    {
        const char *name;
        ScriptedReply reply;
        bool decided;
        std::optional<AppError::Kind> failure;
        std::optional<QString> detail;
        bool sameKeyNextTime;
        int applied;
    };
    const Case cases[] = {
        {"422 with the failed proposal",
         ScriptedReply::json(422, proposalJSON("p1", "failed", R"(,"failure":{"code":"CONFLICT"})")), true,
         std::nullopt, std::nullopt, false, 0},
        {"200 with a failed proposal", ScriptedReply::json(200, proposalJSON("p1", "failed")), true, std::nullopt,
         std::nullopt, false, 1},
        {"422 with a problem", ScriptedReply::json(422, R"({"code":"VALIDATION_ERROR","detail":"Bad diff"})"), false,
         AppError::Kind::invalidInput, "Bad diff", false, 0},
        // The platform answered under the key: a resend would only replay
        // that answer, so the next attempt is a new write.
        {"200 still pending", ScriptedReply::json(200, proposalJSON("p1")), false, AppError::Kind::unexpectedResponse,
         "Proposal decision reply is incomplete", false, 0},
        {"200 of another proposal", ScriptedReply::json(200, proposalJSON("p9", "applied")), false,
         AppError::Kind::unexpectedResponse, "Proposal decision reply is incomplete", false, 0},
        {"503", ScriptedReply::json(503, "{}"), false, AppError::Kind::serverUnavailable, std::nullopt, true, 0},
        {"dropped connection", ScriptedReply::json(200, proposalJSON("p1", "applied")).dropAfter(3), false,
         AppError::Kind::offline, std::nullopt, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        proposals = makeModel<CompanyProposals>(makeClient());
        applied = 0;
        proposals->setOnApplied([this] { ++applied; });
        seedPending(proposalJSON("p1"));
        server.on("POST", applyPath, c.reply);
        ASSERT_TRUE(complete(proposals->apply(proposalValue(proposalJSON("p1")))));
        EXPECT_EQ(proposals->decided().contains("p1"), c.decided);
        EXPECT_EQ(idsOf(proposals->pending().carriedValue()).contains("p1"), !c.decided);
        const std::optional<AppError> failure = failureOf("p1");
        ASSERT_EQ(bool(failure), bool(c.failure));
        if (failure) {
            EXPECT_EQ(AppError::kindName(failure->kind), AppError::kindName(*c.failure));
            if (c.detail) {
                EXPECT_EQ(failure->detail, c.detail);
            }
        }
        EXPECT_EQ(applied, c.applied);
        EXPECT_TRUE(proposals->busyIds().isEmpty());

        if (!c.decided) {
            server.on("POST", applyPath, ScriptedReply::json(200, proposalJSON("p1", "applied")));
            ASSERT_TRUE(complete(proposals->apply(proposalValue(proposalJSON("p1")))));
            const auto sent = server.requestsTo("POST", applyPath);
            ASSERT_GE(sent.size(), 2);
            EXPECT_EQ(keyOf(sent.first()) == keyOf(sent.last()), c.sameKeyNextTime);
            EXPECT_FALSE(proposals->failures().contains("p1"));
        }
        server.clearRequests();
    }
}

TEST_F(CompanyProposalsTest, IncompleteAndBusyProposalsSendNothing)
{
    seedPending(proposalJSON("p1"));
    const CompanyProposal incomplete = proposalValue(
        R"({"proposal_id":"p1","base_version":3,"required_role":"admin","diff":[{"op":"add_agent"},{"x":1}]})");
    ASSERT_TRUE(complete(proposals->apply(incomplete)));
    EXPECT_EQ(failureOf("p1")->detail, "The complete proposal must be read before applying it");
    EXPECT_TRUE(proposals->busyIds().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    server.on("POST", applyPath, ScriptedReply::json(200, proposalJSON("p1", "applied")).after(200ms));
    auto first = vrax::spawn(proposals->apply(proposalValue(proposalJSON("p1"))));
    ASSERT_TRUE(spin([&] { return proposals->busyIds().contains("p1"); }));
    ASSERT_TRUE(complete(proposals->apply(proposalValue(proposalJSON("p1")))));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestsTo("POST", applyPath).size(), 1);
    EXPECT_TRUE(proposals->decided().contains("p1"));
}

TEST_F(CompanyProposalsTest, RejectSendsTheTrimmedReason)
{
    seedPending(proposalJSON("p1"));
    server.on("POST", rejectPath, ScriptedReply::json(503, "{}"));
    ASSERT_TRUE(complete(proposals->reject(proposalValue(proposalJSON("p1")), QStringLiteral(" \n\t "))));
    ASSERT_TRUE(complete(proposals->reject(proposalValue(proposalJSON("p1")), QStringLiteral("  Too costly\n"))));
    const auto sent = server.requestsTo("POST", rejectPath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[1].body, R"({"reason":"Too costly"})");
    EXPECT_NE(keyOf(sent[0]), keyOf(sent[1]));
    EXPECT_TRUE(proposals->writeAttempts().storedKey("p1|reject|"));
    EXPECT_EQ(proposals->writeAttempts().storedKey("p1|reject|Too costly"), QString::fromUtf8(keyOf(sent[1])));

    server.on("POST", rejectPath, ScriptedReply::json(401, "{}"));
    ASSERT_TRUE(complete(proposals->reject(proposalValue(proposalJSON("p1")))));
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_EQ(failureOf("p1")->kind, AppError::Kind::sessionEnded);
}

TEST_F(CompanyProposalsTest, DetailsAreReadOnceAtATimeAndMustBeComplete)
{
    const QByteArray path = "/api/v1/tenants/me/proposals/p%2F1";
    server.on(
        "GET", path,
        {ScriptedReply::json(200, proposalJSON("p/1")).after(150ms), ScriptedReply::json(200, proposalJSON("p9"))});
    auto first = vrax::spawn(proposals->loadDetail("p/1"));
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(complete(proposals->loadDetail("p/1")));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestsTo("GET", path).size(), 1);
    ASSERT_TRUE(proposals->details().constFind("p/1").value().loadedValue());

    ASSERT_TRUE(complete(proposals->loadDetail("p/1")));
    const auto &state = proposals->details().constFind("p/1").value();
    ASSERT_TRUE(state.error());
    EXPECT_EQ(state.error()->detail, "Incomplete proposal detail");
    EXPECT_TRUE(state.carriedValue());
}

TEST_F(CompanyProposalsTest, InsertingAProposalAWriteBuilt)
{
    proposals->insertPending(proposalValue(proposalJSON("p1")));
    EXPECT_EQ(
        idsOf(proposals->pending().loadedValue() ? std::optional(*proposals->pending().loadedValue()) : std::nullopt),
        QStringList({"p1"}));
    proposals->insertPending(proposalValue(proposalJSON("p1")));
    proposals->insertPending(proposalValue(proposalJSON("p2", "applied")));
    EXPECT_EQ(idsOf(proposals->pending().carriedValue()), QStringList({"p1"}));

    server.on("GET", pendingProposalsPath, ScriptedReply::json(200, R"({"items":[]})").after(150ms));
    auto refreshing = vrax::spawn(proposals->refresh());
    ASSERT_TRUE(proposals->pending().isLoading());
    proposals->insertPending(proposalValue(proposalJSON("p3")));
    EXPECT_TRUE(proposals->pending().isLoading());
    EXPECT_EQ(idsOf(proposals->pending().carriedValue()), QStringList({"p3", "p1"}));
    ASSERT_TRUE(spin([&] { return refreshing.isDone(); }));
}

} // namespace
