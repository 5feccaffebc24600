// The transcript at length: opening a conversation of 5,000 mixed entries at
// its end against opening one of 50, one scroll step through 5,000 entries
// (its 95th percentile), a streamed 50 KB reply applied 20 characters at a
// time early and late in the reply, and the resident memory of ten open
// conversations of 500 entries.

#include "app/conversations/ConversationModel.h"
#include "app/conversations/LiveText.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "app/views/transcript/TranscriptView.h"
#include "bench/support/RatioReporter.h"
#include "sdk/core/QtHTTPTransport.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using velko::ConversationModel;
using velko::TranscriptEntry;

QString benchReply(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("Here is what I found about item %1.\n\n- The first point, with **emphasis**\n- A second "
                              "point that runs a little longer than the first one does\n\nAnd a closing line.")
            .arg(i);
    case 1:
        return QStringLiteral("Short answer %1.").arg(i);
    case 2:
        return QStringLiteral("## Result %1\n\n```cpp\nint main()\n{\n    return %1;\n}\n```\n\nThe code above "
                              "returns the number.")
            .arg(i);
    default:
        return QStringLiteral("A longer paragraph of prose for entry %1. ").arg(i).repeated(8);
    }
}

std::shared_ptr<ConversationModel> benchModel(int entries)
{
    static std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-bench");
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    velko::ConversationModelSetup setup;
    setup.agentId = QStringLiteral("a1");
    setup.canWrite = true;
    auto model = velko::makeModel<ConversationModel>(
        vrax::VRAXClient(configuration, std::make_shared<vrax::QtHTTPTransport>()), connectivity, setup);
    for (int i = 0; i < entries; ++i) {
        TranscriptEntry entry;
        entry.id = QStringLiteral("e%1").arg(i);
        entry.runId = QStringLiteral("r%1").arg(i / 2);
        entry.timestamp = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addSecs(i * 30);
        if (i % 10 == 9) {
            entry.role = velko::TranscriptRoleKind::system;
            entry.text = QStringLiteral("Ada joined the conversation");
        } else if (i % 2 == 0) {
            entry.role = velko::TranscriptRoleKind::user;
            entry.text = QStringLiteral("Question number %1: could you look into this?").arg(i);
        } else {
            entry.role = velko::TranscriptRoleKind::assistant;
            entry.text = benchReply(i);
        }
        model->appendLocalEntry(entry);
    }
    return model;
}

const std::shared_ptr<ConversationModel> &benchModelOf(int entries)
{
    static std::map<int, std::shared_ptr<ConversationModel>> models;
    auto &model = models[entries];
    if (!model)
        model = benchModel(entries);
    return model;
}

std::unique_ptr<velko::TranscriptView> benchOpen(const std::shared_ptr<ConversationModel> &model)
{
    velko::TranscriptEnvironment environment;
    environment.agentName = QStringLiteral("Ada");
    environment.reduceMotion = true;
    auto view = std::make_unique<velko::TranscriptView>(model, environment);
    view->resize(720, 900);
    view->show();
    QCoreApplication::sendPostedEvents();
    return view;
}

