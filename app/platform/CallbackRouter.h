#pragma once

// The one door for the "velko:" addresses a browser sends back (sign-in,
// connecting a service, checkout). Every address the instance channel hands
// over goes to deliver(); it reaches the one attempt waiting on its host and
// path, and any other is dropped: it never belongs to an attempt it was not
// meant for.
//
//   CallbackRouter router;                                    // app/main owns it
//   QObject::connect(&channel, &InstanceChannel::addressReceived, &router, &CallbackRouter::deliver);
//
//   // An attempt (a task): open the browser, then wait for its own return.
//   const CallbackRouter::Route route{QStringLiteral("mcp"), QStringLiteral("/oauth/callback")};
//   auto wait = router.expect(route);                         // before the browser opens
//   openExternalLink(start);
//   std::optional<QString> address = co_await std::move(wait);  // none: cancelled
//
// - Hosts compare without case (the desktop may fold them), paths exactly.
// - An attempt may check what reaches it (the state it sent out): an address
//   the check refuses is dropped like one nobody waits for, and the attempt
//   goes on waiting for its own. A stray or forged return never ends it.
// - One attempt per route: a newer wait on the same route ends the older one
//   with none. Browsers never say they were closed, so the in-app Cancel of an
//   attempt calls cancel(route), which ends its wait with none as well.
// - Cancelling the waiting task ends its wait with CancellationError and frees
//   the route; an address that arrives afterwards is dropped.
// - Addresses are never logged (they carry codes and states): only the route
//   and the length.
//
// Main thread only.

#include "sdk/core/async/Promise.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <vector>

namespace velko {

class CallbackRouter : public QObject
{
    Q_OBJECT

public:
    struct Route
    {
        QString host; // "auth", "mcp", "billing"
        QString path; // "/callback", "/oauth/callback", "/checkout"

        bool matches(const Route &other) const;
    };

    // The sign-in's return ("velko://auth/callback").
    static Route signInRoute();
    // A service's sign-in return ("velko://mcp/oauth/callback").
    static Route serviceSignInRoute();
    // The checkout's return ("velko://billing/checkout?result=…").
    static Route checkoutRoute();

    // Whether an address that reached the wait belongs to its attempt.
    using Check = std::function<bool(const QString &address)>;

    explicit CallbackRouter(QObject *parent = nullptr);
    ~CallbackRouter() override;

    // Waits for the next address on `route` that `check` (when given)
    // accepts; none when the wait was cancelled in the application (cancel(),
    // or a newer wait on the same route).
    vrax::Task<std::optional<QString>> next(Route route, Check check = {});
    // The same wait, registered at once (before the browser opens, so no
    // return can slip past it); await the result once.
    vrax::Pending<std::optional<QString>> expect(const Route &route, Check check = {});

    // Ends the wait on `route` with none; nothing when none waits.
    void cancel(const Route &route);
    bool isWaiting(const Route &route) const;

    // Hands a "velko:" address to the attempt waiting on its host and path.
    // False when none waits for it or its attempt refused it: the address is
    // dropped and dropped() tells.
    bool deliver(const QString &address);

    // What the person reads about an address that was dropped.
    static QString droppedExplanation();

signals:
    // An address reached no attempt (its text is not passed on).
    void dropped(const QString &explanation);

private:
    struct Waiting
    {
        Route route;
        Check check;
        vrax::Promise<std::optional<QString>> promise;
    };
    void forgetAbandoned();

    std::vector<Waiting> m_waiting;
};

} // namespace velko
