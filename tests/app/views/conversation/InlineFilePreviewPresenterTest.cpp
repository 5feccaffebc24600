// The one preview of the files inside a conversation's messages: held only
// while the page is shown and may read files from a live directory, made anew
// when that changes, and the page's one alert for failed saves.
#include "app/views/conversation/InlineFilePreviewPresenter.h"

#include "app/files/InlineFilePreview.h"
#include "tests/app/files/FilesTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

using velko::InlineFilePreviewPresenter;

namespace {

class InlineFilePreviewPresenterTest : public velko::test::FilesFixture
{
protected:
    InlineFilePreviewPresenter *make()
    {
        InlineFilePreviewPresenter::Setup setup;
        setup.contextID = &page;
        setup.contextIsCurrent = []() { return true; };
        setup.store = [this]() { return store; };
        setup.canReadFiles = [this]() { return canRead; };
        setup.cacheEpoch = [this]() { return epoch; };
        setup.show = [this](const QUrl &url) { shown.append(url); };
        return new InlineFilePreviewPresenter(setup, &page);
    }

    QList<QMessageBox *> alerts() const
    {
        QList<QMessageBox *> open;
        for (QMessageBox *box : page.findChildren<QMessageBox *>())
            if (box->isVisible())
                open.append(box);
        return open;
    }

    QWidget page;
    std::shared_ptr<velko::FileDirectory> store;
    bool canRead = true;
    qint64 epoch = 1;
    QList<QUrl> shown;
};

TEST_F(InlineFilePreviewPresenterTest, APreviewIsHeldOnlyWhileThePageIsShownAndMayReadFromALiveDirectory)
{
    page.show();
    InlineFilePreviewPresenter *presenter = make();
    presenter->appear();
    EXPECT_FALSE(presenter->preview()) << "no directory, no preview";

    store = makeDirectory(nullptr);
    presenter->refreshContext();
    const std::shared_ptr<velko::InlineFilePreview> first = presenter->preview();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isCurrent());
    presenter->refreshContext();
    EXPECT_EQ(presenter->preview(), first) << "an unchanged context keeps the preview";

    struct Change
    {
        const char *name;
        std::function<void()> apply;
        bool hasPreview;
    };
    const QList<Change> changes{
        {"reading files no longer allowed", [this] { canRead = false; }, false},
        {"allowed again", [this] { canRead = true; }, true},
        {"signed out: the cache epoch moved", [this] { ++epoch; }, true},
        {"another directory", [this] { store = makeDirectory(nullptr); }, true},
        {"the directory torn down", [this] { store->tearDown(); }, false},
    };
    std::shared_ptr<velko::InlineFilePreview> before = first;
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        presenter->refreshContext();
        EXPECT_FALSE(before && before->isCurrent()) << "the old preview is closed";
        EXPECT_EQ(bool(presenter->preview()), change.hasPreview);
        EXPECT_NE(presenter->preview(), before);
        before = presenter->preview();
    }

    store = makeDirectory(nullptr);
    presenter->refreshContext();
    const auto shownPreview = presenter->preview();
    ASSERT_TRUE(shownPreview);
    presenter->disappear();
    EXPECT_FALSE(presenter->isMounted());
    EXPECT_FALSE(presenter->preview()) << "a page off screen holds no preview";
    EXPECT_FALSE(shownPreview->isCurrent());
}

TEST_F(InlineFilePreviewPresenterTest, SaveFailuresShowInThePagesOneAlertOnlyWhileItIsOnScreen)
{
    page.show();
    InlineFilePreviewPresenter *presenter = make();
    const InlineFilePreviewPresenter::SaveFailure early{QUuid::createUuid(), QStringLiteral("plan.txt"),
                                                        QStringLiteral("The disk is full.")};
    EXPECT_FALSE(presenter->reportSaveFailure(early)) << "before the page shows, the file view tells it itself";

    presenter->appear();
    ASSERT_TRUE(presenter->reportSaveFailure(early));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts()[0]->text(), QStringLiteral("Couldn't Save “plan.txt”"));
    EXPECT_EQ(alerts()[0]->informativeText(), QStringLiteral("The disk is full."));

    const InlineFilePreviewPresenter::SaveFailure later{QUuid::createUuid(), QStringLiteral("notes.md"),
                                                        QStringLiteral("Permission denied.")};
    ASSERT_TRUE(presenter->reportSaveFailure(later));
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts().size(), 1) << "a second failure replaces the first";
    EXPECT_EQ(alerts()[0]->text(), QStringLiteral("Couldn't Save “notes.md”"));
    EXPECT_EQ(presenter->currentFailure(), later);

    QTest::mouseClick(alerts()[0]->buttons().first(), Qt::LeftButton);
    EXPECT_FALSE(presenter->currentFailure()) << "dismissing the alert clears it";

    presenter->disappear();
    EXPECT_FALSE(presenter->reportSaveFailure(later));
    EXPECT_TRUE(alerts().isEmpty());
}

} // namespace
