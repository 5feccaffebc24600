// Rendering a long reply must stay close to what parsing it costs, and a
// streamed reply must cost the same per piece however much is shown already.
//
// - Render: the Markdown text view takes a 200 KB reply (headings, prose,
//   lists, tables, code) from scratch: parse, block model, and the views of
//   its first screen (one QTextDocument per prose run, heading, table and
//   code block); the rest stands as estimated heights until it comes into
//   view or the event loop is idle. Compared with cmark-gfm's parse alone of
//   the same text.
// - Render complete: the same, with every view of the reply made.
// - Append: 20 characters at a time added to a reply that already shows
//   10 KB or 200 KB (every view made), in a window laid out as a person sees
//   it, with the event loop's layout work after each piece.
#include "app/views/markdown/MarkdownTextView.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include "app/views/markdown/MarkdownBlocksView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdio>

namespace {

QString section(int i)
{
    const QString n = QString::number(i);
    return QStringLiteral("## Step ") + n + QStringLiteral(": checking the *build* output\n\n")
           + QStringLiteral("The run for item ") + n
           + QStringLiteral(" finished with **three warnings** and one `--verbose` note. See "
                            "[the log](https://example.test/logs/")
           + n
           + QStringLiteral(") for the details; the cache was warm and the tests took about four minutes.\n"
                            "A second line of the same paragraph keeps going with ~~old~~ new wording.\n\n"
                            "- first point with `code`\n- second point\n  - nested detail\n- [x] done task\n"
                            "- [ ] open task\n\n"
                            "1. compile\n2. link\n3. test\n\n"
                            "| Target | Time | Result |\n|:--|--:|:-:|\n| core | 12 s | ok |\n| views | 31 s | ok |\n"
                            "| tests | 4 min | 3 warnings |\n\n"
                            "```cpp\nint main(int argc, char **argv)\n{\n    // start ")
           + n
           + QStringLiteral("\n    return run(argc, argv) == 0 ? 0 : 1;\n}\n```\n\n"
                            "> Quoted remark about the result, with *emphasis*.\n\n"
                            "Closing paragraph of the section with a few more words to read.\n\n");
}

const QString &reply()
{
    static const QString text = [] {
        QString t;
        for (int i = 0; t.size() < 200 * 1024; ++i)
            t += section(i);
        return t;
    }();
    return text;
}

velko::MarkdownEnvironment environment()
{
    velko::MarkdownEnvironment env;
    env.selectableProse = true;
    return env;
}

void BM_CmarkParse(benchmark::State &state)
{
    const QByteArray utf8 = reply().toUtf8();
    cmark_gfm_core_extensions_ensure_registered();
    for (auto _ : state) {
        cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        for (const char *name : {"table", "strikethrough", "tasklist"})
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
        cmark_node *document = cmark_parser_finish(parser);
        benchmark::DoNotOptimize(document);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

void BM_Render(benchmark::State &state)
{
    for (auto _ : state) {
        auto view = std::make_unique<velko::MarkdownTextView>(environment());
        view->setMarkdown(reply());
        benchmark::DoNotOptimize(view.get());
        // Taking the view down is not rendering; the event loop would have
        // delivered the posted events long before.
        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * reply().toUtf8().size());
}

void BM_RenderComplete(benchmark::State &state)
{
    for (auto _ : state) {
        auto view = std::make_unique<velko::MarkdownTextView>(environment());
        view->setMarkdown(reply());
        view->blocksView()->finishBuilding();
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * reply().toUtf8().size());
}

// Appends the reply's continuation 20 characters at a time to a view that
// already shows `state.range(0)` KB.
void BM_Append20(benchmark::State &state)
{
    const qsizetype shown = state.range(0) * 1024;
    const QString &text = reply();
    const QString more = text + text;
    std::unique_ptr<QScrollArea> window;
    velko::MarkdownTextView *view = nullptr;
    qsizetype at = 0;
    const auto restart = [&] {
        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        view = new velko::MarkdownTextView(environment());
        view->setMarkdown(more.left(shown));
        view->blocksView()->finishBuilding();
        window->setWidget(view);
        window->resize(720, 900);
        window->show();
        QCoreApplication::processEvents();
        window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        at = shown;
    };
    restart();
    for (auto _ : state) {
        if (at + 20 > shown + 64 * 1024) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        view->appendMarkdown(QStringView(more).mid(at, 20));
        // What the event loop does between two pieces of a stream.
        QCoreApplication::sendPostedEvents();
        at += 20;
    }
}

BENCHMARK(BM_CmarkParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderComplete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append20)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto render = reporter.ratio("BM_Render", "BM_CmarkParse"))
        std::printf("render of a %lld KB reply versus cmark-gfm's parse alone: %.2fx\n",
                    static_cast<long long>(reply().toUtf8().size() / 1024), *render);
    if (const auto complete = reporter.ratio("BM_RenderComplete", "BM_CmarkParse"))
        std::printf("render of the same reply with every view made versus cmark-gfm's parse: %.2fx\n", *complete);
    if (const auto append = reporter.ratio("BM_Append20/200", "BM_Append20/10")) {
        std::printf("appending 20 characters with 200 KB shown versus 10 KB shown: %.2fx (%.1f us per append)\n",
                    *append, reporter.seconds("BM_Append20/200").value_or(0) * 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
