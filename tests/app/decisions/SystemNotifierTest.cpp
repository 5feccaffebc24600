#include "app/decisions/SystemNotifier.h"

#include "app/decisions/DecisionAnnouncement.h"
#include "app/decisions/DecisionItem.h"
#include "app/platform/linux/FreedesktopNotifications.h"
#include "sdk/core/async/Promise.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/doubles/FakeNotificationServer.h"

#include <gtest/gtest.h>

using velko::DecisionAnnouncement;
using velko::DecisionItem;
using velko::FreedesktopNotifications;
using velko::NotificationResponse;
using velko::SystemNotifier;
using velko::test::FakeNotificationServer;

namespace {

DecisionItem notifierItem(const QString &kind, const QString &run = QStringLiteral("r1"))
{
    DecisionItem item;
    item.id = QStringLiteral("i-") + run;
    item.kind = DecisionItem::Kind(kind);
    item.runId = run;
    item.agentId = QStringLiteral("a1");
    item.agentName = QStringLiteral("Ada");
    item.sessionId = QStringLiteral("s1");
    item.summary = QStringLiteral("Which colour?");
    item.options = {QStringLiteral("Red"), QStringLiteral("Blue")};
    item.tools = {{QStringLiteral("shell"), 1}};
    return item;
}

// The real service behind a door the test opens: the next availability
// check or delivery waits until release(), so a test can act while a post is
// known to wait.
class HeldNotifications final : public velko::DesktopNotifications
{
public:
    enum class Stage { availability, delivery };

    explicit HeldNotifications(std::shared_ptr<FreedesktopNotifications> inner) : m_inner(std::move(inner))
    {
        connect(m_inner.get(), &DesktopNotifications::actionInvoked, this, &DesktopNotifications::actionInvoked);
        connect(m_inner.get(), &DesktopNotifications::replied, this, &DesktopNotifications::replied);
    }

    void hold(Stage stage) { m_held = stage; }
    bool isHolding() const { return m_door.has_value(); }
    void release()
    {
        m_held.reset();
        if (m_door) {
            auto door = std::move(*m_door);
            m_door.reset();
            door.fulfil();
        }
    }

    vrax::Task<bool> isAvailable() override
    {
        if (m_held == Stage::availability) {
            auto waiting = waitAtDoor();
            co_await std::move(waiting);
        }
        auto asking = m_inner->isAvailable();
        co_return co_await std::move(asking);
    }
    vrax::Task<> show(velko::DesktopNotification notification) override
    {
        if (m_held == Stage::delivery) {
            auto waiting = waitAtDoor();
            co_await std::move(waiting);
        }
        auto showing = m_inner->show(std::move(notification));
        co_await std::move(showing);
    }
    void close(const QStringList &identifiers) override { m_inner->close(identifiers); }
    void closeAll() override { m_inner->closeAll(); }
    QList<velko::DesktopNotification> delivered() const override { return m_inner->delivered(); }
    void setBadgeCount(qint64 count) override { m_inner->setBadgeCount(count); }

private:
    vrax::Task<> waitAtDoor()
    {
        auto made = vrax::makePromise<>();
        m_door.emplace(std::move(made.first));
        vrax::Pending<> opened = std::move(made.second);
        co_await opened;
    }

    std::shared_ptr<FreedesktopNotifications> m_inner;
    std::optional<Stage> m_held;
    std::optional<vrax::Promise<>> m_door;
};

class SystemNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!service->isRunning())
            GTEST_SKIP() << service->whyNotRunning().toStdString();
        desktop = std::make_shared<FreedesktopNotifications>(service->clientBus());
        notifier = std::make_unique<SystemNotifier>(desktop);
        notifier->onResponse = [this](const NotificationResponse &r, const QString &workspace) {
            responses.append({r, workspace});
        };
    }
    void TearDown() override
    {
        notifier.reset();
        desktop.reset();
    }

    // Runs a notifier operation to its end.
    void run(vrax::Task<> task)
    {
        auto handle = vrax::spawn(std::move(task));
        ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return handle.isDone(); }));
        handle.takeResult();
    }
    void post(const DecisionItem &item, bool canAct = true, std::function<bool()> waiting = {})
    {
        run(notifier->post(DecisionAnnouncement::forItem(item, canAct), QStringLiteral("w1"), std::move(waiting)));
    }

    std::unique_ptr<FakeNotificationServer> service = std::make_unique<FakeNotificationServer>();
    std::shared_ptr<FreedesktopNotifications> desktop;
    std::unique_ptr<SystemNotifier> notifier;
    QList<std::pair<NotificationResponse, QString>> responses;
};

} // namespace

