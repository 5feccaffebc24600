#include "app/agents/AgentConfigurationAuthorization.h"

#include "app/agents/AgentConfiguration.h"
#include "app/auth/Identity.h"
#include "tests/app/agents/AgentsTestSupport.h"

using velko::AgentConfiguration;
using velko::AgentConfigurationAuthorization;
using velko::AppError;
using velko::AutonomyLevel;
using velko::RecoveryCodeReport;
using velko::TwoFactorVerification;
using velko::test::ScriptedReply;
using Intent = AgentConfiguration::Intent;

namespace {

class AgentConfigurationAuthorizationTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        server.on("GET", "/api/v1/agents/a1", [this](const velko::test::RecordedRequest &) {
            return ScriptedReply::json(
                200, level == 0 ? R"({"agent_id":"a1","tenant_id":"w1","autonomy":{"level":"manual"}})"
                                : R"({"agent_id":"a1","tenant_id":"w1","autonomy":{"level":"approve_risky"}})");
        });
        server.on("GET", "/api/v1/agents/a1/spec-catalog", ScriptedReply::json(200, R"({"specs":[]})"));
        // Refused for a second factor until a code was accepted.
        server.on("PATCH", "/api/v1/agents/a1", [this](const velko::test::RecordedRequest &) {
            if (!confirmed)
                return ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\"");
            level = 1;
            return ScriptedReply::json(200, "{}");
        });
        server.on("POST", "/api/v1/auth/mfa/verify", [this](const velko::test::RecordedRequest &) {
            confirmed = true;
            return ScriptedReply::json(200, R"({"verified":true})");
        });
        velko::Identity identity;
        identity.workspace.id = "w1";
        identity.role = velko::WorkspaceRole::owner();
        identity.scopes = {"*"};
        config = velko::makeModel<AgentConfiguration>(signedInClient, identity, "a1", [] { return true; });
        signIn.currentClient = [this]() -> std::optional<vrax::VRAXClient> {
            return signedIn ? std::optional(signedInClient) : std::nullopt;
        };
        signIn.reportRecoveryCode = [this](RecoveryCodeReport report) { reports.append(report.remaining); };
    }
    void onTearDown() override { config->close(); }

    // A write refused for a second factor.
    QUuid refusedWrite()
    {
        config->perform(Intent::autonomy(AutonomyLevel::approveRisky));
        EXPECT_TRUE(spin([&] { return config->busyIDs().isEmpty(); }));
        EXPECT_TRUE(config->actionError());
        return config->actionError() ? config->actionError()->id : QUuid();
    }
    void enterCode(const std::shared_ptr<TwoFactorVerification> &entry)
    {
        entry->setCode("123456");
        entry->submit();
        spin([&] { return entry->step().kind != TwoFactorVerification::Step::Kind::verifying; });
    }

    vrax::VRAXClient signedInClient = makeClient();
    std::shared_ptr<AgentConfiguration> config;
    AgentConfigurationAuthorization::SignIn signIn;
    bool signedIn = true;
    std::atomic<bool> confirmed{false};
    std::atomic<int> level{0};
    QList<int> reports;
};

TEST_F(AgentConfigurationAuthorizationTest, AConfirmedCodeRunsTheRefusedWriteAgain)
{
    const QUuid errorID = refusedWrite();
    ASSERT_EQ(config->actionError()->kind, AppError::Kind::mfaRequired);
    EXPECT_FALSE(config->failedRequest()); // rebuilt under a new key after the step-up

    const auto stepUp = AgentConfigurationAuthorization::start(config, signIn, errorID);
    ASSERT_TRUE(stepUp);
    enterCode(stepUp->verification());
    ASSERT_TRUE(spin([&] { return config->busyIDs().isEmpty() && !config->actionError(); }));
    const auto patches = server.requestsTo("PATCH", "/api/v1/agents/a1");
    ASSERT_EQ(patches.size(), 2);
    EXPECT_NE(patches[0].header("idempotency-key"), patches[1].header("idempotency-key"));
    EXPECT_EQ(config->configuration().loadedValue()->autonomy(), AutonomyLevel::approveRisky);
}

TEST_F(AgentConfigurationAuthorizationTest, NoStepUpWhereItCannotHelp)
{
    // Another sign-in's client, no sign-in, an error that is not shown.
    const QUuid errorID = refusedWrite();
    auto other = signIn;
    other.currentClient = [this]() -> std::optional<vrax::VRAXClient> { return makeClient(); };
    EXPECT_FALSE(AgentConfigurationAuthorization::start(config, other, errorID));
    signedIn = false;
    EXPECT_FALSE(AgentConfigurationAuthorization::start(config, signIn, errorID));
    signedIn = true;
    EXPECT_FALSE(AgentConfigurationAuthorization::start(config, signIn, QUuid::createUuid()));
}

TEST_F(AgentConfigurationAuthorizationTest, SigningOutBeforeTheCodeRunsNothing)
{
    const QUuid errorID = refusedWrite();
    const auto stepUp = AgentConfigurationAuthorization::start(config, signIn, errorID);
    ASSERT_TRUE(stepUp);
    signedIn = false;
    enterCode(stepUp->verification());
    settle();
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/agents/a1").size(), 1);
    EXPECT_EQ(config->actionError()->id, errorID);
}

TEST_F(AgentConfigurationAuthorizationTest, ANewerStepUpReplacesTheFirst)
{
    const QUuid errorID = refusedWrite();
    const auto first = AgentConfigurationAuthorization::start(config, signIn, errorID);
    const auto second = AgentConfigurationAuthorization::start(config, signIn, errorID, {}, {}, first);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->verification()->isClosed());
    enterCode(second->verification());
    ASSERT_TRUE(spin([&] { return config->busyIDs().isEmpty() && !config->actionError(); }));
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/agents/a1").size(), 2);
}

} // namespace
