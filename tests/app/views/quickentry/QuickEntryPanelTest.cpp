// The quick-entry panel: a window of its own titled "Quick Message", sized by
// the text scale, closed by Escape and by leaving the application unless a
// dialog of ours is open; what it shows, at text scale 1.0 and 1.5.

#include "app/platform/Preferences.h"
#include "app/quickentry/QuickEntryController.h"
#include "app/views/quickentry/QuickEntryPanelPresenter.h"
#include "app/views/quickentry/QuickEntryView.h"
#include "tests/support/app/GoldenImage.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using velko::QuickEntryController;
using velko::QuickEntryPanelPresenter;

class QuickEntryPanelTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuickEntryPanelPresenter> make(double scale = 1.0)
    {
        preferences.setValue(QStringLiteral("content.textScale"), scale);
        auto presenter = std::make_unique<QuickEntryPanelPresenter>(controller, &preferences);
        controller->onPresent = [p = presenter.get()]() { p->show(); };
        return presenter;
    }
    void leaveTheApplication() { emit qApp->applicationStateChanged(Qt::ApplicationInactive); }

    velko::Preferences preferences{std::make_unique<velko::test::PreferencesStorageDouble>()};
    std::shared_ptr<QuickEntryController> controller = velko::makeModel<QuickEntryController>();
};

TEST_F(QuickEntryPanelTest, IsAFloatingWindowOfItsOwnSizedByTheTextScale)
{
    struct Case
    {
        double scale;
        QSize size;
        QSize minimum;
    };
    for (const Case &c : {Case{1.0, {560, 360}, {460, 332}}, Case{1.5, {560, 420}, {460, 392}}}) {
        SCOPED_TRACE(c.scale);
        auto presenter = make(c.scale);
        controller->present();
        QWidget *panel = presenter->panel();
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_FALSE(panel->parentWidget());
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Quick Message"));
        EXPECT_EQ(panel->size(), c.size);
        EXPECT_EQ(panel->minimumSize(), c.minimum);
    }
    // Another scale later keeps the size the panel has; only its least size follows.
    auto presenter = make(1.0);
    controller->present();
    presenter->panel()->resize(600, 500);
    presenter->dismiss();
    preferences.setValue(QStringLiteral("content.textScale"), 1.5);
    controller->present();
    EXPECT_EQ(presenter->panel()->size(), QSize(600, 500));
    EXPECT_EQ(presenter->panel()->minimumSize(), QSize(460, 392));

    // Where the person put it, it opens again.
    presenter->panel()->move(presenter->panel()->pos() + QPoint(40, 30));
    const QPoint moved = presenter->panel()->pos();
    presenter->dismiss();
    controller->present();
    EXPECT_EQ(presenter->panel()->pos(), moved);
}

TEST_F(QuickEntryPanelTest, TheEditorHasTheKeyboardAndEscapeClosesThePanel)
{
    auto presenter = make();
    controller->present();
    QWidget *panel = presenter->panel();
    QApplication::setActiveWindow(panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hello"));
    EXPECT_EQ(controller->currentDraft()->text(), QStringLiteral("Hello"));
    EXPECT_FALSE(presenter->view()->sendButton()->isEnabled()) << "signed out: nothing can be sent";

    ASSERT_TRUE(controller->onChooseFiles);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(controller->onChooseFiles) << "a closed panel offers no file picker";
    EXPECT_EQ(controller->currentDraft()->text(), QStringLiteral("Hello")) << "closing keeps the draft";
}

TEST_F(QuickEntryPanelTest, LeavingTheApplicationClosesThePanelUnlessADialogOfOursIsOpen)
{
    auto presenter = make();
    controller->present();
    presenter->view()->chooseFiles();
    ASSERT_TRUE(presenter->view()->isChoosingFiles());
    leaveTheApplication();
    EXPECT_TRUE(presenter->panel()->isVisible()) << "the file picker is open";

    // Every dialog closed (the picker, and any an earlier test left open).
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    QCoreApplication::processEvents();
    leaveTheApplication();
    EXPECT_FALSE(presenter->panel()->isVisible());
}

TEST_F(QuickEntryPanelTest, GoldenImagesAtBothTextScales)
{
    velko::test::PinnedLook look;
    QTemporaryDir folder;
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("notes");
    notes.close();
    controller->importFromServices({QStringLiteral("Summarise the attached notes for the Monday review."),
                                    {QUrl::fromLocalFile(notes.fileName())}});
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        auto presenter = make(scale);
        controller->present();
        QCoreApplication::processEvents();
        const char *name = scale == 1.0 ? "panel-1.0" : "panel-1.5";
        EXPECT_TRUE(
            velko::test::matchesGolden(*presenter->panel(), velko::test::goldenPath("app/views/quickentry", name)));
    }
}

} // namespace
