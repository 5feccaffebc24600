#include "app/company/CompanyCheckout.h"

#include "tests/app/agents/AgentsTestSupport.h"

using velko::AppError;
using velko::CallbackRouter;
using velko::CheckoutWatch;
using velko::CompanyCheckout;
using velko::CompanyModel;
using velko::Identity;
using velko::makeModel;
using velko::WorkspaceRole;
using velko::test::ScriptedReply;

namespace {

const QByteArray checkoutSessionPath = "/api/v1/billing/checkout-session";
const QByteArray checkoutFitPath = "/api/v1/tenants/me/fit";
const QString checkoutPage = QStringLiteral("https://pay.example.com/c/1");
const QString checkoutPaid = QStringLiteral("velko://billing/checkout?result=success");
const QString checkoutCancelled = QStringLiteral("velko://billing/checkout?result=cancelled");

class CompanyCheckoutTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        Identity owner;
        owner.role = WorkspaceRole::owner();
        owner.scopes = {QStringLiteral("*")};
        company = makeModel<CompanyModel>(owner, makeClient());
        server.on("GET", "/api/v1/health", ScriptedReply::json(200, R"({"capabilities":["company_fit"]})"));
        ASSERT_TRUE(complete(company->refresh()));
        server.on("POST", checkoutSessionPath, ScriptedReply::json(200, R"({"url":"https://pay.example.com/c/1"})"));
        server.on("GET", checkoutFitPath, ScriptedReply::json(200, R"({"plan":"starter"})"));
        checkout = makeModel<CompanyCheckout>(company, &router, [this](const QUrl &page) {
            opened.append(page);
            return browserOpens;
        });
        server.clearRequests();
    }
    void onTearDown() override
    {
        checkout.reset();
        company.reset();
    }

    // Pays for "pro"; `atReturn` runs once the browser was sent to the page.
    velko::test::Outcome<CheckoutWatch::Return, AppError> payFor(const std::function<void()> &atReturn)
    {
        bool returned = false;
        return drive<AppError>(checkout->pay(QStringLiteral("pro")), [&](vrax::TaskHandle<CheckoutWatch::Return> &) {
            if (!returned && !opened.isEmpty() && router.isWaiting(CallbackRouter::checkoutRoute())) {
                returned = true;
                atReturn();
            }
        });
    }

    CallbackRouter router;
    std::shared_ptr<CompanyModel> company;
    std::shared_ptr<CompanyCheckout> checkout;
    QList<QUrl> opened;
    bool browserOpens = true;
};

TEST_F(CompanyCheckoutTest, ClaimsPaymentOnlyOnceThePlatformShowsThePlanPaidFor)
{
    EXPECT_FALSE(router.deliver(checkoutPaid)) << "a return while no checkout waits reaches nothing";

    const auto paid = payFor([this] { EXPECT_TRUE(router.deliver(checkoutPaid)); });
    ASSERT_EQ(paid.value, CheckoutWatch::Return::succeeded);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(checkoutPage)});
    EXPECT_EQ(server.requestsTo("GET", checkoutFitPath).size(), 1) << "the fit is read again after the return";
    EXPECT_FALSE(checkout->isPending());
    EXPECT_FALSE(router.deliver(checkoutPaid)) << "one return per checkout";

    // The platform still reports the old plan: nothing is claimed yet.
    EXPECT_EQ(checkout->paymentText(), std::nullopt);
    EXPECT_EQ(checkout->awaitedPlan(), "pro");

    server.on("GET", checkoutFitPath, ScriptedReply::json(200, R"({"plan":"pro"})"));
    ASSERT_TRUE(complete(company->loadFit()));
    EXPECT_EQ(checkout->paymentText(), QString::fromUtf8("Payment received \u2014 you're on Pro."));
}

TEST_F(CompanyCheckoutTest, ACancelledOrAbandonedCheckoutClaimsNothing)
{
    const auto cancelledInPage = payFor([this] { router.deliver(checkoutCancelled); });
    EXPECT_EQ(cancelledInPage.value, CheckoutWatch::Return::cancelled);

    const auto cancelledHere = payFor([this] { checkout->cancel(); });
    EXPECT_EQ(cancelledHere.value, CheckoutWatch::Return::cancelled);
    EXPECT_FALSE(checkout->isPending());
    EXPECT_FALSE(router.deliver(checkoutPaid)) << "the page's late return is not taken";

    browserOpens = false;
    const auto noBrowser = payFor([] {});
    ASSERT_TRUE(noBrowser.error);
    EXPECT_FALSE(checkout->isPending());

    EXPECT_TRUE(server.requestsTo("GET", checkoutFitPath).isEmpty());
    EXPECT_EQ(checkout->paymentText(), std::nullopt);
}

TEST_F(CompanyCheckoutTest, APageThatIsNoSecureAddressIsNeverOpened)
{
    server.on("POST", checkoutSessionPath, ScriptedReply::json(200, R"({"url":"file:///etc/passwd"})"));
    const auto refused = payFor([] {});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->detail, "A checkout without its url");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(router.isWaiting(CallbackRouter::checkoutRoute()));
}

} // namespace
