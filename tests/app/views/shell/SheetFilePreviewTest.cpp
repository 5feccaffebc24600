// A file-preview sheet's menu commands stay with the showing they were made
// for: shown again, moved to another window or hidden, an older bundle's
// Quick Look does nothing and offers nothing to the menus.
#include "app/shell/FocusedActions.h"

#include "tests/support/SpinUntil.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

using velko::FileActions;
using velko::SheetFilePreviewActions;
using velko::SheetFilePreviewContext;

namespace {

class SheetFilePreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(500, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(spin([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
        sheet = new QDialog(&window);
        sheet->resize(300, 200);
        sheet->open();
        ASSERT_TRUE(spin([&] { return QGuiApplication::focusWindow() == sheet->windowHandle(); }));
        // The sheet shows: its context is visible, in its window.
        context->attach(sheet->windowHandle());
        context->isVisible = true;
        context->renew();
        settle();
    }
    void TearDown() override { delete sheet; }

    static void settle()
    {
        velkotest::spinUntil([]() { return false; }, std::chrono::milliseconds(20));
    }
    static bool spin(const std::function<bool()> &done) { return velkotest::spinUntil(done, std::chrono::seconds(5)); }

    FileActions previewed(bool canQuickLook = true)
    {
        FileActions file;
        file.id = QStringLiteral("f1");
        file.canOpen = true;
        file.canPrint = true;
        file.canQuickLook = canQuickLook;
        file.quickLook = [this]() { ++quickLooks; };
        return file;
    }

    QWidget window;
    QDialog *sheet = nullptr;
    std::shared_ptr<SheetFilePreviewContext> context = std::make_shared<SheetFilePreviewContext>();
    int quickLooks = 0;
};

TEST_F(SheetFilePreviewTest, ACurrentBundleOffersOnlyQuickLookToTheMenus)
{
    const SheetFilePreviewActions bundle = SheetFilePreviewActions::make(context, previewed());
    ASSERT_TRUE(bundle.isCurrent());
    const std::optional<FileActions> menu = bundle.menuFileActions();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->id, context->id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("|f1"));
    EXPECT_FALSE(menu->canOpen);
    EXPECT_FALSE(menu->canPrint);
    EXPECT_EQ(menu->canQuickLook, std::optional<bool>(true));
    EXPECT_FALSE(menu->shareURL);
    menu->quickLook();
    EXPECT_EQ(quickLooks, 1);

    // A file that cannot be previewed offers nothing.
    EXPECT_FALSE(SheetFilePreviewActions::make(context, previewed(false)).menuFileActions());
}

TEST_F(SheetFilePreviewTest, ShowingAgainMovingOrHidingMakesOlderBundlesStale)
{
    const SheetFilePreviewActions shown = SheetFilePreviewActions::make(context, previewed());
    const std::optional<FileActions> menu = shown.menuFileActions();
    ASSERT_TRUE(menu);

    // Shown again: a fresh identity.
    QSignalSpy changed(context.get(), &SheetFilePreviewContext::changed);
    context->renew();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(shown.isCurrent());
    EXPECT_FALSE(shown.menuFileActions());
    menu->quickLook();
    shown.quickLook();
    EXPECT_EQ(quickLooks, 0);

    // Moved to another window: fresh on the next turn; the same window again changes nothing.
    const SheetFilePreviewActions current = SheetFilePreviewActions::make(context, previewed());
    ASSERT_TRUE(current.isCurrent());
    context->attach(sheet->windowHandle());
    settle();
    EXPECT_TRUE(current.isCurrent());
    QWidget other;
    other.winId();
    context->attach(other.windowHandle());
    settle();
    EXPECT_FALSE(current.isCurrent());
    context->attach(sheet->windowHandle());
    settle();

    // Hidden.
    const SheetFilePreviewActions beforeHiding = SheetFilePreviewActions::make(context, previewed());
    ASSERT_TRUE(beforeHiding.isCurrent());
    context->isVisible = false;
    context->renew();
    EXPECT_FALSE(beforeHiding.isCurrent());
}

TEST_F(SheetFilePreviewTest, ASheetOverThePreviewOrAnotherKeyWindowIsNotCurrent)
{
    const SheetFilePreviewActions bundle = SheetFilePreviewActions::make(context, previewed());
    ASSERT_TRUE(bundle.isCurrent());
    auto *over = new QDialog(sheet);
    over->open();
    ASSERT_TRUE(spin([&] { return over->isVisible(); }));
    EXPECT_FALSE(bundle.isCurrent());
    delete over;
    settle();
    sheet->activateWindow();
    ASSERT_TRUE(spin([&] { return bundle.isCurrent(); }));

    // The window under the sheet is not a sheet itself.
    auto windowContext = std::make_shared<SheetFilePreviewContext>();
    windowContext->attach(window.windowHandle());
    windowContext->isVisible = true;
    settle();
    window.activateWindow();
    settle();
    EXPECT_FALSE(SheetFilePreviewActions::make(windowContext, previewed()).isCurrent());
}

TEST(SheetFilePreviewEqualityTest, BundlesCompareByContextShowingWindowAndFile)
{
    auto context = std::make_shared<SheetFilePreviewContext>();
    SheetFilePreviewActions a = SheetFilePreviewActions::make(context, FileActions{QStringLiteral("f1")});
    SheetFilePreviewActions b = a;
    b.actions.open = []() {};
    EXPECT_EQ(a, b); // actions never count
    b.windowID = static_cast<const void *>(&b);
    EXPECT_NE(a, b); // absent equals only absent
    FileActions unknown{QStringLiteral("f1")};
    FileActions refused{QStringLiteral("f1")};
    refused.canQuickLook = false;
    EXPECT_NE(unknown, refused);
}

} // namespace
