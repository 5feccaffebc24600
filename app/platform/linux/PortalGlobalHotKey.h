#pragma once

// The global hot key on Wayland: the desktop portal's GlobalShortcuts
// interface over D-Bus. Registering creates a portal session and binds the
// shortcut "quick-entry" with the wanted key as its preferred trigger; the
// desktop may ask the person and may choose another trigger, which it reports
// and which the setting then shows. The key fires through the portal's
// Activated signal. Every answer comes later (onOutcome); a desktop without
// the portal is reported as unavailable, and the feature stays off.
//
// A new key gets a session of its own; the previous session (and its key)
// is closed only once the new binding succeeded.
//
//   velko::PortalGlobalHotKey hotKey(QDBusConnection::sessionBus());
//   platform.hotKeys = &hotKey;
//
// Main thread only.

#include "app/platform/GlobalHotKeyRegistering.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <functional>

#include <QtDBus/QDBusMessage>

namespace velko {

class PortalGlobalHotKey : public QObject, public GlobalHotKeyRegistering
{
    Q_OBJECT

public:
    static constexpr char shortcutID[] = "quick-entry";

    explicit PortalGlobalHotKey(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalGlobalHotKey() override;

    Outcome registerHotKey(int key, Qt::KeyboardModifiers modifiers, std::function<void()> onInvoke) override;
    void unregister() override;

    // The trigger in the shortcuts notation the portal takes ("CTRL+ALT+k").
    static QString preferredTrigger(int key, Qt::KeyboardModifiers modifiers);
    // Why the portal can't be used, as the person reads it.
    static QString noPortalText();

private slots:
    void requestAnswered(uint response, const QVariantMap &results);
    void activated(const QDBusMessage &message);

private:
    enum class Step { none, checking, creating, binding };

    void start();
    void createSession();
    void bind();
    void fail(Status status, const QString &reason);
    void closeSession(const QString &path);
    QString newToken();

    QDBusConnection m_bus;
    Step m_step = Step::none;
    QString m_requestPath;
    QString m_pendingSession; // made for the key being bound
    QString m_session;        // the session whose key works now
    QString m_trigger;
    std::function<void()> m_pendingInvoke;
    std::function<void()> m_onInvoke;
    int m_attempt = 0;
    int m_tokens = 0;
};

} // namespace velko
