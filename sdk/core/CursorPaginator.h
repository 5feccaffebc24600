#pragma once

// Pages through a cursor listing as one stream of items.
//
//   auto agents = vrax::paginate(
//       [client](std::optional<QString> cursor) { return listAgents(client, cursor); },
//       [](const AgentList &page) { return page.items; },
//       [](const AgentList &page) { return page.cursor; },
//       [](const AgentList &page) { return page.hasMore; });
//   while (auto agent = co_await agents.next()) { ... }
//
// A producer task starts at once and fetches page after page into the
// stream's unbounded buffer, without waiting for the reader. It stops when a
// page says no more follow, when a page gives no (or an empty) next cursor,
// when a cursor comes back that was seen before, or after three empty pages
// in a row: a platform that would page forever ends the stream quietly. A
// failed fetch ends the stream with the fetch's error, after the items of the
// earlier pages. When the reader stops, the producer is cancelled and starts
// no further fetch.

#include "sdk/core/async/AsyncStream.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vrax {

namespace detail {

struct PaginationOwner
{
    TaskHandle<void> handle;
};

// The longest run of empty pages that is still followed.
inline constexpr int kMaxEmptyPagesInARow = 3;

template <class Page, class Item>
Task<void> paginateLoop(std::function<Task<Page>(std::optional<QString>)> fetch,
                        std::function<QList<Item>(const Page &)> items,
                        std::function<std::optional<QString>(const Page &)> nextCursor,
                        std::function<std::optional<bool>(const Page &)> hasMore,
                        typename AsyncStream<Item>::Producer producer, std::shared_ptr<PaginationOwner> owner)
{
    try {
        std::optional<QString> cursor;
        QSet<QString> seen;
        int emptyStreak = 0;
        const CancellationToken token = co_await currentCancellation();
        while (!token.isCancelled()) {
            const Page page = co_await fetch(cursor);
            const QList<Item> list = items(page);
            for (const Item &item : list)
                producer.yield(item);
            const std::optional<bool> more = hasMore(page);
            if (more && !*more)
                break;
            if (list.isEmpty()) {
                if (++emptyStreak >= kMaxEmptyPagesInARow)
                    break;
            } else {
                emptyStreak = 0;
            }
            std::optional<QString> next = nextCursor(page);
            if (!next || next->isEmpty())
                break;
            if (seen.contains(*next))
                break;
            seen.insert(*next);
            cursor = std::move(next);
        }
        producer.finish();
    } catch (const CancellationError &) {
        producer.finish();
    } catch (...) {
        producer.fail(std::current_exception());
    }
}

} // namespace detail

template <class Fetch, class Items, class NextCursor, class HasMore>
auto paginate(Fetch fetch, Items items, NextCursor nextCursor, HasMore hasMore)
{
    using Page = typename std::invoke_result_t<Fetch &, std::optional<QString>>::value_type;
    using Item = typename std::invoke_result_t<Items &, const Page &>::value_type;

    AsyncStream<Item> stream;
    auto producer = stream.producer();
    auto owner = std::make_shared<detail::PaginationOwner>();
    // The stream's end cancels the producer; the callback and the running
    // task keep the task's handle alive between them.
    producer.setOnTermination([owner](StreamTermination how) {
        if (how == StreamTermination::cancelled)
            owner->handle.cancel();
    });
    owner->handle = spawn(detail::paginateLoop<Page, Item>(
        std::function<Task<Page>(std::optional<QString>)>(std::move(fetch)),
        std::function<QList<Item>(const Page &)>(std::move(items)),
        std::function<std::optional<QString>(const Page &)>(std::move(nextCursor)),
        std::function<std::optional<bool>(const Page &)>(std::move(hasMore)), producer, owner));
    return stream;
}

// At most `limit` elements of a stream (the first is always read), or the
// stream's error.
template <class T>
Task<QList<T>> collect(AsyncStream<T> stream, qsizetype limit)
{
    QList<T> list;
    while (auto element = co_await stream.next()) {
        list.append(std::move(*element));
        if (list.size() >= limit)
            break;
    }
    co_return list;
}

} // namespace vrax
