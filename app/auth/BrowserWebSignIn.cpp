#include "app/auth/BrowserWebSignIn.h"

#include "app/foundation/service/AppError.h"
#include "app/platform/linux/InstanceChannel.h"

#include "sdk/core/async/Signal.h"

#include <QtGui/QDesktopServices>

namespace velko {

BrowserWebSignIn::BrowserWebSignIn(InstanceChannel *channel, Opener opener, QObject *parent)
    : QObject(parent), m_open(std::move(opener))
{
    if (!m_open)
        m_open = [](const QUrl &address) { return QDesktopServices::openUrl(address); };
    if (channel)
        connect(channel, &InstanceChannel::addressReceived, this, [this](const QString &address) {
            // Only the sign-in's own return ends the wait.
            if (m_waiting && address.startsWith(QStringLiteral("velko://auth/"))) {
                m_waiting = false;
                emit settled(m_attempt, address);
            }
        });
}

void BrowserWebSignIn::cancel()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    emit settled(m_attempt, QString());
}

vrax::Task<std::optional<QString>> BrowserWebSignIn::signIn(QUrl start)
{
    cancel();
    const quint64 attempt = ++m_attempt;
    m_waiting = true;
    if (!m_open(start)) {
        m_waiting = false;
        throw AppError(AppError::Kind::unknown, ErrorRecovery::retry(),
                       QStringLiteral("The web sign-in could not start"));
    }
    for (;;) {
        auto awaited121 = vrax::signalOf(this, &BrowserWebSignIn::settled);
        const auto outcome = co_await std::move(awaited121);
        if (std::get<0>(outcome) != attempt)
            continue;
        const QString address = std::get<1>(outcome);
        if (address.isEmpty())
            co_return std::nullopt;
        co_return address;
    }
}

} // namespace velko