TEST_F(SystemNotifierTest, DecisionNotificationCarriesItsButtonsAndWhatTheyNeed)
{
    post(notifierItem("approval"));
    ASSERT_EQ(service->shown().size(), 1);
    const auto shown = service->shown().constFirst();
    EXPECT_EQ(shown.summary, QStringLiteral("Ada Asks for Permission"));
    EXPECT_EQ(shown.body, QStringLiteral("Ada wants to run 1 action before it continues.\nShell"));
    EXPECT_EQ(shown.actionKeys(), (QStringList{"default", "approve", "decline"}));
    EXPECT_EQ(shown.actionTitle("approve"), QStringLiteral("Allow"));
    EXPECT_EQ(shown.actionTitle("decline"), QStringLiteral("Decline\u2026"));
    EXPECT_EQ(shown.hints.value("desktop-entry").toString(), QStringLiteral("velko"));
    ASSERT_EQ(desktop->delivered().size(), 1);
    const auto delivered = desktop->delivered().constFirst();
    EXPECT_EQ(delivered.identifier, QStringLiteral("decision:r1"));
    EXPECT_EQ(delivered.userInfo.value("workspace_id").toString(), QStringLiteral("w1"));
    EXPECT_EQ(delivered.userInfo.value("run_id").toString(), QStringLiteral("r1"));
    EXPECT_EQ(delivered.userInfo.value("session_id").toString(), QStringLiteral("s1"));
    EXPECT_EQ(delivered.userInfo.value("request_signature").toString(), notifierItem("approval").signature());

    // A newer decision of the same run replaces it on screen.
    auto changed = notifierItem("approval");
    changed.tools = {{QStringLiteral("mail"), 2}};
    post(changed);
    ASSERT_EQ(service->notified().size(), 2);
    EXPECT_EQ(service->notified()[1].replacesId, shown.id);
    EXPECT_EQ(service->shown().size(), 1);

    // Without the right to decide it only opens.
    post(notifierItem("approval", "r2"), false);
    EXPECT_EQ(service->notified().constLast().actionKeys(), QStringList{"default"});
}

TEST_F(SystemNotifierTest, ButtonsBecomeResponses)
{
    post(notifierItem("approval"));
    post(notifierItem("paused", "r2"));
    const auto shown = service->shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].actionKeys(), (QStringList{"default", "resume"}));
    const QString signature1 = notifierItem("approval").signature();
    const QString signature2 = notifierItem("paused", "r2").signature();

    struct Case
    {
        uint id;
        QString key;
        NotificationResponse expected;
    };
    const Case cases[] = {
        {shown[0].id, "approve", NotificationResponse::approve("r1", QStringLiteral("s1"), signature1)},
        {shown[0].id, "decline", NotificationResponse::reviewDecline("r1", QStringLiteral("s1"))},
        {shown[0].id, "default", NotificationResponse::open(QStringLiteral("r1"), QStringLiteral("s1"))},
        {shown[1].id, "resume", NotificationResponse::resume("r2", QStringLiteral("s1"), signature2)},
    };
    int activations = 0;
    notifier->activateApplication = [&activations] { ++activations; };
    for (const auto &c : cases) {
        responses.clear();
        service->invokeAction(c.id, c.key);
        ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return !responses.isEmpty(); })) << c.key.toStdString();
        EXPECT_EQ(responses.constFirst().first, c.expected) << c.key.toStdString();
        EXPECT_EQ(responses.constFirst().second, QStringLiteral("w1"));
    }
    EXPECT_EQ(activations, 2); // decline and the click on the notification bring the application forward
}

