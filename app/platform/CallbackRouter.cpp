#include "app/platform/CallbackRouter.h"

#include "app/platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QUrl>

#include <algorithm>

namespace velko {

bool CallbackRouter::Route::matches(const Route &other) const
{
    return host.compare(other.host, Qt::CaseInsensitive) == 0 && path == other.path;
}

CallbackRouter::Route CallbackRouter::signInRoute()
{
    return {QStringLiteral("auth"), QStringLiteral("/callback")};
}

CallbackRouter::Route CallbackRouter::serviceSignInRoute()
{
    return {QStringLiteral("mcp"), QStringLiteral("/oauth/callback")};
}

CallbackRouter::Route CallbackRouter::checkoutRoute()
{
    return {QStringLiteral("billing"), QStringLiteral("/checkout")};
}

CallbackRouter::CallbackRouter(QObject *parent) : QObject(parent) {}

CallbackRouter::~CallbackRouter()
{
    // Waiting attempts end as cancelled in the application, never hang.
    for (Waiting &waiting : m_waiting)
        waiting.promise.fulfil(std::optional<QString>());
}

void CallbackRouter::forgetAbandoned()
{
    std::erase_if(m_waiting, [](const Waiting &waiting) { return waiting.promise.isAbandoned(); });
}

vrax::Pending<std::optional<QString>> CallbackRouter::expect(const Route &route, Check check)
{
    cancel(route);
    auto made = vrax::makePromise<std::optional<QString>>();
    m_waiting.push_back(Waiting{route, std::move(check), std::move(made.first)});
    qCInfo(Log::auth()) << "waiting for a return on" << route.host << route.path;
    return std::move(made.second);
}

vrax::Task<std::optional<QString>> CallbackRouter::next(Route route, Check check)
{
    auto pending = expect(route, std::move(check));
    std::optional<QString> address = co_await std::move(pending);
    co_return address;
}

void CallbackRouter::cancel(const Route &route)
{
    forgetAbandoned();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->route.matches(route)) {
            Waiting waiting = std::move(*it);
            m_waiting.erase(it);
            waiting.promise.fulfil(std::optional<QString>());
            return;
        }
    }
}

bool CallbackRouter::isWaiting(const Route &route) const
{
    for (const Waiting &waiting : m_waiting) {
        if (waiting.route.matches(route) && !waiting.promise.isAbandoned())
            return true;
    }
    return false;
}

bool CallbackRouter::deliver(const QString &address)
{
    forgetAbandoned();
    const QUrl url(address, QUrl::StrictMode);
    const bool ours = url.isValid() && url.scheme().compare(QStringLiteral("velko"), Qt::CaseInsensitive) == 0;
    const Route arrived{url.host(), url.path()};
    const auto waitingHere = [this, &arrived]() {
        return std::find_if(m_waiting.begin(), m_waiting.end(),
                            [&arrived](const Waiting &waiting) { return waiting.route.matches(arrived); });
    };
    auto it = ours ? waitingHere() : m_waiting.end();
    if (it == m_waiting.end()) {
        qCWarning(Log::auth()) << "dropped a return of" << address.size() << "characters that no attempt waits for";
        emit dropped(droppedExplanation());
        return false;
    }
    const Check check = it->check;
    if (check && !check(address)) {
        // Not this attempt's return (another browser tab, a stale or forged
        // link): the attempt keeps waiting for its own.
        qCWarning(Log::auth()) << "a return of" << address.size() << "characters on" << arrived.host << arrived.path
                               << "was refused by its attempt";
        emit dropped(droppedExplanation());
        return false;
    }
    it = waitingHere(); // the check may have touched the waits
    if (it == m_waiting.end())
        return false;
    Waiting waiting = std::move(*it);
    m_waiting.erase(it);
    qCInfo(Log::auth()) << "a return of" << address.size() << "characters reached its attempt on" << waiting.route.host
                        << waiting.route.path;
    waiting.promise.fulfil(std::optional<QString>(address));
    return true;
}

QString CallbackRouter::droppedExplanation()
{
    //: A browser returned to the application, but no sign-in of this window was waiting for it
    return QCoreApplication::translate("CallbackRouter",
                                       "The sign-in reply didn't belong to this connection, so it was ignored.");
}

} // namespace velko
