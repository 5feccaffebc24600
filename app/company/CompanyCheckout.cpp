#include "app/company/CompanyCheckout.h"

#include <QtCore/QUrl>

#include <exception>

namespace velko {

CompanyCheckout::CompanyCheckout(std::shared_ptr<CompanyModel> company, CallbackRouter *router,
                                 BrowserWebSignIn::Opener opener)
    : m_company(std::move(company)), m_browser(router, CallbackRouter::checkoutRoute(), std::move(opener))
{
}

CompanyCheckout::~CompanyCheckout() = default;

void CompanyCheckout::cancel()
{
    m_browser.cancel();
}

vrax::Task<CheckoutWatch::Return> CompanyCheckout::pay(QString plan)
{
    const auto self = std::static_pointer_cast<CompanyCheckout>(shared_from_this());
    const std::shared_ptr<CompanyModel> company = m_company;
    auto starting = company->startCheckout(plan);
    const QUrl page = co_await std::move(starting);

    m_watch.begin(plan);
    notifyChanged();
    std::optional<QString> address;
    std::exception_ptr failure;
    try {
        auto waiting = m_browser.signIn(page);
        address = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || !address) {
        // Nothing came back for this checkout: a later return proves nothing.
        m_watch.abandon();
        notifyChanged();
        if (failure)
            std::rethrow_exception(failure); // a cancellation stays one
        co_return CheckoutWatch::Return::cancelled;
    }
    const CheckoutWatch::Return outcome = m_watch.handleCallback(QUrl(*address));
    notifyChanged();
    if (outcome == CheckoutWatch::Return::succeeded) {
        // The return address only says the page finished; the fit says which
        // plan the platform now holds.
        auto reading = company->loadFit();
        co_await std::move(reading);
        notifyChanged();
    }
    co_return outcome;
}

std::optional<QString> CompanyCheckout::paymentText()
{
    const CompanyFit *fit = m_company->fit().loadedValue();
    return m_watch.paymentText(fit ? std::optional<QString>(fit->plan) : std::nullopt);
}

} // namespace velko
