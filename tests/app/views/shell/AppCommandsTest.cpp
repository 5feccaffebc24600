// The main window's menu bar: items enabled by role, key and selection,
// commands acting on the window and conversation in focus, and the outcome
// of a check for updates told to the person.
#include "app/views/shell/AppCommands.h"

#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "app/views/shell/WorkspaceWindow.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <stdexcept>

using velko::AppCommands;
using velko::WorkspaceRole;
using velko::WorkspaceWindow;

namespace {

class AppCommandsTest : public sessiontest::WorkspaceSessionTest
{
protected:
    void onTearDown() override
    {
        delete mainWindow;
        sessiontest::WorkspaceSessionTest::onTearDown();
    }

    // A root model on the test doubles; `fetch` answers the update feed.
    std::shared_ptr<velko::AppModel> appModel(velko::AppUpdater::Fetch fetch = {})
    {
        velko::AppModel::Platform platform;
        platform.credentials = std::make_shared<velko::test::CredentialStoreDouble>();
        platform.preferences = preferences;
        platform.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
        platform.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
        const velko::UpdateConfiguration feed{QStringLiteral("https://updates.example/feed.json"),
                                              QString::fromLatin1(QByteArray(32, 'k').toBase64())};
        platform.updater = velko::makeModel<velko::AppUpdater>(feed, QStringLiteral("1.0"), QStringLiteral("7"),
                                                               preferences.get(), std::move(fetch));
        platform.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
        platform.restoresAtStart = false;
        root = velko::makeModel<velko::AppModel>(std::move(platform));
        return root;
    }

    // A main window showing the session, with its menu bar.
    AppCommands *open(const std::shared_ptr<velko::WorkspaceSession> &session)
    {
        if (!root)
            appModel();
        delete mainWindow;
        mainWindow = new QMainWindow();
        mainWindow->setObjectName(QStringLiteral("main"));
        velko::SceneEnvironment scene;
        scene.model = root.get();
        scene.announcer = &announcer;
        company = new WorkspaceWindow(scene, session, mainWindow);
        mainWindow->setCentralWidget(company);
        auto *commands = new AppCommands(root.get(), mainWindow, [this]() { ++windowsOpened; });
        mainWindow->setMenuBar(commands->menuBar());
        mainWindow->resize(1200, 800);
        mainWindow->show();
        commands->update();
        return commands;
    }

