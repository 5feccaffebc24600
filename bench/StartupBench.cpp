// Start-up: from starting the velko process to its first painted main window
// (a person without stored keys: the "Signing in…" screen, as the keyring is
// read once that frame is up, then the sign-in screen), against a bare Qt
// program that shows an empty window of the same size, both started the same
// way in the same run. Goal: at most 1.5 times the bare window.
//
// Both run on the offscreen platform with empty configuration folders; each
// says "painted" after its first frame and is then ended. Wall time: the
// measured work is another process.
#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cstdio>
#include <cstring>

namespace {

QString startupBenchSelf;

// The bare program: an empty main window that says when it has drawn.
int bareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.resize(1280, 820);
    bool painted = false;
    class Probe : public QObject
    {
    public:
        explicit Probe(bool &painted) : m_painted(painted) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (!m_painted && event->type() == QEvent::Paint) {
                m_painted = true;
                QTimer::singleShot(0, []() {
                    std::fputs("painted\n", stdout);
                    std::fflush(stdout);
                });
            }
            return false;
        }

    private:
        bool &m_painted;
    } probe(painted);
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}

// Starts the program and waits for its "painted"; the time until then is the measure.
void startAndWaitForPaint(benchmark::State &state, const QString &program, const QStringList &arguments)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELKO_STARTUP_PROBE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // No platform address is ever asked: nobody is signed in.
    environment.insert(QStringLiteral("VRAX_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        bool painted = false;
        while (!painted && process.waitForReadyRead(20000))
            painted = process.readAllStandardOutput().contains("painted");
        state.PauseTiming();
        process.kill();
        process.waitForFinished(5000);
        if (!painted) {
            state.SkipWithError("the program did not paint");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_BareWindow(benchmark::State &state)
{
    startAndWaitForPaint(state, startupBenchSelf, {QStringLiteral("--bare-window")});
}

void BM_VelkoFirstPaint(benchmark::State &state)
{
    startAndWaitForPaint(state, QStringLiteral(VELKO_PROGRAM), {});
}

BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_VelkoFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// Ratios of wall times (the children's work does not show in this process's CPU time).
class StartupReporter : public velkobench::RatioReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_real[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        RatioReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_real;
};

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare-window") == 0)
            return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    startupBenchSelf = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    StartupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.m_real.find("BM_BareWindow");
    const auto velko = reporter.m_real.find("BM_VelkoFirstPaint");
    if (bare != reporter.m_real.end() && velko != reporter.m_real.end() && bare->second > 0)
        std::printf("\nfirst painted main window: %.1f ms, bare Qt window: %.1f ms, ratio %.2fx (goal <= 1.5x)\n",
                    velko->second * 1000, bare->second * 1000, velko->second / bare->second);
    benchmark::Shutdown();
    return 0;
}
