// FillFiles over folders of growing size beside its peers on the same folder in the same
// run: `find -maxdepth 1 -printf '%s %T@'`, which like the listing reads each entry's
// size and time, and `ls -f` (unsorted names only). The cost must grow linearly.
#include "bench/benchsupport.h"
#include "core/filesubs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

// One folder of n task files, made once per run.
QString folderOf(int n) {
    static std::map<int, QString> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const QString folder = WorkFolder().path() + QStringLiteral("/files%1").arg(n);
    QDir().mkpath(folder);
    for (int i = 0; i < n; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/task %1.txt").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "\"/usr/bin/x\"\r\n", 14);
            ::close(fd);
        }
    }
    return made[n] = folder;
}

void BM_FillFiles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QString folder = folderOf(n);
    for (auto _ : state) {
        cSharedFileSubs files;
        rt::CollectionRef list;
        files.FillFiles(folder + QLatin1Char('/'), QStringLiteral(".txt"), list);
        if (list->Count() != n) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void BM_LsUnsorted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string folder = QFile::encodeName(folderOf(n)).toStdString();
    for (auto _ : state) RunQuietly({"ls", "-f", folder});
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void BM_FindSizesAndTimes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string folder = QFile::encodeName(folderOf(n)).toStdString();
    for (auto _ : state) RunQuietly({"find", folder, "-maxdepth", "1", "-printf", "%s %T@\n"});
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(BM_FillFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FindSizesAndTimes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LsUnsorted)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
