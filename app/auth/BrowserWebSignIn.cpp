#include "app/auth/BrowserWebSignIn.h"

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/ExternalLinks.h"

namespace velko {

BrowserWebSignIn::BrowserWebSignIn(CallbackRouter *router, CallbackRouter::Route route, Opener opener, QObject *parent)
    : QObject(parent), m_router(router), m_route(std::move(route)), m_open(std::move(opener))
{
    if (!m_open)
        m_open = [](const QUrl &address) { return openExternalLink(address); };
}

void BrowserWebSignIn::cancel()
{
    if (m_router)
        m_router->cancel(m_route);
}

vrax::Task<std::optional<QString>> BrowserWebSignIn::signIn(QUrl start, CallbackRouter::Check check)
{
    if (!m_router)
        throw AppError(AppError::Kind::unknown, ErrorRecovery::retry(),
                       QStringLiteral("The web sign-in could not start"));
    // A page the platform names must be a secure page of some host: anything
    // else (another scheme, a file, a bare path) is never handed to the desktop.
    if (!isSecureWebAddress(start))
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                       QStringLiteral("The sign-in address is not an https address with a host"));
    // Waiting before the browser opens: no return can arrive unheard.
    auto wait = m_router->expect(m_route, std::move(check));
    if (!m_open(start)) {
        m_router->cancel(m_route);
        throw AppError(AppError::Kind::unknown, ErrorRecovery::retry(),
                       QStringLiteral("The web sign-in could not start"));
    }
    std::optional<QString> address = co_await std::move(wait);
    co_return address;
}

} // namespace velko
