#include "app/agents/MCPServiceConnector.h"

#include "app/auth/BrowserWebSignIn.h"
#include "app/platform/CallbackRouter.h"
#include "app/platform/linux/InstanceChannel.h"

#include "sdk/core/JSONReader.h"

#include "tests/app/agents/AgentsTestSupport.h"

#include <QtCore/QTemporaryDir>

#include <future>

using velko::AppError;
using velko::MCPServiceConnector;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using Target = MCPServiceConnector::Target;
using StateKind = MCPServiceConnector::State::Kind;
using namespace std::chrono_literals;

namespace {

// The person's side of the web sign-in: what it was asked to open, and the
// address it comes back on (none: closed by the person). Stray returns come
// first and are offered to the attempt's check, as the callback router does:
// the refused ones are dropped and the sign-in keeps waiting.
struct SignInScript
{
    QList<QUrl> opened;
    QStringList strays;
    QStringList dropped;
    std::function<std::optional<QString>(const QUrl &)> answer;
};

vrax::Task<std::optional<QString>> scriptedSignIn(std::shared_ptr<SignInScript> script, QUrl address,
                                                  MCPServiceConnector::ReturnCheck belongs)
{
    script->opened.append(address);
    for (const QString &stray : std::as_const(script->strays)) {
        if (belongs(stray))
            co_return stray;
        script->dropped.append(stray);
    }
    co_return script->answer(address);
}

QString returnWith(const QString &query)
{
    return QStringLiteral("velko://mcp/oauth/callback?") + query;
}

const QByteArray signInReply =
    R"({"status":"authorization_required","authorize_url":"https://login.stripe.example/authorize?x=1","state":"S1"})";
const QByteArray connectedReply = R"({"status":"connected","tools":["charge","refund"],"already_connected":false})";

class MCPServiceConnectorTest : public velko::test::AgentsTest
{
protected:
    void onTearDown() override { connector->close(); }

    std::shared_ptr<MCPServiceConnector> makeConnector()
    {
        MCPServiceConnector::Setup setup(makeClient());
        setup.agentID = QStringLiteral("agent-1");
        setup.canBrowse = true;
        setup.canConnect = true;
        setup.contextIsCurrent = [this] { return contextHolds; };
        setup.onConnected = [this] { ++connectedCalls; };
        setup.onSessionEnded = [this] { ++sessionEnds; };
        return velko::makeModel<MCPServiceConnector>(setup);
    }

    MCPServiceConnector::SignIn signIn()
    {
        auto kept = script;
        return [kept](QUrl address, MCPServiceConnector::ReturnCheck belongs) {
            return scriptedSignIn(kept, address, std::move(belongs));
        };
    }

    bool settled()
    {
        return spin([this] { return connector->attempt() && !connector->attempt()->state.isInProgress(); });
    }

