// The byte cache's eviction pass must cost about what the file system does
// for it: one existence test per indexed file, plus one sort by access time
// when the cache is over its limits. A pass over 1,024 cached files is
// compared with 1,024 plain stat calls on the same files, in the same run.
#include "app/files/FileCacheDiskWorker.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr int entryCount = 1024;

struct Cache
{
    QTemporaryDir temp;
    QStringList paths;
    std::shared_ptr<velko::FileCacheDiskWorker> withinLimits;
    std::shared_ptr<velko::FileCacheDiskWorker> overLimits; // every file leased: sorted, none removed

    Cache()
    {
        const QString root = temp.path() + QStringLiteral("/Files");
        for (int i = 0; i < entryCount; ++i) {
            const QString folder = root + QStringLiteral("/file%1").arg(i);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/data.bin"));
            file.open(QIODevice::WriteOnly);
            file.write("0123456789");
            paths.append(file.fileName());
        }
        velko::FileCacheDiskWorker::Settings settings;
        settings.root = root;
        withinLimits = std::make_shared<velko::FileCacheDiskWorker>(settings);
        withinLimits->indexDiskIfNeeded();
        settings.byteLimit = 0;
        overLimits = std::make_shared<velko::FileCacheDiskWorker>(settings);
        overLimits->lease(paths, false);
    }
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

void BM_TrimWithinLimits(benchmark::State &state)
{
    auto &worker = *cache().withinLimits;
    for (auto _ : state)
        worker.trimToLimits();
    state.SetItemsProcessed(state.iterations() * entryCount);
}

void BM_TrimOverLimits(benchmark::State &state)
{
    auto &worker = *cache().overLimits;
    for (auto _ : state)
        worker.trimToLimits();
    state.SetItemsProcessed(state.iterations() * entryCount);
}

// The floor: the stat calls alone.
void BM_Stat1024(benchmark::State &state)
{
    QList<QByteArray> native;
    for (const QString &path : cache().paths)
        native.append(QFile::encodeName(path));
    for (auto _ : state) {
        int present = 0;
        for (const QByteArray &path : native) {
            struct stat info;
            present += ::stat(path.constData(), &info) == 0;
        }
        benchmark::DoNotOptimize(present);
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}

BENCHMARK(BM_TrimWithinLimits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrimOverLimits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stat1024)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto within = reporter.ratio("BM_TrimWithinLimits", "BM_Stat1024");
    const auto over = reporter.ratio("BM_TrimOverLimits", "BM_Stat1024");
    if (within && over)
        std::printf("trim pass over %d entries versus %d stat calls: %.2fx within the limits, %.2fx over them "
                    "(sorted, nothing removable)\n",
                    entryCount, entryCount, *within, *over);
    benchmark::Shutdown();
    return 0;
}
