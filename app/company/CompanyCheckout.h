#pragma once

// Paying for a plan in the person's browser, from the platform's checkout
// page to the plan in use. The page opens in the browser and comes back to
// "velko://billing/checkout?result=…", which the callback router hands only to
// the checkout waiting for it: a return that arrives while none waits (sent by
// another page, or a second time) reaches nothing. After a successful return
// the plan fit is read again, and payment is claimed only once the platform's
// fit names the plan paid for.
//
//   auto checkout = makeModel<CompanyCheckout>(company, &router);
//   CheckoutWatch::Return outcome = co_await checkout->pay(u"pro"_s);
//   checkout->paymentText();   // "Payment received — you're on Pro." once the fit says so
//
// Main thread only; the company model and the router outlive it.

#include "app/auth/BrowserWebSignIn.h"
#include "app/company/CompanyModel.h"
#include "app/company/LaunchPath.h"
#include "app/foundation/runtime/Model.h"
#include "app/platform/CallbackRouter.h"

#include "sdk/core/async/Task.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace velko {

class CompanyCheckout : public Model
{
    Q_OBJECT

public:
    // Use makeModel<CompanyCheckout>(company, router); `opener` stands in for
    // the person's browser in tests.
    CompanyCheckout(std::shared_ptr<CompanyModel> company, CallbackRouter *router,
                    BrowserWebSignIn::Opener opener = {});
    ~CompanyCheckout() override;

    // Starts the plan's checkout, opens its page and waits for the page's
    // return. `succeeded` once the page reported a payment (the fit has been
    // read again by then), `cancelled` when the person cancelled in the page or
    // here. Throws AppError: no permission to pay, a checkout without a usable
    // address, a browser that could not open.
    vrax::Task<CheckoutWatch::Return> pay(QString plan);
    // Stops waiting for the page's return; pay() then reports `cancelled`.
    void cancel();

    bool isPending() const { return m_watch.isPending(); }
    // The plan paid for while the platform does not show it yet.
    std::optional<QString> awaitedPlan() const { return m_watch.awaitedPlan(); }
    // "Payment received — you're on Pro." once the company's loaded fit names
    // the plan paid for; none before, and none without a payment.
    std::optional<QString> paymentText();

private:
    std::shared_ptr<CompanyModel> m_company;
    BrowserWebSignIn m_browser;
    CheckoutWatch m_watch;
};

} // namespace velko
