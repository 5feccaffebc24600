#include "app/files/InlineFilePreview.h"

#include "tests/app/files/FilesTestSupport.h"

#include "sdk/core/async/Promise.h"

using velko::InlineFilePreview;
using velko::test::FilesFixture;

namespace {

// Loaders the test answers by hand, and a lease book instead of a cache.
class InlineFilePreviewTest : public FilesFixture
{
protected:
    std::shared_ptr<InlineFilePreview> make()
    {
        InlineFilePreview::Setup setup;
        setup.contextIsCurrent = [this]() { return contextHolds; };
        setup.readCacheEpoch = [this]() { return epoch; };
        setup.pin = [this](QList<QUrl> urls) { return pinTask(this, urls); };
        setup.unpin = [this](QUuid id) {
            held.remove(id);
            ended.append(id);
        };
        return velko::makeModel<InlineFilePreview>(setup);
    }

    static vrax::Task<std::optional<QUuid>> pinTask(InlineFilePreviewTest *self, QList<QUrl> urls)
    {
        if (!self->leasesGranted)
            co_return std::nullopt;
        const QUuid id = QUuid::createUuid();
        self->held.insert(id, urls.value(0));
        co_return id;
    }

    // A loader that waits until the test answers it.
    InlineFilePreview::Loader waitingLoader()
    {
        auto made = vrax::makePromise<std::optional<QUrl>>();
        answers.append(std::make_shared<vrax::Promise<std::optional<QUrl>>>(std::move(made.first)));
        auto pending = std::make_shared<vrax::Pending<std::optional<QUrl>>>(std::move(made.second));
        return [pending]() { return awaitPending(pending); };
    }
    static vrax::Task<std::optional<QUrl>> awaitPending(std::shared_ptr<vrax::Pending<std::optional<QUrl>>> pending)
    {
        co_return co_await std::move(*pending);
    }
    void settle()
    {
        spin([]() { return false; }, std::chrono::milliseconds(30));
    }

    bool contextHolds = true;
    bool leasesGranted = true;
    qint64 epoch = 3;
    QHash<QUuid, QUrl> held;
    QList<QUuid> ended;
    QList<std::shared_ptr<vrax::Promise<std::optional<QUrl>>>> answers;
};

const QUrl first = QUrl::fromLocalFile(QStringLiteral("/cache/a/first.pdf"));
const QUrl second = QUrl::fromLocalFile(QStringLiteral("/cache/b/second.pdf"));

TEST_F(InlineFilePreviewTest, OnlyTheLatestRequestPublishesAndTheOldLeaseEndsAfterTheNewFileShows)
{
    auto preview = make();
    preview->open(waitingLoader());
    preview->open(waitingLoader());
    EXPECT_TRUE(preview->isLoading());
    answers[1]->fulfil(first);
    settle();
    EXPECT_EQ(preview->currentPreviewURL(), first);
    EXPECT_FALSE(preview->isLoading());
    answers[0]->fulfil(second); // the replaced request answers late
    settle();
    EXPECT_EQ(preview->currentPreviewURL(), first);
    EXPECT_EQ(held.size(), 1);

    // A second file: the first stays until the second is published.
    preview->open(waitingLoader());
    settle();
    EXPECT_EQ(preview->currentPreviewURL(), first);
    answers[2]->fulfil(second);
    settle();
    EXPECT_EQ(preview->currentPreviewURL(), second);
    EXPECT_EQ(held.size(), 1);
    EXPECT_EQ(held.begin().value(), second);

    // A loader without a file leaves the shown one.
    preview->open(waitingLoader());
    answers[3]->fulfil(std::nullopt);
    settle();
    EXPECT_EQ(preview->currentPreviewURL(), second);
    EXPECT_FALSE(preview->isLoading());
}

TEST_F(InlineFilePreviewTest, DismissingOrASignOutLeavesNothingShownOrLeased)
{
    auto preview = make();
    preview->open(waitingLoader());
    preview->setPanelURL(first); // setting an address changes nothing
    preview->setPanelURL(std::nullopt);
    answers[0]->fulfil(first);
    settle();
    EXPECT_FALSE(preview->previewURL());
    EXPECT_TRUE(held.isEmpty());

    preview->open(waitingLoader());
    answers[1]->fulfil(first);
    settle();
    ASSERT_EQ(preview->currentPreviewURL(), first);
    epoch = 4; // signed out
    EXPECT_FALSE(preview->currentPreviewURL());
    preview->open(waitingLoader());
    EXPECT_EQ(answers.size(), 3);
    EXPECT_FALSE(preview->isLoading()) << "a stale preview opens nothing";
    preview->close();
    EXPECT_TRUE(held.isEmpty());
}

TEST_F(InlineFilePreviewTest, WithoutALeaseNothingIsShown)
{
    leasesGranted = false;
    auto preview = make();
    preview->open(waitingLoader());
    answers[0]->fulfil(first);
    settle();
    EXPECT_FALSE(preview->previewURL());
    EXPECT_FALSE(preview->isLoading());
}

} // namespace