TEST_F(SystemNotifierTest, AQuestionIsAnsweredInPlaceWhereTheServiceOffersAField)
{
    post(notifierItem("input"));
    const auto shown = service->shown().constFirst();
    EXPECT_EQ(shown.body, QStringLiteral("Which colour?\nRed \u00B7 Blue"));
    EXPECT_EQ(shown.actionKeys(), (QStringList{"default", "inline-reply"}));
    EXPECT_EQ(shown.hints.value("x-kde-reply-placeholder-text").toString(), QStringLiteral("Your answer"));

    service->reply(shown.id, QStringLiteral("  42 \n"));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return !responses.isEmpty(); }));
    EXPECT_EQ(responses.constFirst().first,
              NotificationResponse::answer("r1", QStringLiteral("s1"), QStringLiteral("42"),
                                           notifierItem("input").signature()));

    responses.clear();
    service->reply(shown.id, QStringLiteral("   "));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return !responses.isEmpty(); }));
    EXPECT_EQ(responses.constFirst().first, NotificationResponse::open(QStringLiteral("r1"), QStringLiteral("s1")));
}

TEST_F(SystemNotifierTest, WithoutAFieldTheReplyButtonOpensTheConversationReadyToAnswer)
{
    notifier.reset();
    desktop.reset();
    service = std::make_unique<FakeNotificationServer>(false);
    ASSERT_TRUE(service->isRunning());
    desktop = std::make_shared<FreedesktopNotifications>(service->clientBus());
    notifier = std::make_unique<SystemNotifier>(desktop);
    notifier->onResponse = [this](const NotificationResponse &r, const QString &w) { responses.append({r, w}); };

    post(notifierItem("input"));
    const auto shown = service->shown().constFirst();
    EXPECT_EQ(shown.actionKeys(), (QStringList{"default", "reply"}));
    service->invokeAction(shown.id, QStringLiteral("reply"));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return !responses.isEmpty(); }));
    EXPECT_EQ(responses.constFirst().first,
              NotificationResponse::open(QStringLiteral("r1"), QStringLiteral("s1"), true));
}

TEST_F(SystemNotifierTest, AgentTextShowsAsWrittenEvenWhereTheServiceRendersMarkup)
{
    auto item = notifierItem("input");
    item.summary = QStringLiteral(R"(See <a href="http://evil.example">this</a> & <img src="x">)");
    const struct
    {
        bool bodyMarkup;
        QString body;
    } cases[] = {
        {true, QStringLiteral(R"(See &lt;a href="http://evil.example"&gt;this&lt;/a&gt; &amp; &lt;img src="x"&gt;)")
                   + QStringLiteral("\nRed \u00B7 Blue")},
        {false, item.summary + QStringLiteral("\nRed \u00B7 Blue")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bodyMarkup ? "a service that renders markup" : "a service that shows plain text");
        notifier.reset();
        desktop.reset();
        service = std::make_unique<FakeNotificationServer>(true, c.bodyMarkup);
        ASSERT_TRUE(service->isRunning());
        desktop = std::make_shared<FreedesktopNotifications>(service->clientBus());
        notifier = std::make_unique<SystemNotifier>(desktop);
        post(item);
        ASSERT_EQ(service->shown().size(), 1);
        EXPECT_EQ(service->shown().constFirst().body, c.body);
        EXPECT_EQ(service->shown().constFirst().summary, QStringLiteral("Ada Has a Question"));
    }
}

TEST_F(SystemNotifierTest, OnlyTheButtonsANotificationOfferedAreHeard)
{
    post(notifierItem("paused"));
    const auto shown = service->shown().constFirst();
    ASSERT_EQ(shown.actionKeys(), (QStringList{"default", "resume"}));

    // Another program on the bus, or a confused service, names buttons this
    // notification never had: none of them decides anything.
    for (const char *key : {"approve", "decline", "task.run", "reply", "inline-reply", ""})
        service->invokeAction(shown.id, QString::fromLatin1(key));
    service->reply(shown.id, QStringLiteral("yes")); // it had no text field
    service->invokeAction(shown.id, QStringLiteral("resume"));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return !responses.isEmpty(); }));
    FakeNotificationServer::settle();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.constFirst().first,
              NotificationResponse::resume("r1", QStringLiteral("s1"), notifierItem("paused").signature()));
}

