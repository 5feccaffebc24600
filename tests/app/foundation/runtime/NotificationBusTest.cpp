// The in-process notifications: names, payloads, addressing and threads.
#include "app/foundation/runtime/NotificationBus.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <functional>
#include <thread>

using velko::BusNotification;
using velko::NotificationBus;
using velko::ObjectIdentity;
namespace names = velko::notificationNames;

TEST(NotificationBus, EachPostReachesItsSignalWithItsFullNameAndPayload)
{
    NotificationBus bus;
    QObject model, session;
    QStringList heard;
    QSignalSpy all(&bus, &NotificationBus::posted);
    auto addressed = [&](const char *what) {
        return [&heard, &model, &session, what](const ObjectIdentity &target) {
            heard << QLatin1String(what) + (target.is(&model) ? "@model" : target.is(&session) ? "@session" : "@?");
        };
    };
    QObject::connect(&bus, &NotificationBus::workspaceRunEvent, [&](const velko::WorkspaceRunEventInfo &i) {
        heard << QStringLiteral("run ") + i.type + QLatin1Char(' ') + i.sessionId.value_or(QStringLiteral("-"));
    });
    QObject::connect(&bus, &NotificationBus::workspaceRefreshRequested, addressed("refresh"));
    QObject::connect(&bus, &NotificationBus::findConversationsRequested, [&]() { heard << QStringLiteral("find"); });
    QObject::connect(&bus, &NotificationBus::shareRequested, addressed("share"));
    QObject::connect(&bus, &NotificationBus::exportRequested, addressed("export"));
    QObject::connect(&bus, &NotificationBus::attachFilesRequested, addressed("attach"));
    QObject::connect(&bus, &NotificationBus::attachWorkspaceFilesRequested, addressed("attachStored"));
    QObject::connect(&bus, &NotificationBus::composerCommandRequested,
                     [&](const ObjectIdentity &target, const velko::ComposerCommandRequest &r) {
                         heard << QStringLiteral("command ") + r.command.value_or("-") + QLatin1Char(' ')
                                      + r.invocationDraft.value_or("-") + (target.is(&model) ? "@model" : "@?");
                     });

    struct Case
    {
        std::function<void()> post;
        const char *name;
        QString heard;
    };
    const std::vector<Case> cases = {
        {[&] {
             bus.postWorkspaceRunEvent({"run.local", QStringLiteral("S1")});
         },
         names::workspaceRunEvent, "run run.local S1"},
        {[&] {
             bus.postWorkspaceRunEvent({"run.completed", std::nullopt});
         },
         names::workspaceRunEvent, "run run.completed -"},
        {[&] { bus.postWorkspaceRefreshRequested(&session); }, names::workspaceRefreshRequested, "refresh@session"},
        {[&] { bus.postFindConversationsRequested(); }, names::findConversationsRequested, "find"},
        {[&] { bus.postShareRequested(&model); }, names::shareRequested, "share@model"},
        {[&] { bus.postExportRequested(&model); }, names::exportRequested, "export@model"},
        {[&] { bus.postAttachFilesRequested(&model); }, names::attachFilesRequested, "attach@model"},
        {[&] { bus.postAttachWorkspaceFilesRequested(&model); }, names::attachWorkspaceFilesRequested,
         "attachStored@model"},
        {[&] {
             bus.postComposerCommandRequested(&model,
                                              {QStringLiteral("remember"), QStringLiteral("/remember x"), {}, {}});
         },
         names::composerCommandRequested, "command remember /remember x@model"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        all.clear();
        c.post();
        EXPECT_EQ(heard, QStringList{c.heard}) << "delivered before post returns, to its own signal only";
        ASSERT_EQ(all.count(), 1);
        EXPECT_EQ(all.at(0).at(0).value<BusNotification>().name, QLatin1String(c.name));
    }
    EXPECT_EQ(all.at(0).at(0).value<BusNotification>().userInfo.value("invocationDraft").toString(),
              QStringLiteral("/remember x"));
}

TEST(NotificationBus, PostByNameChecksWhatItCarries)
{
    NotificationBus bus;
    QObject model;
    QSignalSpy commands(&bus, &NotificationBus::composerCommandRequested);
    QSignalSpy runs(&bus, &NotificationBus::workspaceRunEvent);
    QSignalSpy all(&bus, &NotificationBus::posted);
    struct Case
    {
        const char *what;
        BusNotification n;
        bool accepted;
    };
    const auto model_ = ObjectIdentity::of(&model);
    const std::vector<Case> cases = {
        {"unknown name", {"ai.velko.mac.somethingElse", {}, {}}, false},
        {"run event without type", {names::workspaceRunEvent, {}, {{"sessionId", "S"}}}, false},
        {"run event with a number for the session",
         {names::workspaceRunEvent, {}, {{"type", "run.started"}, {"sessionId", 4}}},
         false},
        {"run event", {names::workspaceRunEvent, {}, {{"type", "run.started"}, {"sessionId", "S"}}}, true},
        {"share without its model", {names::shareRequested, {}, {}}, false},
        {"command without command or autonomy", {names::composerCommandRequested, model_, {{"agentID", "A"}}}, false},
        {"autonomy for an agent",
         {names::composerCommandRequested, model_, {{"autonomy", "full_auto"}, {"agentID", "A"}}},
         true},
        {"find", {names::findConversationsRequested, {}, {}}, true},
    };
    int accepted = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bus.post(c.n), c.accepted);
        accepted += c.accepted;
        EXPECT_EQ(all.count(), accepted) << "a rejected notification reaches no one";
    }
    ASSERT_EQ(commands.count(), 1);
    auto request = commands.at(0).at(1).value<velko::ComposerCommandRequest>();
    EXPECT_EQ(request.autonomy, QStringLiteral("full_auto"));
    EXPECT_EQ(request.agentID, QStringLiteral("A"));
    EXPECT_FALSE(request.command.has_value());
    ASSERT_EQ(runs.count(), 1);
}

TEST(NotificationBus, PostFromAnotherThreadArrivesOnTheBusThread)
{
    NotificationBus bus;
    QThread *deliveredOn = nullptr;
    QObject::connect(&bus, &NotificationBus::workspaceRunEvent,
                     [&](const velko::WorkspaceRunEventInfo &) { deliveredOn = QThread::currentThread(); });
    std::thread poster([&bus]() { bus.postWorkspaceRunEvent({QStringLiteral("run.started"), std::nullopt}); });
    poster.join();
    EXPECT_EQ(deliveredOn, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}
