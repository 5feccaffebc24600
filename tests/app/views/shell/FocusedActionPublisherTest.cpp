// Menu commands find the bundle nearest to the focus, compare bundles by
// their flags (never their actions), and hear once per turn that the focus moved.
#include "app/views/shell/FocusedActionPublisher.h"

#include "tests/support/SpinUntil.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

using velko::AgentActions;
using velko::FileActions;
using velko::FocusedActionPublisher;

namespace {

class FilePane : public QWidget, public FocusedActionPublisher
{
public:
    std::optional<FileActions> files;
    std::optional<FileActions> fileActions() const override { return files; }
};

TEST(FocusedActions, TheNearestPublisherOfTheKindAnswersAndOthersAreSkipped)
{
    FilePane outer;
    FileActions outerFile;
    outerFile.id = QStringLiteral("outer");
    outer.files = outerFile;
    auto *inner = new FilePane; // publishes no file
    inner->setParent(&outer);
    auto *field = new QLineEdit(inner);

    const auto found = velko::focusedBundle(field, &FocusedActionPublisher::fileActions);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "outer");
    EXPECT_FALSE(velko::focusedBundle(field, &FocusedActionPublisher::agentActions));
    EXPECT_FALSE(velko::focusedBundle<FileActions>(nullptr, &FocusedActionPublisher::fileActions));
}

TEST(FocusedActions, BundlesCompareByTheirFlagsNotTheirActions)
{
    FileActions a;
    a.id = QStringLiteral("f1");
    FileActions b = a;
    b.open = []() {};
    EXPECT_EQ(a, b);
    b.canQuickLook = false; // absent differs from false
    EXPECT_NE(a, b);

    AgentActions x;
    x.id = QStringLiteral("a1");
    AgentActions y = x;
    y.talk = []() {};
    EXPECT_EQ(x, y);
    y.show = []() {}; // whether "show" is offered counts
    EXPECT_NE(x, y);

    // A window's commands: names of other companies, new project and agents do not count.
    velko::WorkspaceSummary globex;
    globex.id = QStringLiteral("w2");
    globex.name = QStringLiteral("Globex");
    velko::WorkspaceActions w;
    w.otherWorkspaces = {globex};
    velko::WorkspaceActions v = w;
    v.otherWorkspaces.first().name = QStringLiteral("Globex Corporation");
    v.newProject = []() {};
    v.showAgents = []() {};
    v.refresh = []() {};
    EXPECT_EQ(w, v);
    v.openSelectionInNewWindow = []() {};
    EXPECT_NE(w, v);
    v = w;
    v.sidebarFilter = velko::SidebarFilter::unread;
    EXPECT_NE(w, v);
    v = w;
    v.otherWorkspaces.first().id = QStringLiteral("w3");
    EXPECT_NE(w, v);
}

TEST(FocusedActions, MovingTheFocusIsAnnouncedOncePerTurn)
{
    QWidget window;
    auto *first = new QLineEdit(&window);
    auto *second = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    velkotest::spinUntil([]() { return false; }, std::chrono::milliseconds(50));
    velko::FocusedActionsWatcher watcher;
    QSignalSpy changed(&watcher, &velko::FocusedActionsWatcher::focusedActionsChanged);
    second->setFocus();
    first->setFocus();
    watcher.republish();
    ASSERT_TRUE(velkotest::spinUntil([&] { return !changed.isEmpty(); }, std::chrono::seconds(2)));
    velkotest::spinUntil([]() { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(changed.size(), 1);
}

} // namespace