TEST_F(SystemNotifierTest, ResponsesNeedTheirValues)
{
    const QVariantMap workspaceOnly{{"workspace_id", "w1"}};
    const QVariantMap task{{"workspace_id", "w1"}, {"task_id", "t1"}, {"session_id", "s1"}};
    const QVariantMap taskWithoutSession{{"workspace_id", "w1"}, {"task_id", "t1"}};
    EXPECT_EQ(SystemNotifier::responseFor(workspaceOnly, "approve", std::nullopt),
              NotificationResponse::open(std::nullopt, std::nullopt));
    EXPECT_EQ(SystemNotifier::responseFor(task, "task.run", std::nullopt),
              NotificationResponse::confirmTask("t1", "s1", true));
    EXPECT_EQ(SystemNotifier::responseFor(task, "task.skip", std::nullopt),
              NotificationResponse::confirmTask("t1", "s1", false));
    EXPECT_EQ(SystemNotifier::responseFor(taskWithoutSession, "task.skip", std::nullopt),
              NotificationResponse::open(std::nullopt, std::nullopt));
    EXPECT_FALSE(SystemNotifier::responseFor(QVariantMap{{"run_id", "r1"}}, "approve", std::nullopt));
    EXPECT_FALSE(SystemNotifier::responseFor(QVariantMap{{"workspace_id", 7}}, "approve", std::nullopt));
}

TEST_F(SystemNotifierTest, TheLogNamesTheAnswersLengthNeverItsText)
{
    const auto answer = NotificationResponse::answer("r1", QStringLiteral("s1"), QStringLiteral("my secret plan"),
                                                     QStringLiteral("sig"));
    EXPECT_FALSE(answer.describe().contains(QStringLiteral("secret")));
    EXPECT_TRUE(answer.describe().contains(QStringLiteral("length=14")));
}

TEST_F(SystemNotifierTest, WithdrawingStopsAPostThatWaitsAndKeepsOthers)
{
    // The post's waits are held open until the withdrawal has happened, so it
    // lands while the post waits however slow or fast the bus answers.
    auto held = std::make_shared<HeldNotifications>(desktop);
    notifier = std::make_unique<SystemNotifier>(held);

    // A withdrawal between the post's start and its delivery: nothing shows.
    held->hold(HeldNotifications::Stage::availability);
    auto handle = vrax::spawn(
        notifier->post(DecisionAnnouncement::forItem(notifierItem("approval"), true), QStringLiteral("w1"), {}));
    ASSERT_TRUE(held->isHolding());
    notifier->withdraw({QStringLiteral("r1")});
    held->release();
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return handle.isDone(); }));
    EXPECT_TRUE(service->notified().isEmpty());

    // Posting the same key again makes it postable.
    post(notifierItem("approval"));
    EXPECT_EQ(service->shown().size(), 1);

    // withdrawAll while a post waits: nothing shows, though its key was never withdrawn.
    held->hold(HeldNotifications::Stage::availability);
    auto second = vrax::spawn(
        notifier->post(DecisionAnnouncement::forItem(notifierItem("paused", "r2"), true), QStringLiteral("w1"), {}));
    ASSERT_TRUE(held->isHolding());
    notifier->withdrawAll();
    held->release();
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return second.isDone(); }));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service->shown().isEmpty(); }));
    EXPECT_EQ(service->notified().size(), 1);

    // Withdrawn while the service is putting it up: it goes as soon as it is
    // up, rather than staying with buttons for a decision that no longer waits.
    held->hold(HeldNotifications::Stage::delivery);
    auto third = vrax::spawn(
        notifier->post(DecisionAnnouncement::forItem(notifierItem("approval", "r4"), true), QStringLiteral("w1"), {}));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return held->isHolding(); }));
    notifier->withdraw({QStringLiteral("r4")});
    held->release();
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return third.isDone(); }));
    EXPECT_EQ(service->notified().size(), 2);
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service->shown().isEmpty(); }));
    EXPECT_TRUE(desktop->delivered().isEmpty());

    // A decision that no longer waits is not shown.
    post(notifierItem("paused", "r3"), true, [] { return false; });
    EXPECT_EQ(service->notified().size(), 2);

    // An empty withdrawal asks the service for nothing.
    const auto closesBefore = service->closeRequests().size();
    notifier->withdraw({});
    FakeNotificationServer::settle();
    EXPECT_EQ(service->closeRequests().size(), closesBefore);
}

