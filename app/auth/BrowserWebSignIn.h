#pragma once

// A web sign-in on this desktop: the start address opens in the person's
// browser, and the browser comes back to a "velko:" address, which the desktop
// hands to the running application (InstanceChannel), whose CallbackRouter
// passes it to the sign-in waiting on that address's host and path. The
// account sign-in waits on "velko://auth/callback", a service's sign-in on
// "velko://mcp/oauth/callback", the checkout on "velko://billing/checkout".
// signIn() is the `authenticate` operation of AuthController::startWebSignIn.
//
// Only an https start address with a host is opened. A new sign-in ends the
// one still waiting, which then reports a cancel (none); so does cancel(): the
// browser never says it was closed, so the window offers a Cancel of its own.
// The address that comes back is never logged.

#include "app/platform/CallbackRouter.h"

#include "sdk/core/async/Task.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace velko {

class BrowserWebSignIn : public QObject
{
    Q_OBJECT

public:
    // Opens an address in the browser; false when nothing could open it.
    using Opener = std::function<bool(const QUrl &)>;

    // `router` hands over the "velko:" addresses of other launches; default
    // opener: the person's browser through the link guard (https only).
    explicit BrowserWebSignIn(CallbackRouter *router, CallbackRouter::Route route = CallbackRouter::signInRoute(),
                              Opener opener = {}, QObject *parent = nullptr);

    // The callback address, none when cancelled; fails with AppError when the
    // start address is not https with a host or the browser cannot be opened.
    // `check` (the state the attempt sent out) refuses an address that is not
    // this sign-in's return: it is dropped and the sign-in keeps waiting.
    vrax::Task<std::optional<QString>> signIn(QUrl start, CallbackRouter::Check check = {});
    void cancel();

    const CallbackRouter::Route &route() const { return m_route; }

private:
    CallbackRouter *m_router;
    CallbackRouter::Route m_route;
    Opener m_open;
};

} // namespace velko
