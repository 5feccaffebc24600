#pragma once

// The desktop notification service of freedesktop.org desktops
// (org.freedesktop.Notifications on the session bus) and the launcher count
// of the Unity launcher-entry signal, which docks and panels of most desktops
// read.
//
// - Notify with the buttons, "default" first (a click on the notification),
//   replacing the notification shown under the same identifier.
// - A text field answering in place where the service has the "inline-reply"
//   capability (its answer comes as NotificationReplied); elsewhere the reply
//   is a plain button.
// - The body is text: where the service renders markup in it ("body-markup",
//   or when it would not say), `&`, `<` and `>` are escaped so that it shows
//   as written.
// - Our own map from identifier to the service's number, pruned when the
//   service reports a notification closed. Only signals of the current owner
//   of the service's name, about numbers it gave us, are heard, and of those
//   only the buttons (and text field) the notification offered.
// - The service is "available" while some program owns its name.
// - Whatever is still shown when this object goes (at quit) is closed: its
//   buttons would have no one to answer them.

#include "app/platform/DesktopNotifications.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>

namespace velko {

class FreedesktopNotifications final : public DesktopNotifications
{
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.freedesktop.Notifications";
    static constexpr char objectPath[] = "/org/freedesktop/Notifications";

    // `desktopEntry`: the desktop entry's name without ".desktop", which the
    // launcher count and the service use to find the application.
    explicit FreedesktopNotifications(QDBusConnection bus, QString appName = QStringLiteral("Velko"),
                                      QString desktopEntry = QStringLiteral("velko"));
    ~FreedesktopNotifications() override;

    vrax::Task<bool> isAvailable() override;
    vrax::Task<> show(DesktopNotification notification) override;
    void close(const QStringList &identifiers) override;
    void closeAll() override;
    QList<DesktopNotification> delivered() const override;
    void setBadgeCount(qint64 count) override;

private slots:
    void serviceActionInvoked(uint id, const QString &actionKey);
    void serviceReplied(uint id, const QString &text);
    void serviceClosed(uint id, uint reason);

private:
    struct Shown
    {
        uint serviceId = 0;
        quint64 order = 0;
        // The keys of the buttons it was shown with ("inline-reply" for its
        // text field): the only actions heard from it.
        QStringList offeredKeys;
        DesktopNotification notification;
    };
    static vrax::Task<> showOn(QDBusConnection bus, QString appName, QString desktopEntry, uint replacesId,
                               DesktopNotification notification, QPointer<FreedesktopNotifications> self);
    void remember(uint serviceId, DesktopNotification notification, QStringList offeredKeys);
    void forget(const QString &identifier);
    void sendClose(uint serviceId, bool wait);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    QHash<QString, Shown> m_shown;
    QHash<uint, QString> m_identifiers;
    quint64 m_nextOrder = 0;
};

} // namespace velko
