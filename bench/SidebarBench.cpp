// The sidebar must stay fast at any size: with 10,000 conversations, building
// its item model, a full reload of the list, a change of the filter and
// typing one more character of a search may each take at most 12 times as
// long as with 1,000 (linear is 10 times), and one scroll step of the list
// (the new rows painted) must stay under one frame (16 ms). The ratios and the
// scroll step are printed at the end.
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/SidebarFoldState.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "app/views/sidebar/SidebarItemModel.h"
#include "app/views/sidebar/SidebarView.h"

#include "bench/support/RatioReporter.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <benchmark/benchmark.h>

#include <QtCore/QUrlQuery>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeView>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

// `count` conversations over the last two months, every seventh pinned,
// every thirteenth archived, in five agents; titles and previews with Markdown.
QByteArray sidebarBenchPage(int count)
{
    QByteArray items;
    items.reserve(count * 400);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            items += ',';
        const QByteArray n = QByteArray::number(i);
        const QByteArray updated = now.addSecs(-qint64(i) * 60 * 9).toString(Qt::ISODate).toUtf8();
        items += R"({"session_id":"s)" + n + R"(","tenant_id":"t1","agent_id":"agent-)" + QByteArray::number(i % 5)
                 + R"(","status":"active","created_at":"2025-10-01T08:00:00Z","updated_at":")" + updated
                 + R"(","message_count":3,"metadata":{"title":"Planning notes )" + n
                 + R"("},"first_user_message":"Could you draft the **quarterly** plan for team )" + n
                 + R"(?","last_message":"## Next steps\n1. Review the [budget report](https://x/y) for item )" + n
                 + "\"";
        if (i % 7 == 0)
            items += R"(,"pinned":true,"pinned_at":")" + updated + "\"";
        if (i % 13 == 0)
            items += R"(,"archived":true,"archived_at":")" + updated + "\"";
        items += '}';
    }
    return R"({"items":[)" + items + R"(],"has_more":false})";
}

const QByteArray &sidebarBenchPageOf(int count)
{
    static std::map<int, QByteArray> pages;
    auto it = pages.find(count);
    if (it == pages.end())
        it = pages.emplace(count, sidebarBenchPage(count)).first;
    return it->second;
}

// Answers the main list with the page and everything else with an empty list.
class SidebarBenchTransport final : public vrax::HTTPTransport
{
public:
    explicit SidebarBenchTransport(QByteArray page) : m_page(std::move(page)) {}

    vrax::Task<vrax::HTTPResponse> perform(vrax::URLRequest request) override
    {
        vrax::HTTPResponse reply;
        reply.status = 200;
        reply.headers = {{"Content-Type", "application/json"}};
        const QUrlQuery query(request.url);
        const bool mainList = request.url.path() == QLatin1String("/api/v1/sessions")
                              && query.queryItemValue(QStringLiteral("pinned")) != QLatin1String("true")
                              && query.queryItemValue(QStringLiteral("archived")) != QLatin1String("true");
        reply.body = mainList ? m_page : QByteArray(R"({"items":[],"has_more":false})");
        co_return reply;
    }
    vrax::Task<std::unique_ptr<vrax::HTTPStreamReply>> open(vrax::URLRequest) override
    {
        throw std::logic_error("the sidebar opens no stream");
    }

private:
    QByteArray m_page;
};

void sidebarBenchRun(vrax::Task<void> task)
{
    auto handle = vrax::spawn(std::move(task));
    while (!handle.isDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    handle.takeResult();
}

// A workspace session whose list holds `count` conversations.
struct SidebarBenchWorkspace
{
    explicit SidebarBenchWorkspace(int count)
    {
        vrax::Configuration configuration;
        configuration.apiKey = QStringLiteral("sk-bench");
        configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        const vrax::VRAXClient client(configuration,
                                      std::make_shared<SidebarBenchTransport>(sidebarBenchPageOf(count)));
        velko::Identity identity;
        identity.workspace.id = QStringLiteral("bench");
        identity.workspace.headAgentId = QStringLiteral("agent-0");
        identity.role = velko::WorkspaceRole::owner();
        identity.scopes = {QStringLiteral("*")};
        session = velko::makeModel<velko::WorkspaceSession>(
            identity, client, velko::makeModel<velko::ConnectivityMonitor>(true, nullptr), nullptr, std::nullopt,
            nullptr, []() {}, std::make_shared<velko::NotificationBus>());
        sidebarBenchRun(session->list()->reload());
        if (session->list()->conversations().size() != count)
            throw std::runtime_error("the list did not load");
    }
    ~SidebarBenchWorkspace()
    {
        session->list()->cancelCrawl();
        session->tearDown();
    }

    std::shared_ptr<velko::WorkspaceSession> session;
    velko::SidebarViewState state;
    velko::SidebarFoldState folds{nullptr, QStringLiteral("bench")};
};

void BM_BuildModel(benchmark::State &state)
{
    SidebarBenchWorkspace workspace(int(state.range(0)));
    for (auto _ : state) {
        velko::SidebarItemModel model(workspace.session, &workspace.state, &workspace.folds);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_FullReload(benchmark::State &state)
{
    SidebarBenchWorkspace workspace(int(state.range(0)));
    velko::SidebarItemModel model(workspace.session, &workspace.state, &workspace.folds);
    for (auto _ : state) {
        sidebarBenchRun(workspace.session->list()->reload());
        model.rebuild();
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_FilterChange(benchmark::State &state)
{
    SidebarBenchWorkspace workspace(int(state.range(0)));
    velko::SidebarItemModel model(workspace.session, &workspace.state, &workspace.folds);
    bool unread = false;
    for (auto _ : state) {
        unread = !unread;
        workspace.state.filter = unread ? velko::SidebarFilter::unread : velko::SidebarFilter::all;
        model.rebuild();
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// One more character typed into a search that already narrows the list.
void BM_TypeSearchCharacter(benchmark::State &state)
{
    SidebarBenchWorkspace workspace(int(state.range(0)));
    velko::SidebarItemModel model(workspace.session, &workspace.state, &workspace.folds);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        workspace.session->list()->setSearchText(longer ? QStringLiteral("notes 1") : QStringLiteral("notes "));
        model.rebuild();
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// One step of the scroll bar in the shown list of 10,000, painted.
void BM_ScrollStep(benchmark::State &state)
{
    SidebarBenchWorkspace workspace(int(state.range(0)));
    velko::SidebarView view(workspace.session, velko::SidebarEnvironment());
    view.resize(300, 800);
    view.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QScrollBar *bar = view.list()->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        if (bar->value() + bar->singleStep() * 3 > bar->maximum())
            direction = -1;
        else if (bar->value() - bar->singleStep() * 3 < bar->minimum())
            direction = 1;
        bar->setValue(bar->value() + direction * bar->singleStep() * 3);
        view.list()->viewport()->repaint();
    }
}

BENCHMARK(BM_BuildModel)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullReload)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChange)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeSearchCharacter)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"BM_BuildModel", "BM_FullReload", "BM_FilterChange", "BM_TypeSearchCharacter"}) {
        const std::string large = std::string(name) + "/10000";
        const std::string small = std::string(name) + "/1000";
        if (const auto ratio = reporter.ratio(large, small))
            std::printf("%s, 10,000 versus 1,000 conversations: %.2fx (linear is 10x; at most 12x)\n", name, *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