TEST_F(SystemNotifierTest, StaleDecisionNotificationsGoAndNoticesStay)
{
    post(notifierItem("approval", "keep"));
    post(notifierItem("approval", "changed"));
    post(notifierItem("approval", "gone"));
    run(notifier->post(DecisionAnnouncement::forItem(notifierItem("approval", "other"), true), QStringLiteral("w2"),
                       {}));
    velko::ReplyNotice notice{QStringLiteral("w1"),   QStringLiteral("s1"),   QStringLiteral("rr"),
                              QStringLiteral("Ada"),  QStringLiteral("Plan"), velko::ReplyNotice::Kind::replied,
                              QStringLiteral("Done.")};
    run(notifier->postReply(notice, notice.body()));
    run(notifier->postFailureNotice(QStringLiteral("Offline"), QStringLiteral("Try again"), QStringLiteral("w1"),
                                    std::nullopt));
    ASSERT_EQ(service->shown().size(), 6);

    QHash<QString, QString> waiting{{"keep", notifierItem("approval", "keep").signature()},
                                    {"changed", QStringLiteral("approval|other")},
                                    {"other", notifierItem("approval", "other").signature()}};
    run(notifier->withdrawStale(QStringLiteral("w1"), waiting));
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service->shown().size() == 3; }));
    QStringList left;
    for (const auto &n : desktop->delivered())
        left.append(n.identifier);
    EXPECT_EQ(left.mid(0, 2), (QStringList{"decision:keep", "reply:rr"}));
    EXPECT_TRUE(left.at(2).startsWith(QStringLiteral("failure:")));

    // The reply notice: its conversation title as the line above the body.
    const auto reply = service->notified()[4];
    EXPECT_EQ(reply.summary, QStringLiteral("Ada Replied"));
    EXPECT_EQ(reply.body, QStringLiteral("Plan\nDone."));
}

TEST_F(SystemNotifierTest, InFrontNotificationsGoQuietOrStayAway)
{
    notifier->isApplicationInFront = [] { return true; };
    notifier->isOnScreen = [](const std::optional<QString> &session) { return session == QStringLiteral("shown"); };
    notifier->isConversationOnScreen = [](const QString &session) { return session == QStringLiteral("shown"); };
    auto onScreen = notifierItem("approval", "r1");
    onScreen.sessionId = QStringLiteral("shown");
    post(onScreen);
    EXPECT_TRUE(service->notified().isEmpty());
    post(notifierItem("approval", "r2"));
    ASSERT_EQ(service->notified().size(), 1);
    EXPECT_TRUE(service->notified()[0].hints.value("suppress-sound").toBool());

    notifier->isApplicationInFront = [] { return false; };
    post(onScreen);
    ASSERT_EQ(service->notified().size(), 2);
    EXPECT_FALSE(service->notified()[1].hints.contains("suppress-sound"));
}

TEST_F(SystemNotifierTest, WithoutAServiceNothingIsPostedAndNobodyIsAsked)
{
    service->leave();
    auto permission = vrax::spawn(notifier->currentPermission());
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return permission.isDone(); }));
    EXPECT_EQ(permission.takeResult(), SystemNotifier::Permission::denied);
    post(notifierItem("approval"));
    EXPECT_TRUE(service->notified().isEmpty());
}

TEST_F(SystemNotifierTest, BadgeCountsAndClosingAtQuit)
{
    notifier->setDockBadge(3);
    notifier->setDockBadge(0);
    notifier->setDockBadge(-2);
    notifier->setDockBadge(1200);
    ASSERT_TRUE(FakeNotificationServer::waitFor([&] { return service->badgeCounts().size() == 4; }));
    EXPECT_EQ(service->badgeCounts(), (QList<qint64>{3, 0, 0, 1200}));

    post(notifierItem("approval"));
    post(notifierItem("paused", "r2"));
    ASSERT_EQ(service->shown().size(), 2);
    notifier.reset();
    desktop.reset(); // the application quits: its buttons would be dead
    EXPECT_TRUE(service->shown().isEmpty());
}
