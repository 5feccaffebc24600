// The conversation list must stay linear in its size: a page of 1,000 and of
// 10,000 conversations is applied through the list's own load (reply decoded,
// summaries made, merged and pruned) and the sidebar's readings are
// recomputed under a search text: the three sorted sections with their
// filters and the search snippet of every row. 10,000 rows may take at most
// 12 times as long as 1,000; the ratio is printed at the end, with the two
// halves (the load alone, the readings alone) beside it.
#include "app/conversations/ConversationListModel.h"

#include "bench/support/RatioReporter.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrlQuery>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

// One page of `count` conversations: every seventh pinned, every eleventh
// archived, titles and previews with Markdown, some of which hold the query.
QByteArray conversationPage(int count)
{
    QByteArray items;
    items.reserve(count * 420);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            items += ',';
        const QByteArray n = QByteArray::number(i);
        const QByteArray day = QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray hour = QByteArray::number(i % 24).rightJustified(2, '0');
        items += R"({"session_id":"s)" + n + R"(","tenant_id":"t1","agent_id":"agent-)" + QByteArray::number(i % 5)
                 + R"(","status":"active","created_at":"2025-12-01T08:00:00Z","updated_at":"2026-01-)" + day + "T"
                 + hour + R"(:00:00Z","message_count":)" + QByteArray::number(i % 40) + R"(,"metadata":{"title":)"
                 + (i % 3 == 0 ? QByteArray("null") : R"("Planning notes )" + n + R"(")")
                 + R"(},"first_user_message":"Could you draft the **quarterly** plan for team )" + n
                 + R"(?","last_message":"> Summary\n## Next steps\n1. Review the [budget report](https://x/y) for )"
                 + (i % 4 == 0 ? QByteArray("Café Reporting") : QByteArray("operations")) + R"( item )" + n
                 + R"( and _confirm_ the dates")";
        if (i % 7 == 0)
            items += R"(,"pinned":true,"pinned_at":"2026-01-)" + day + R"(T09:00:00Z")";
        if (i % 11 == 0)
            items += R"(,"archived":true,"archived_at":"2026-01-)" + day + R"(T10:00:00Z")";
        items += '}';
    }
    return R"({"items":[)" + items + R"(],"has_more":false})";
}

// Answers every list request at once: the main list with the page, the
// pinned section with nothing. Nothing goes over the network.
class PageTransport final : public vrax::HTTPTransport
{
public:
    explicit PageTransport(QByteArray page) : m_page(std::move(page)) {}

    vrax::Task<vrax::HTTPResponse> perform(vrax::URLRequest request) override
    {
        vrax::HTTPResponse reply;
        reply.status = 200;
        reply.headers = {{"Content-Type", "application/json"}};
        const bool pinned = QUrlQuery(request.url).queryItemValue(QStringLiteral("pinned")) == QLatin1String("true");
        reply.body = pinned ? QByteArray(R"({"items":[],"has_more":false})") : m_page;
        co_return reply;
    }
    vrax::Task<std::unique_ptr<vrax::HTTPStreamReply>> open(vrax::URLRequest) override
    {
        throw std::logic_error("the list opens no stream");
    }

private:
    QByteArray m_page;
};

const QByteArray &pageOf(int count)
{
    static std::map<int, QByteArray> pages;
    auto it = pages.find(count);
    if (it == pages.end())
        it = pages.emplace(count, conversationPage(count)).first;
    return it->second;
}

void runToEnd(vrax::Task<void> task)
{
    auto handle = vrax::spawn(std::move(task));
    while (!handle.isDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    handle.takeResult();
}

void BM_ApplyPageAndRecompute(benchmark::State &state)
{
    const int count = int(state.range(0));
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-bench");
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    const vrax::VRAXClient client(configuration, std::make_shared<PageTransport>(pageOf(count)));
    qsizetype shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = velko::makeModel<velko::ConversationListModel>(client);
        state.ResumeTiming();

        runToEnd(list->reload());
        list->setSearchText(QStringLiteral("cafe"));
        const auto pinned = list->pinnedConversations();
        const auto recent = list->recentConversations();
        const auto archived = list->archivedConversations();
        for (const auto *section : {&pinned, &recent, &archived}) {
            for (const auto &row : *section)
                benchmark::DoNotOptimize(list->searchSnippet(row));
        }
        shown = pinned.size() + recent.size() + archived.size();
        benchmark::DoNotOptimize(shown);

        state.PauseTiming();
        list->cancelCrawl();
        list.reset();
        state.ResumeTiming();
    }
    if (shown != count / 4 + (count % 4 != 0))
        state.SkipWithError("the search text should show every fourth conversation");
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The two halves apart, to see which one grows.
void BM_ApplyPage(benchmark::State &state)
{
    const int count = int(state.range(0));
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-bench");
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    const vrax::VRAXClient client(configuration, std::make_shared<PageTransport>(pageOf(count)));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = velko::makeModel<velko::ConversationListModel>(client);
        state.ResumeTiming();
        runToEnd(list->reload());
        benchmark::DoNotOptimize(list->conversations().size());
        state.PauseTiming();
        list->cancelCrawl();
        list.reset();
        state.ResumeTiming();
    }
}

void BM_RecomputeSidebar(benchmark::State &state)
{
    const int count = int(state.range(0));
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-bench");
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    const vrax::VRAXClient client(configuration, std::make_shared<PageTransport>(pageOf(count)));
    auto list = velko::makeModel<velko::ConversationListModel>(client);
    runToEnd(list->reload());
    list->setSearchText(QStringLiteral("cafe"));
    for (auto _ : state) {
        const auto pinned = list->pinnedConversations();
        const auto recent = list->recentConversations();
        const auto archived = list->archivedConversations();
        for (const auto *section : {&pinned, &recent, &archived}) {
            for (const auto &row : *section)
                benchmark::DoNotOptimize(list->searchSnippet(row));
        }
    }
    list->cancelCrawl();
}

BENCHMARK(BM_ApplyPageAndRecompute)->Arg(1000)->Arg(10000)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPage)->Arg(1000)->Arg(10000)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecomputeSidebar)->Arg(1000)->Arg(10000)->MinTime(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.ratio("BM_ApplyPageAndRecompute/10000", "BM_ApplyPageAndRecompute/1000"))
        std::printf("applying a page and recomputing sections, filters and snippets, 10,000 versus 1,000 "
                    "conversations: %.2fx (linear is 10x; at most 12x)\n",
                    *ratio);
    if (const auto apply = reporter.ratio("BM_ApplyPage/10000", "BM_ApplyPage/1000"))
        std::printf("  applying the page alone: %.2fx\n", *apply);
    if (const auto sidebar = reporter.ratio("BM_RecomputeSidebar/10000", "BM_RecomputeSidebar/1000"))
        std::printf("  recomputing the sidebar alone: %.2fx\n", *sidebar);
    benchmark::Shutdown();
    return 0;
}
