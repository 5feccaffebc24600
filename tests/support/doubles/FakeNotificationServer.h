// A desktop notification service of our own, for tests: a private D-Bus
// daemon (never the bus of the person running the tests, and one per test, so
// tests running side by side never meet) with a program on it that owns
// org.freedesktop.Notifications. It records every Notify and
// CloseNotification and every launcher count, and lets a test click a button
// or type an answer, as the person would.
//
//     FakeNotificationServer service;
//     if (!service.isRunning()) GTEST_SKIP() << service.whyNotRunning();
//     velko::FreedesktopNotifications notifications(service.clientBus());
//     ... show something ...
//     ASSERT_TRUE(service.waitFor([&] { return service.shown().size() == 1; }));
//     service.invokeAction(service.shown()[0].id, "approve");
//
// The service answers on a thread of its own, so the code under test may wait
// for it in any way; the test thread turns its event loop in waitFor().
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velko::test {

class FakeNotificationServer
{
public:
    // One Notify call as the service received it.
    struct Notified
    {
        uint id = 0; // the number the service answered
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions; // key, title, key, title…
        QVariantMap hints;

        // The keys of the buttons, in order.
        QStringList actionKeys() const;
        QString actionTitle(const QString &key) const;
    };

    // `inlineReply`: whether the service offers a text field in notifications;
    // `bodyMarkup`: whether it says it renders markup in their bodies.
    explicit FakeNotificationServer(bool inlineReply = true, bool bodyMarkup = false);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer &) = delete;
    FakeNotificationServer &operator=(const FakeNotificationServer &) = delete;

    bool isRunning() const;
    QString whyNotRunning() const;
    // A connection of the code under test to the private bus.
    QDBusConnection clientBus() const;
    // Releases the service's name: afterwards no notification service is there.
    void leave();

    // Every Notify, in order.
    QList<Notified> notified() const;
    // What is on screen now, in the order shown (a replaced one in its new form).
    QList<Notified> shown() const;
    // The numbers CloseNotification was asked for, in order.
    QList<uint> closeRequests() const;
    // Every launcher count received (a hidden count as 0).
    QList<qint64> badgeCounts() const;

    // The person's acts: a button ("default": the notification itself), an
    // answer typed into the text field, closing it.
    void invokeAction(uint id, const QString &key);
    void reply(uint id, const QString &text);
    void dismiss(uint id);

    // Turns the test thread's event loop until `done` holds; false after `limit`.
    static bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Turns it for a moment (to see that nothing happens).
    static void settle(std::chrono::milliseconds time = std::chrono::milliseconds(150));

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace velko::test