    static bool enabled(const AppCommands *commands, const char *name)
    {
        QAction *item = commands->item(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item && item->isEnabled();
    }

    std::shared_ptr<velko::AppModel> root;
    QMainWindow *mainWindow = nullptr;
    WorkspaceWindow *company = nullptr;
    int windowsOpened = 0;
    velko::test::AccessibilityAnnouncerDouble announcer;
};

TEST_F(AppCommandsTest, ItemsFollowTheRoleTheKeyAndTheSelection)
{
    struct Case
    {
        const char *name;
        WorkspaceRole role;
        QSet<QString> scopes;
        bool newConversation, remove, agents;
    };
    const Case cases[] = {
        {"viewer", WorkspaceRole::viewer(), {"*"}, false, false, true},
        {"developer", WorkspaceRole::developer(), {"sessions:write", "runs:create"}, true, false, false},
        {"admin", WorkspaceRole::admin(), {"*"}, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listItems = {sessiontest::listedConversation("c1")};
        const auto session = make(identity(c.role, c.scopes));
        start(session);
        AppCommands *commands = open(session);
        session->setSelection(velko::ConversationSelection::session(QStringLiteral("c1")));
        commands->update();
        EXPECT_EQ(enabled(commands, "newConversation"), c.newConversation);
        EXPECT_EQ(enabled(commands, "delete"), c.remove);
        EXPECT_EQ(enabled(commands, "showAgents"), c.agents);
        EXPECT_TRUE(enabled(commands, "markRead"));
        EXPECT_TRUE(enabled(commands, "openInNewWindow"));
        EXPECT_TRUE(enabled(commands, "toggleInspector"));
        EXPECT_FALSE(enabled(commands, "discardDraft"));
        // An API key creates no company.
        EXPECT_FALSE(enabled(commands, "newCompany"));
    }

    // A page: nothing about a conversation.
    const auto session = make();
    AppCommands *commands = open(session);
    session->setSelection(velko::ConversationSelection::company());
    commands->update();
    EXPECT_FALSE(enabled(commands, "toggleInspector"));
    EXPECT_FALSE(enabled(commands, "showFiles"));
    EXPECT_FALSE(enabled(commands, "pin"));
    EXPECT_FALSE(enabled(commands, "print"));
    EXPECT_FALSE(enabled(commands, "send"));
    EXPECT_TRUE(enabled(commands, "showInbox"));
    EXPECT_TRUE(enabled(commands, "closeWindow"));
}

TEST_F(AppCommandsTest, ViewCommandsChangeTheWindowAndTheirTitlesFollow)
{
    const auto session = make();
    AppCommands *commands = open(session);
    session->startNewConversation(std::optional<QString>());

    // The sidebar.
    commands->item("toggleSidebar")->trigger();
    EXPECT_EQ(company->sidebarVisibility(), velko::SidebarVisibility::detailOnly);
    commands->update();
    EXPECT_EQ(commands->item("toggleSidebar")->text(), "Show Sidebar");

    // An inspector pane opens the inspector on it.
    commands->item("showFiles")->trigger();
    EXPECT_TRUE(company->showsInspector());
    EXPECT_EQ(company->inspectorTab(), velko::InspectorTab::files);
    commands->update();
    EXPECT_TRUE(commands->item("showFiles")->isChecked());
    EXPECT_FALSE(commands->item("showActivity")->isChecked());
    EXPECT_EQ(commands->item("toggleInspector")->text(), "Hide Inspector");

    // A filter is the window's and is kept with it.
    commands->item("filter.unread")->trigger();
    EXPECT_EQ(company->sidebarFilter(), velko::SidebarFilter::unread);
    EXPECT_EQ(preferences->stringValue(QStringLiteral("scene.main.sidebar.filter")), QStringLiteral("unread"));
    commands->update();
    EXPECT_TRUE(commands->item("filter.unread")->isChecked());
    EXPECT_FALSE(commands->item("filter.all")->isChecked());

    // The draft can be thrown away; New Window asks for a window.
    EXPECT_TRUE(commands->item("discardDraft")->isEnabled());
    commands->item("newWindow")->trigger();
    EXPECT_EQ(windowsOpened, 1);
}

TEST_F(AppCommandsTest, ConversationCommandsActOnTheConversationInFocus)
{
    const auto session = make(identity(WorkspaceRole::developer(), {"sessions:write", "runs:create", "agents:read"}));
    AppCommands *commands = open(session);
    session->startNewConversation(std::optional<QString>());
    ASSERT_TRUE(spin([&] { return commands->conversationActions() != nullptr; }));
    EXPECT_EQ(commands->conversationActions()->model, session->draftModel());

    QList<velko::ComposerCommandRequest> requests;
    QObject::connect(
        root->bus().get(), &velko::NotificationBus::composerCommandRequested,
        [&](const velko::ObjectIdentity &, const velko::ComposerCommandRequest &r) { requests.append(r); });
    commands->update();
    // Agent settings with "agents:read"; no memory without "memory:write".
    ASSERT_TRUE(commands->item("agentSettings")->isEnabled());
    EXPECT_FALSE(commands->item("remember")->isEnabled());
    commands->item("agentSettings")->trigger();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.constLast().command, "agentSettings");

    // Nothing to print or send in an empty draft; typing makes it sendable.
    EXPECT_FALSE(commands->item("print")->isEnabled());
    EXPECT_FALSE(commands->item("send")->isEnabled());
    session->draftModel()->setDraftText(QStringLiteral("Hello"));
    ASSERT_TRUE(spin([&] { return commands->item("send")->isEnabled(); }));
    commands->item("send")->trigger();
    EXPECT_EQ(session->draftModel()->outbox().size(), 1);
}

TEST_F(AppCommandsTest, AFailedCheckForUpdatesIsToldToThePersonWhoAskedForIt)
{
    appModel([](QUrl) -> vrax::Task<QByteArray> {
        throw std::runtime_error("unreachable");
        co_return QByteArray();
    });
    AppCommands *commands = open(make());
    ASSERT_TRUE(commands->item("checkForUpdates")->isEnabled());
    EXPECT_FALSE(commands->item("updateAvailable")->isVisible());
    commands->item("checkForUpdates")->trigger();
    ASSERT_TRUE(spin([&] { return commands->updateAlert() != nullptr; }));
    EXPECT_EQ(commands->updateAlert()->text(), "Couldn't Check for Updates");
    EXPECT_EQ(commands->updateAlert()->informativeText(), "Couldn't reach the update server.");
    ASSERT_TRUE(spin([&] { return commands->item("checkForUpdates")->isEnabled(); }));

    // A check nobody asked for in this window (automatic) shows nothing here.
    commands->updateAlert()->close();
    ASSERT_TRUE(spin([&] { return commands->updateAlert() == nullptr; }));
    root->updater()->checkForUpdates();
    settle();
    EXPECT_EQ(commands->updateAlert(), nullptr);
}

} // namespace

namespace {

// A view that shows one file, as the files inspector does.
class AppCommandsFilePublisher : public QWidget, public velko::FocusedActionPublisher
{
public:
    std::optional<velko::FileActions> fileActions() const override { return file; }
    std::optional<velko::FileActions> file;
};

TEST(AppCommandsFiles, FileItemsActOnTheFileInFocus)
{
    QMainWindow window;
    auto *shown = new AppCommandsFilePublisher;
    auto *field = new QLineEdit(shown);
    auto *elsewhere = new QLineEdit;
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(shown);
    layout->addWidget(elsewhere);
    window.setCentralWidget(central);
    auto *commands = new AppCommands(nullptr, &window, {});
    window.setMenuBar(commands->menuBar());
    window.show();
    window.activateWindow();

    int opened = 0;
    int looked = 0;
    shown->file = velko::FileActions{QStringLiteral("f1")};
    shown->file->canOpen = true;
    shown->file->canQuickLook = false;
    shown->file->open = [&]() { ++opened; };
    shown->file->quickLook = [&]() { ++looked; };
    shown->file->saveAs = []() {};

    field->setFocus();
    ASSERT_TRUE(velkotest::spinUntil([&] { return QApplication::focusWidget() == field; }, std::chrono::seconds(5)));
    commands->update();
    EXPECT_TRUE(commands->item("openFile")->isEnabled());
    EXPECT_TRUE(commands->item("saveFileAs")->isEnabled());
    EXPECT_FALSE(commands->item("quickLook")->isEnabled()); // this file cannot be previewed
    EXPECT_FALSE(commands->item("printFile")->isEnabled());
    commands->item("openFile")->trigger();
    commands->item("quickLook")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(looked, 0);

    // Focus elsewhere: no file to act on.
    elsewhere->setFocus();
    ASSERT_TRUE(
        velkotest::spinUntil([&] { return QApplication::focusWidget() == elsewhere; }, std::chrono::seconds(5)));
    commands->update();
    EXPECT_FALSE(commands->item("openFile")->isEnabled());
    commands->item("openFile")->trigger();
    EXPECT_EQ(opened, 1);
}

} // namespace