// Opens a conversation at its end: the column's items, the rows in view, measured.
void BM_Open(benchmark::State &state)
{
    const auto &model = benchModelOf(int(state.range(0)));
    for (auto _ : state) {
        auto view = benchOpen(model);
        benchmark::DoNotOptimize(view->distanceFromLatest());
        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

std::vector<double> &benchScrollSamples()
{
    static std::vector<double> samples;
    return samples;
}

// One wheel step (three lines, 120 points) down through the conversation,
// from its top, where every row is new and every height an estimate.
void BM_ScrollStep(benchmark::State &state)
{
    const auto &model = benchModelOf(int(state.range(0)));
    auto view = benchOpen(model);
    QScrollBar *bar = view->verticalScrollBar();
    const auto toTop = [&] {
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &home);
        QCoreApplication::sendPostedEvents();
    };
    toTop();
    const QPoint at = view->viewport()->rect().center();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            state.PauseTiming();
            toTop();
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        QCoreApplication::sendPostedEvents();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        benchScrollSamples().push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

std::map<int, std::vector<double>> &benchStreamSamples()
{
    static std::map<int, std::vector<double>> samples;
    return samples;
}

// A streamed reply, 20 characters per update, from `state.range(0)` KB on, in a
// conversation of 500 entries followed at its end.
void BM_StreamUpdate(benchmark::State &state)
{
    const auto &model = benchModelOf(500);
    QString reply;
    for (int i = 0; reply.size() < 56 * 1024; ++i)
        reply += benchReply(i) + QStringLiteral("\n\n");
    const qsizetype from = state.range(0) * 1024;
    std::unique_ptr<velko::TranscriptView> view;
    qsizetype at = 0;
    const auto restart = [&] {
        view.reset();
        model->setLive(std::nullopt);
        model->liveText().setContent(QString());
        QCoreApplication::sendPostedEvents();
        view = benchOpen(model);
        model->setLive(velko::LiveRun::started(QStringLiteral("r-live"),
                                               velko::RunStatusValue(velko::RunStatusValue::Kind::running)));
        model->liveText().setContent(reply.left(from));
        view->refreshNow();
        QCoreApplication::sendPostedEvents();
        at = from;
    };
    restart();
    for (auto _ : state) {
        if (at + 20 > from + 5 * 1024) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        at += 20;
        model->liveText().setContent(reply.left(at));
        // What the event loop does between two published pieces.
        QCoreApplication::sendPostedEvents();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        benchStreamSamples()[int(state.range(0))].push_back(seconds);
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(view->distanceFromLatest());
    view.reset();
    model->setLive(std::nullopt);
}

// A change of the model that the column follows (a run's step, a status): the
// column's items made again from 5,000 entries, the rows in view bound.
void BM_Refresh(benchmark::State &state)
{
    const auto &model = benchModelOf(int(state.range(0)));
    auto view = benchOpen(model);
    for (auto _ : state) {
        view->refreshNow();
        benchmark::DoNotOptimize(view->contentHeight());
    }
}

BENCHMARK(BM_Refresh)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Arg(5000)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamUpdate)->Arg(1)->Arg(45)->UseManualTime()->Iterations(250)->Unit(benchmark::kMillisecond);

double benchPercentile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(share * double(samples.size())))];
}

double benchResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The models are made before anything is timed.
    benchModelOf(50);
    benchModelOf(500);
    benchModelOf(5000);
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto open = reporter.ratio("BM_Open/5000", "BM_Open/50"))
        std::printf("opening 5,000 entries at the end versus 50: %.2fx (%.1f ms versus %.1f ms)\n", *open,
                    reporter.seconds("BM_Open/5000").value_or(0) * 1e3,
                    reporter.seconds("BM_Open/50").value_or(0) * 1e3);
    if (const auto refresh = reporter.seconds("BM_Refresh/5000"))
        std::printf("the column following a change of the model with 5,000 entries: %.2f ms (%.2fx the 50-entry one)\n",
                    *refresh * 1e3, reporter.ratio("BM_Refresh/5000", "BM_Refresh/50").value_or(0));
    if (!benchScrollSamples().empty())
        std::printf("one scroll step through 5,000 entries: p95 %.2f ms, median %.2f ms (%zu steps)\n",
                    benchPercentile(benchScrollSamples(), 0.95) * 1e3, benchPercentile(benchScrollSamples(), 0.5) * 1e3,
                    benchScrollSamples().size());
    const auto &stream = benchStreamSamples();
    if (stream.count(1) && stream.count(45)) {
        const double early = benchPercentile(stream.at(1), 0.5);
        const double late = benchPercentile(stream.at(45), 0.5);
        std::printf("a streamed reply, 20 characters per update: median %.2f ms at 1 KB, %.2f ms at 45 KB (%.2fx); "
                    "p95 %.2f ms and %.2f ms; slowest %.2f ms\n",
                    early * 1e3, late * 1e3, late / early, benchPercentile(stream.at(1), 0.95) * 1e3,
                    benchPercentile(stream.at(45), 0.95) * 1e3,
                    std::max(benchPercentile(stream.at(1), 1.0), benchPercentile(stream.at(45), 1.0)) * 1e3);
    }
    {
        // Ten conversations of 500 entries, each open in its own view.
        const double before = benchResidentMiB();
        std::vector<std::shared_ptr<ConversationModel>> models;
        std::vector<std::unique_ptr<velko::TranscriptView>> views;
        for (int i = 0; i < 10; ++i) {
            models.push_back(benchModel(500));
            views.push_back(benchOpen(models.back()));
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const double after = benchResidentMiB();
        std::printf("ten open conversations of 500 entries: %.1f MiB more resident memory (%.1f MiB in all)\n",
                    after - before, after);
    }
    benchmark::Shutdown();
    return 0;
}
