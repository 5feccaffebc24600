#pragma once

// The desktop's notification service, as the models use it: show a
// notification with its buttons (or replace the one shown under the same
// identifier), withdraw notifications, list those still on screen, and hear
// what the person did with one. It also sets the count on the launcher icon.
//
// Identifiers are ours ("decision:r1"); the service's own numbers stay inside
// the implementation. What the person does comes back as signals, with the
// user information the notification was shown with.

#include "sdk/core/async/Task.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <optional>

namespace velko {

// One notification to show.
struct DesktopNotification
{
    // A button; its key comes back in actionInvoked.
    struct Action
    {
        QString key;
        QString title;
        friend bool operator==(const Action &, const Action &) = default;
    };

    QString identifier;
    QString title;
    QString subtitle; // shown above the body where the desktop has no subtitle
    QString body;
    // An answer typed into the notification. Where the service offers a text
    // field, the answer comes as replied(); elsewhere a plain button with
    // `actionKey` stands in for it and comes as actionInvoked().
    struct Reply
    {
        QString actionKey;
        QString actionTitle;
        QString placeholder;
        QString submitTitle;
        friend bool operator==(const Reply &, const Reply &) = default;
    };

    QList<Action> actions; // in order; a click on the notification itself is "default"
    std::optional<Reply> reply;
    QString threadIdentifier; // groups notifications of one conversation
    QVariantMap userInfo;     // text values only; kept here, never shown
    bool quiet = false;       // no sound and low urgency: it goes to the list only
};

class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    ~DesktopNotifications() override = default;

    // Whether a notification service is there to show anything. Never asks
    // the person.
    virtual vrax::Task<bool> isAvailable() = 0;
    // Shows the notification (replacing one shown under the same identifier).
    // Throws std::runtime_error with the service's words when it refused.
    virtual vrax::Task<> show(DesktopNotification notification) = 0;
    // Withdraws the notifications with these identifiers (those not shown are skipped).
    virtual void close(const QStringList &identifiers) = 0;
    // Withdraws every notification of the application.
    virtual void closeAll() = 0;
    // The notifications still on screen, in the order they were shown.
    virtual QList<DesktopNotification> delivered() const = 0;
    // The number on the launcher icon; 0 or less hides it.
    virtual void setBadgeCount(qint64 count) = 0;

signals:
    // The person chose a button ("default" for the notification itself).
    void actionInvoked(const QString &identifier, const QString &actionKey, const QVariantMap &userInfo);
    // The person typed an answer into the notification's text field.
    void replied(const QString &identifier, const QString &text, const QVariantMap &userInfo);

protected:
    DesktopNotifications() = default;
};

} // namespace velko
