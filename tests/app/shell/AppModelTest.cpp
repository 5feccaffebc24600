// The root model's quit path (what unsent work stops a quit, what the person
// is asked), its sign-out duties and its window bookkeeping.
#include "tests/app/shell/AppModelFixture.h"

#include "app/auth/Identity.h"
#include "app/conversations/ConversationModel.h"
#include "app/decisions/WorkspaceStatus.h"
#include "app/files/FileByteCache.h"
#include "app/foundation/service/ConnectivityMonitor.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>

using velko::AppModel;
using velko::ConversationModel;

namespace {

class AppModelTest : public velko::test::AppModelFixture
{
protected:
    void beforeTearDown() override
    {
        for (const auto &c : conversations)
            c->tearDown();
        conversations.clear();
    }

    std::shared_ptr<ConversationModel> conversation(const QString &draft)
    {
        velko::ConversationModelSetup setup;
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.workspaceID = QStringLiteral("w1");
        vrax::Configuration c;
        c.apiKey = QStringLiteral("vk_t_s");
        c.baseURL = server.url();
        auto made = velko::makeModel<ConversationModel>(vrax::VRAXClient(c, transport), model->connectivity(), setup);
        made->setDraftText(draft);
        conversations.append(made);
        return made;
    }

    QList<std::shared_ptr<ConversationModel>> conversations;
};

TEST_F(AppModelTest, QuittingWithNothingUnsentEndsAtOnceAndRemovesStagedFiles)
{
    make(false);
    const QString staged = staging.stage("png bytes", QStringLiteral("paste.png"));
    QSignalSpy approved(model.get(), &AppModel::quitApproved);
    QSignalSpy asked(model.get(), &AppModel::quitConfirmationNeeded);
    model->requestQuit();
    model->requestQuit(); // a second request while the first waits starts nothing new
    ASSERT_TRUE(spin([&] { return approved.size() > 0; }));
    settle();
    EXPECT_EQ(approved.size(), 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFile::exists(staged));
}

TEST_F(AppModelTest, DraftsOfOpenConversationsAreCountedAndThePersonIsAskedFirst)
{
    make(false);
    const auto typed = conversation(QStringLiteral("Plan the launch\nwith the team"));
    const auto blank = conversation(QStringLiteral(" ")); // typed blanks are still typed
    const auto empty = conversation(QString());
    const QUuid source = model->addUnsentWorkSource([&]() {
        return AppModel::unsentWorkOf(*typed) + AppModel::unsentWorkOf(*blank) + AppModel::unsentWorkOf(*empty);
    });
    QSignalSpy approved(model.get(), &AppModel::quitApproved);
    QSignalSpy asked(model.get(), &AppModel::quitConfirmationNeeded);

    model->requestQuit();
    ASSERT_TRUE(spin([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked.first().first().toStringList(), (QStringList{"Plan the launch", " "}));
    EXPECT_TRUE(approved.isEmpty());

    // Cancel keeps the application; a later quit asks again.
    model->answerQuit(false);
    EXPECT_FALSE(model->isWaitingForQuit());
    settle();
    EXPECT_TRUE(approved.isEmpty());
    model->requestQuit();
    ASSERT_TRUE(spin([&] { return asked.size() == 2; }));
    model->answerQuit(true);
    EXPECT_EQ(approved.size(), 1);

    model->removeUnsentWorkSource(source);
    EXPECT_TRUE(model->unsentWork().isEmpty());
}

TEST_F(AppModelTest, QueuedMessagesThatCouldNotBeStoredStopTheQuit)
{
    // A folder where the queue's file cannot be written.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    velko::ConversationFollowUpQueues blocked{nullptr, dir.filePath(QStringLiteral("blocked/FollowUpQueues"))};
    auto queue = blocked.queue(QStringLiteral("p1"), QStringLiteral("w1"), QStringLiteral("s1"),
                               vrax::VRAXClient(vrax::Configuration{}, transport));
    ASSERT_TRUE(spin([&] { return queue->storageTaskCount() == 0; }));
    queue->enqueue(QStringLiteral("Send the report"), {}, std::nullopt);
    ASSERT_TRUE(spin([&] { return queue->storageTaskCount() == 0; }));

    AppModel::Platform p;
    p.credentials = store;
    p.preferences = preferences;
    p.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
    p.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
    p.followUpQueues = &blocked;
    p.staging = &staging;
    p.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
    p.restoresAtStart = false;
    model = velko::makeModel<AppModel>(std::move(p));

    QSignalSpy asked(model.get(), &AppModel::quitConfirmationNeeded);
    model->requestQuit();
    ASSERT_TRUE(spin([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked.first().first().toStringList(), QStringList{"Send the report"});
    model->answerQuit(false);
    EXPECT_FALSE(queue->isWaitingForQuit());
}

TEST_F(AppModelTest, ASwitchOfCompanyAsksFirstOnlyWhileUnsentWorkIsOpen)
{
    make(false);
    QString askedTitle, askedMessage;
    std::function<void()> perform;
    model->onSwitchNeedsConfirmation = [&](const QString &title, const QString &message, std::function<void()> p) {
        askedTitle = title;
        askedMessage = message;
        perform = std::move(p);
    };
    velko::WorkspaceSummary beta;
    beta.id = QStringLiteral("w2");
    beta.name = QStringLiteral("Beta");
    int held = 0;

    // Only empty drafts: the switch starts at once, without a notice.
    const auto empty = conversation(QString());
    const QUuid source = model->addUnsentWorkSource([&]() { return AppModel::unsentWorkOf(*empty); });
    model->confirmWorkspaceSwitch(beta, [&held]() { ++held; });
    EXPECT_EQ(held, 1);
    EXPECT_FALSE(perform);

    // A single blank typed is unsent work: the person is asked, and only the action switches.
    empty->setDraftText(QStringLiteral(" "));
    model->confirmWorkspaceSwitch(beta, [&held]() { ++held; });
    EXPECT_EQ(held, 1);
    EXPECT_EQ(askedTitle, "Switch to “Beta”?");
    EXPECT_TRUE(askedMessage.startsWith("Unsent messages, attached files and drafts in “"));
    ASSERT_TRUE(perform);
    perform();
    EXPECT_EQ(held, 2);
    model->removeUnsentWorkSource(source);
}

TEST_F(AppModelTest, TheQuitAlertListsThreeLinesInQuotesAndAnEllipsisForMore)
{
    EXPECT_EQ(AppModel::quitAlertText({"one"}), "If you quit now, these queued messages will be lost:\n“one”\n\n"
                                                "Cancel keeps Velko AI open so you can recover them.");
    EXPECT_EQ(AppModel::quitAlertText({"1", "2", "3", "4", "5"}),
              "If you quit now, these queued messages will be lost:\n“1”\n“2”\n“3”\n…\n\n"
              "Cancel keeps Velko AI open so you can recover them.");
}

TEST_F(AppModelTest, EverySignOutRaisesTheStoredFileCacheEpoch)
{
    velko::FileByteCache::setEpochForTesting(0);
    preferences->setValue(QStringLiteral("fileCacheEpoch"), qint64(4));
    make(); // an empty keyring: restoring signs out
    ASSERT_TRUE(spin([&] { return model->auth()->phase().is(velko::AuthPhase::Kind::signedOut); }));
    EXPECT_EQ(model->fileCacheEpoch(), 5);
    EXPECT_EQ(preferences->integerValue(QStringLiteral("fileCacheEpoch")), 5);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AppModelTest, TheStatusCountsPollOnlyWhileTheMenuBarExtraIsShown)
{
    make(false);
    EXPECT_FALSE(model->showsMenuBarExtra());
    EXPECT_FALSE(model->status()->isEnabled());
    model.reset();

    preferences->setValue(QStringLiteral("menuBar.showsExtra"), true);
    make(false);
    EXPECT_TRUE(model->status()->isEnabled());
    model->setShowsMenuBarExtra(false);
    EXPECT_EQ(preferences->boolValue(QStringLiteral("menuBar.showsExtra")), false);
    EXPECT_FALSE(model->status()->isEnabled());
}

TEST_F(AppModelTest, WindowCountNeverFallsBelowZeroAndTheFirstOpenActionStays)
{
    make(false);
    int opened = 0;
    model->setOpenMainWindowAction([&opened]() { ++opened; });
    model->setOpenMainWindowAction([]() { ADD_FAILURE() << "a later action replaced the first"; });
    model->mainWindowDidDisappear();
    EXPECT_EQ(model->openWindowCount(), 0);

    // No window: one is opened, and a second call within 2 seconds opens nothing more.
    model->showMainWindow();
    model->showMainWindow();
    EXPECT_EQ(opened, 1);
    model->mainWindowDidAppear();
    model->mainWindowDidAppear();
    EXPECT_EQ(model->openWindowCount(), 2);
    model->mainWindowDidDisappear();
    EXPECT_EQ(model->openWindowCount(), 1);
}

} // namespace
