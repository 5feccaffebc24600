#include "sdk/core/CursorPaginator.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/SyncWait.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <stdexcept>

using namespace vrax;
using namespace std::chrono_literals;

namespace {

struct Page
{
    QList<QString> items;
    std::optional<QString> cursor;
    std::optional<bool> hasMore;
};

// A listing scripted page by page; records the cursors it was asked for.
struct Listing
{
    QList<Page> pages; // served in order; past the end: an error
    int failAt = -1;   // the fetch with this index fails
    bool slow = false; // every fetch waits 1 ms on the (manual) clock
    QList<std::optional<QString>> asked{};
};

Task<Page> fetchPage(Listing *listing, std::optional<QString> cursor)
{
    listing->asked.append(cursor);
    if (listing->slow)
        co_await vrax::sleep(1ms);
    const qsizetype index = listing->asked.size() - 1;
    if (index == listing->failAt || index >= listing->pages.size())
        throw std::runtime_error("page failed");
    co_return listing->pages[index];
}

AsyncStream<QString> list(Listing *listing)
{
    return paginate([listing](std::optional<QString> cursor) { return fetchPage(listing, cursor); },
                    [](const Page &p) { return p.items; }, [](const Page &p) { return p.cursor; },
                    [](const Page &p) { return p.hasMore; });
}

struct PageDrain
{
    QList<QString> items;
    std::optional<std::string> error;
};

Task<PageDrain> drain(AsyncStream<QString> stream)
{
    PageDrain outcome;
    try {
        while (auto item = co_await stream.next())
            outcome.items.append(*item);
    } catch (const std::runtime_error &e) {
        outcome.error = e.what();
    }
    co_return outcome;
}

} // namespace

TEST(CursorPaginator, FollowsCursorsUntilTheListingEnds)
{
    struct Case
    {
        const char *name;
        QList<Page> pages;
        QList<QString> items;
        QList<std::optional<QString>> asked{};
    };
    const QList<Case> cases = {
        {"has_more false stops", {{{"a", "b"}, "c2", false}}, {"a", "b"}, {std::nullopt}},
        {"until no cursor",
         {{{"a", "b"}, "c2", std::nullopt}, {{"c"}, std::nullopt, std::nullopt}},
         {"a", "b", "c"},
         {std::nullopt, "c2"}},
        {"more without cursor", {{{"a"}, std::nullopt, true}}, {"a"}, {std::nullopt}},
        {"empty cursor", {{{"a"}, QString(""), true}}, {"a"}, {std::nullopt}},
        {"repeated cursor", {{{"a"}, "c1", true}, {{"b"}, "c1", true}}, {"a", "b"}, {std::nullopt, "c1"}},
        {"three empty pages", {{{}, "1", true}, {{}, "2", true}, {{}, "3", true}}, {}, {std::nullopt, "1", "2"}},
        {"two empty pages then items",
         {{{}, "1", true},
          {{}, "2", true},
          {{"a"}, "3", true},
          {{}, "4", true},
          {{}, "5", true},
          {{"b"}, std::nullopt, false}},
         {"a", "b"},
         {std::nullopt, "1", "2", "3", "4", "5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing{c.pages};
        const PageDrain outcome = syncWait(drain(list(&listing)));
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.items, c.items);
        EXPECT_EQ(listing.asked, c.asked);
    }
}

TEST(CursorPaginator, FailedFetchEndsTheStreamAfterEarlierItems)
{
    Listing listing{{{{"a", "b"}, "c2", true}, {{"c"}, "c3", true}}, 1};
    const PageDrain outcome = syncWait(drain(list(&listing)));
    EXPECT_EQ(outcome.items, (QList<QString>{"a", "b"}));
    EXPECT_EQ(outcome.error, "page failed");
}

TEST(CursorPaginator, ProducerRunsAheadAndStopsWithTheReader)
{
    ManualClock clock;
    ClockOverride use(clock);
    Listing listing{{{{"a"}, "1", true}, {{"b"}, "2", true}, {{"c"}, "3", true}, {{"d"}, "4", true}}};
    listing.slow = true;

    auto firstOnly = [](AsyncStream<QString> stream) -> Task<QList<QString>> {
        co_return co_await collect(std::move(stream), 1);
    };
    auto stream = list(&listing);
    EXPECT_EQ(listing.asked.size(), 1); // the first fetch starts before anyone reads
    clock.advance(1ms);
    QCoreApplication::processEvents();
    auto reader = spawn(firstOnly(std::move(stream)));
    for (int i = 0; i < 5 && !reader.isDone(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(reader.isDone());
    EXPECT_EQ(reader.takeResult(), (QList<QString>{"a"}));

    // The reader is gone: the fetch in flight is the last one.
    const qsizetype asked = listing.asked.size();
    for (int i = 0; i < 5; ++i) {
        clock.advance(1ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(listing.asked.size(), asked);
    EXPECT_LE(asked, 2);
}

TEST(CursorPaginator, Collect)
{
    struct Case
    {
        qsizetype limit;
        QList<QString> expected;
    };
    for (const Case &c : {Case{2, {"a", "b"}}, Case{10, {"a", "b", "c"}}, Case{0, {"a"}}}) {
        SCOPED_TRACE(c.limit);
        Listing listing{{{{"a", "b", "c"}, std::nullopt, false}}};
        EXPECT_EQ(syncWait(collect(list(&listing), c.limit)), c.expected);
    }
    Listing failing{{{{"a"}, "c2", true}}, 1};
    EXPECT_THROW(syncWait(collect(list(&failing), 5)), std::runtime_error);
}
