#pragma once

// The web sign-in on this desktop: the start address opens in the person's
// browser, and the platform sends the browser back to "velko://auth/…",
// which the desktop hands to the running application (InstanceChannel).
// signIn() is the `authenticate` operation of AuthController::startWebSignIn.
//
// A new sign-in ends the one still waiting, which then reports a cancel
// (none); so does cancel(). The address that comes back is never logged.

#include "sdk/core/async/Task.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace velko {

class InstanceChannel;

class BrowserWebSignIn : public QObject
{
    Q_OBJECT

public:
    // Opens an address in the browser; false when nothing could open it.
    using Opener = std::function<bool(const QUrl &)>;

    // `channel` hands over the "velko:" addresses of other launches;
    // default opener: QDesktopServices.
    explicit BrowserWebSignIn(InstanceChannel *channel, Opener opener = {}, QObject *parent = nullptr);

    // The callback address, none when cancelled; fails with AppError when
    // the browser cannot be opened.
    vrax::Task<std::optional<QString>> signIn(QUrl start);
    void cancel();

signals:
    // An attempt ended: with its callback address, or empty when cancelled.
    void settled(quint64 attempt, const QString &address);

private:
    Opener m_open;
    quint64 m_attempt = 0;
    bool m_waiting = false;
};

} // namespace velko