    bool contextHolds = true;
    int connectedCalls = 0;
    int sessionEnds = 0;
    std::shared_ptr<SignInScript> script = std::make_shared<SignInScript>();
    std::shared_ptr<MCPServiceConnector> connector = makeConnector();
    const Target stripe = Target::catalog(QStringLiteral("stripe"), QStringLiteral("Stripe"));
};

TEST_F(MCPServiceConnectorTest, ConnectSignInCompleteAndTheToolsAreCounted)
{
    script->answer = [](const QUrl &) { return returnWith(QStringLiteral("state=S1&code=C%2B1")); };
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    server.on("POST", "/api/v1/mcp/oauth/complete", ScriptedReply::json(200, connectedReply));

    connector->start(Target::catalog(QStringLiteral("stripe"), QStringLiteral("Stripe"), true), signIn());
    ASSERT_TRUE(settled());

    const auto &attempt = *connector->attempt();
    ASSERT_EQ(attempt.state.kind, StateKind::connected);
    EXPECT_EQ(attempt.state.outcome->toolCount, 2);
    EXPECT_EQ(connectedCalls, 1);
    ASSERT_EQ(script->opened.size(), 1);
    EXPECT_EQ(script->opened.first().host(), QStringLiteral("login.stripe.example"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(vrax::parseJSON(requests[0].body),
              vrax::parseJSON(R"({"catalog_id":"stripe","agent_ids":["agent-1"],)"
                              R"("return_to":"velko://mcp/oauth/callback","read_only":true})"));
    EXPECT_EQ(vrax::parseJSON(requests[1].body), vrax::parseJSON(R"({"state":"S1","code":"C+1"})"));
    EXPECT_NE(requests[0].header("idempotency-key"), requests[1].header("idempotency-key"));
}

TEST_F(MCPServiceConnectorTest, AReturnOfAnotherConnectionOrARefusalFailsWithItsExplanation)
{
    const struct
    {
        QString callback;
        const char *explanation;
        const char *code;
    } cases[] = {
        {returnWith(QStringLiteral("state=S1&error=access_denied")), "Access wasn't allowed on Stripe's sign-in page.",
         "access_denied"},
        {QStringLiteral("velko://auth/callback?state=S1&code=C1"),
         "The sign-in reply didn't belong to this connection, so it was ignored.", "mcp_oauth_state_mismatch"},
    };
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    for (const auto &c : cases) {
        const QString callback = c.callback;
        script->answer = [callback](const QUrl &) { return callback; };
        connector->start(stripe, signIn());
        ASSERT_TRUE(settled()) << c.code;
        const auto &attempt = *connector->attempt();
        ASSERT_EQ(attempt.state.kind, StateKind::failed) << c.code;
        EXPECT_EQ(attempt.state.error->code, QString::fromLatin1(c.code));
        EXPECT_EQ(attempt.explanation, QString::fromUtf8(c.explanation));
        EXPECT_FALSE(connector->heldCompletion());
    }
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/mcp/oauth/complete").isEmpty()) << "no code was handed on";
}

TEST_F(MCPServiceConnectorTest, AReturnCarryingAnotherStateIsDroppedAndTheAttemptWaitsForItsOwn)
{
    script->strays = {returnWith(QStringLiteral("state=OTHER&code=EVIL")), returnWith(QStringLiteral("code=EVIL"))};
    script->answer = [](const QUrl &) { return returnWith(QStringLiteral("state=S1&code=C1")); };
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    server.on("POST", "/api/v1/mcp/oauth/complete", ScriptedReply::json(200, connectedReply));

    connector->start(stripe, signIn());
    ASSERT_TRUE(settled());
    EXPECT_EQ(connector->attempt()->state.kind, StateKind::connected);
    EXPECT_EQ(script->dropped, script->strays);
    const auto completions = server.requestsTo("POST", "/api/v1/mcp/oauth/complete");
    ASSERT_FALSE(completions.isEmpty());
    EXPECT_EQ(vrax::parseJSON(completions.last().body), vrax::parseJSON(R"({"state":"S1","code":"C1"})"));
}

TEST_F(MCPServiceConnectorTest, ADroppedCompletionIsSentAgainWithItsKeyAndNoSecondSignIn)
{
    script->answer = [](const QUrl &) { return returnWith(QStringLiteral("state=S1&code=C1")); };
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    ScriptedReply cut = ScriptedReply::json(200, connectedReply);
    cut.dropAfterBytes = 3; // the connection breaks before the reply is whole
    server.on("POST", "/api/v1/mcp/oauth/complete", {cut, ScriptedReply::json(200, connectedReply)});

    connector->start(stripe, signIn());
    ASSERT_TRUE(settled());
    const auto failed = *connector->attempt();
    ASSERT_EQ(failed.state.kind, StateKind::failed);
    ASSERT_TRUE(connector->heldCompletion()) << "no reply came: the platform may have completed it";

    auto retry = connector->retryAction(failed.state.error->id);
    ASSERT_TRUE(retry);
    retry();
    ASSERT_TRUE(spin([&] { return connector->attempt()->state.kind == StateKind::connected; }));
    EXPECT_EQ(connector->attempt()->id, failed.id) << "the same attempt completes";
    EXPECT_EQ(script->opened.size(), 1) << "no second browser";

    const auto completions = server.requestsTo("POST", "/api/v1/mcp/oauth/complete");
    ASSERT_GE(completions.size(), 2);
    EXPECT_EQ(completions.first().body, completions.last().body);
    EXPECT_EQ(completions.first().header("idempotency-key"), completions.last().header("idempotency-key"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/mcp/connect").size(), 1);
}

TEST_F(MCPServiceConnectorTest, ACompletionThePlatformAnsweredOtherwiseIsNotReplayedButSignedInAgain)
{
    script->answer = [](const QUrl &) { return returnWith(QStringLiteral("state=S1&code=C1")); };
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    server.on("POST", "/api/v1/mcp/oauth/complete",
              {ScriptedReply::json(200, R"({"status":"authorization_required"})"),
               ScriptedReply::json(502, R"({"error":"bad_gateway"})"), ScriptedReply::json(200, connectedReply)});

    const struct
    {
        const char *explanation; // empty: none
    } rounds[] = {{""}, {"Stripe didn't accept the sign-in. Try again to start a new one."}};
    connector->start(stripe, signIn());
    for (const auto &round : rounds) {
        ASSERT_TRUE(settled());
        const auto failed = *connector->attempt();
        ASSERT_EQ(failed.state.kind, StateKind::failed);
        EXPECT_FALSE(connector->heldCompletion());
        EXPECT_EQ(failed.explanation.value_or(QString()), QString::fromUtf8(round.explanation));
        auto retry = connector->retryAction(failed.state.error->id);
        ASSERT_TRUE(retry);
        retry();
        EXPECT_NE(connector->attempt()->id, failed.id) << "a new attempt from the connect request on";
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(connector->attempt()->state.kind, StateKind::connected);
    EXPECT_EQ(script->opened.size(), 3);
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/mcp/connect").size(), 3);
}

TEST_F(MCPServiceConnectorTest, ClosingTheSignInOrTheConnectorLeavesNoAttempt)
{
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    script->answer = [](const QUrl &) { return std::optional<QString>(); };
    connector->start(stripe, signIn());
    ASSERT_TRUE(spin([&] { return !connector->attempt(); }));
    EXPECT_EQ(script->opened.size(), 1);

    // A reconnect that no longer needs a sign-in cannot be retried.
    server.on("POST", "/api/v1/mcp/servers/srv%201/reconnect", ScriptedReply::json(409, R"({"error":"conflict"})"));
    connector->start(Target::reconnect(QStringLiteral("srv 1"), QStringLiteral("Stripe")), signIn());
    ASSERT_TRUE(settled());
    const auto failed = *connector->attempt();
    EXPECT_EQ(failed.explanation,
              QStringLiteral("This connection no longer needs a new sign-in. Refresh to see its current state."));
    EXPECT_FALSE(connector->retryAction(failed.state.error->id));
    EXPECT_EQ(vrax::parseJSON(server.requestsTo("POST", "/api/v1/mcp/servers/srv%201/reconnect").first().body),
              vrax::parseJSON(R"({"return_to":"velko://mcp/oauth/callback"})"));

    connector->close();
    EXPECT_FALSE(connector->attempt());
    connector->start(stripe, signIn());
    connector->loadCatalog();
    EXPECT_FALSE(connector->attempt());
    EXPECT_TRUE(connector->catalog().isIdle());
}

TEST_F(MCPServiceConnectorTest, TheServicesSignInReturnsThroughTheRunningInstancesSocket)
{
    QTemporaryDir runtime;
    const QString path = velko::InstanceChannel::defaultSocketPath(runtime.path());
    velko::InstanceChannel channel(path);
    ASSERT_TRUE(channel.listen());
    velko::CallbackRouter router;
    QObject::connect(&channel, &velko::InstanceChannel::addressReceived, &router, &velko::CallbackRouter::deliver);
    QList<QUrl> browser;
    auto web = std::make_shared<velko::BrowserWebSignIn>(&router, velko::CallbackRouter::serviceSignInRoute(),
                                                         [&browser](const QUrl &address) {
                                                             browser.append(address);
                                                             return true;
                                                         });
    server.on("POST", "/api/v1/mcp/connect", ScriptedReply::json(200, signInReply));
    server.on("POST", "/api/v1/mcp/oauth/complete", ScriptedReply::json(200, connectedReply));

    connector->start(stripe, [web](QUrl address, MCPServiceConnector::ReturnCheck belongs) {
        return web->signIn(address, std::move(belongs));
    });
    ASSERT_TRUE(spin([&] { return router.isWaiting(velko::CallbackRouter::serviceSignInRoute()); }));
    ASSERT_EQ(browser.size(), 1);

    // A return that carries another connection's state is dropped; the attempt goes on waiting.
    int droppedReturns = 0;
    QObject::connect(&router, &velko::CallbackRouter::dropped, [&droppedReturns] { ++droppedReturns; });
    const QString stray = returnWith(QStringLiteral("state=OTHER&code=EVIL"));
    auto strayForwarded =
        std::async(std::launch::async, [stray, path] { return velko::InstanceChannel::forward(stray, path); });
    ASSERT_TRUE(spin([&] { return strayForwarded.wait_for(0ms) == std::future_status::ready; }));
    strayForwarded.get();
    ASSERT_TRUE(spin([&] { return droppedReturns == 1; }));
    EXPECT_TRUE(router.isWaiting(velko::CallbackRouter::serviceSignInRoute()));
    EXPECT_TRUE(connector->attempt()->state.isInProgress());

    // The desktop starts a second launch with the address; it hands it over.
    const QString callback = returnWith(QStringLiteral("state=S1&code=C1"));
    auto forwarded =
        std::async(std::launch::async, [callback, path] { return velko::InstanceChannel::forward(callback, path); });
    ASSERT_TRUE(spin([&] { return forwarded.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_TRUE(forwarded.get());
    ASSERT_TRUE(settled());
    EXPECT_EQ(connector->attempt()->state.kind, StateKind::connected);
    EXPECT_EQ(vrax::parseJSON(server.requestsTo("POST", "/api/v1/mcp/oauth/complete").first().body),
              vrax::parseJSON(R"({"state":"S1","code":"C1"})"));
}

TEST_F(MCPServiceConnectorTest, TheCatalogIsSearchedByNameDescriptionAndCategoryTitle)
{
    server.on(
        "GET", "/api/v1/mcp/catalog",
        {ScriptedReply::json(
             200,
             R"({"items":[{"id":"zd","name":"Zendesk","category":"support","description":"Tickets","auth":"oauth",)"
             R"("access":"read","risks":[]},{"id":"st","name":"Stripe","category":"finance",)"
             R"("description":"Payments and refunds","auth":"oauth","access":"write","risks":["money"]}]})"),
         ScriptedReply::json(500, R"({"error":"x"})")});
    connector->loadCatalog();
    ASSERT_TRUE(spin([&] { return connector->catalog().isLoaded(); }));
    const QStringList en{QStringLiteral("en")};
    EXPECT_EQ(connector->sections(QStringLiteral("   "), en).size(), 2);
    ASSERT_EQ(connector->sections(QStringLiteral("customer"), en).size(), 1);
    EXPECT_EQ(connector->sections(QStringLiteral("customer"), en).first().id, QStringLiteral("support"));
    EXPECT_EQ(connector->sections(QStringLiteral("RÉFUNDS"), en).first().id, QStringLiteral("finance"));

    connector->loadCatalog();
    ASSERT_TRUE(spin([&] { return connector->catalog().isFailed(); }));
    EXPECT_EQ(connector->sections(QString(), en).size(), 2) << "the earlier entries stay under the error";
}

TEST(MCPFailureWordingTest, PlatformCodesAndStatusesAreToldInThePersonsTerms)
{
    using Step = MCPServiceConnector::State::Kind;
    const Target catalog = Target::catalog(QStringLiteral("s"), QStringLiteral("Stripe"));
    const Target reconnect = Target::reconnect(QStringLiteral("s"), QStringLiteral("Stripe"));
    const auto failure = [](std::optional<qint64> status, std::optional<QString> code) {
        return AppError(AppError::Kind::unknown, velko::ErrorRecovery::none(), std::nullopt, std::nullopt, status,
                        code);
    };
    const struct
    {
        AppError error;
        Step step;
        Target target;
        const char *explanation; // empty: none
        velko::ErrorRecovery::Kind recovery;
    } cases[] = {
        {failure(502, QStringLiteral("VERIFICATION_FAILED")), Step::completing, catalog,
         "The sign-in expired or was already used. Try again to start a new one.", velko::ErrorRecovery::Kind::retry},
        {failure(403, QStringLiteral("STARTED_BY_ANOTHER_USER")), Step::completing, catalog,
         "This sign-in was started by someone else. Try again to start your own.", velko::ErrorRecovery::Kind::retry},
        {failure(409, std::nullopt), Step::connecting, reconnect,
         "This connection no longer needs a new sign-in. Refresh to see its current state.",
         velko::ErrorRecovery::Kind::none},
        {failure(422, std::nullopt), Step::connecting, catalog, "Stripe can't be connected automatically right now.",
         velko::ErrorRecovery::Kind::none},
        {failure(502, std::nullopt), Step::completing, catalog,
         "Stripe didn't accept the sign-in. Try again to start a new one.", velko::ErrorRecovery::Kind::retry},
        {failure(502, std::nullopt), Step::connecting, catalog,
         "Stripe or its sign-in server couldn't be reached. Try again shortly.", velko::ErrorRecovery::Kind::none},
        {failure(409, QStringLiteral("mcp_oauth_state_mismatch")), Step::connecting, catalog,
         "The sign-in reply didn't belong to this connection, so it was ignored.", velko::ErrorRecovery::Kind::none},
        {failure(422, std::nullopt), Step::completing, catalog, "", velko::ErrorRecovery::Kind::none},
    };
    for (const auto &c : cases) {
        const auto wording = velko::mcpFailureWording(c.error, c.step, c.target);
        EXPECT_EQ(wording.explanation.value_or(QString()), QString::fromUtf8(c.explanation)) << c.explanation;
        EXPECT_EQ(wording.error.recovery.kind(), c.recovery) << c.explanation;
        EXPECT_EQ(wording.error.status, c.error.status);
    }
}

} // namespace
