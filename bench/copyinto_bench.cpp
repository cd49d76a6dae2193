// CopyFileWithRetCode onto new names in one folder: 1,000 and 5,000 copies into a
// folder that starts empty, and one copy into a folder of 100,000 entries. A copy onto
// a name not there yet must not cost more as the folder fills.
#include "bench/benchsupport.h"
#include "core/filesubs.h"
#include "core/modfw.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using bench_support::WorkFolder;

QString source() {
    static const QString made = [] {
        const QString path = WorkFolder().path() + QStringLiteral("/source.txt");
        bench_support::Write(path, QByteArray(100, 'x'));
        return path;
    }();
    return made;
}

// Each iteration makes a new folder (into0, into1, …), so every copy lands on a name not there
// yet; making and removing the folder are kept out of the timing.
void BM_CopiesIntoOneFolder(benchmark::State& state) {
    const int copies = static_cast<int>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = WorkFolder().path() + QStringLiteral("/into%1/").arg(round++);
        QDir().mkpath(folder);
        state.ResumeTiming();
        for (int i = 0; i < copies; ++i) {
            // The targets are File0 to File{copies-1}; a failed copy marks the run with an error,
            // but the loop still finishes the iteration.
            if (modFW::FileSubs().CopyFileWithRetCode(source(), folder + QStringLiteral("File%1.txt").arg(i), nullptr) != 0)
                state.SkipWithError("not copied");
        }
        state.PauseTiming();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    // Counted items are iterations times copies, and kIsRate with kInvert turns them into seconds
    // per copy: 2 iterations of 1,000 copies taking 0.5 s give 4,000 a second, shown as 0.25 ms a
    // copy.
    state.counters["s_per_copy"] = benchmark::Counter(double(state.iterations() * copies),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A folder of `entries` files, made once.
QString fullFolder(int entries) {
    const QString folder = WorkFolder().path() + QStringLiteral("/full%1/").arg(entries);
    // An existing folder is reused as it is, so the 100,000 entries are made once per run.
    if (QDir(folder).exists()) return folder;
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i) {
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("entry%1.txt").arg(i)).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return folder;
}

void BM_OneCopyIntoAFolderOf(benchmark::State& state) {
    const QString folder = fullFolder(static_cast<int>(state.range(0)));
    // The same name on each iteration; it is unlinked outside the timing, so every copy goes onto
    // a new name.
    const QString dest = folder + QStringLiteral("New.txt");
    for (auto _ : state) {
        if (modFW::FileSubs().CopyFileWithRetCode(source(), dest, nullptr) != 0) state.SkipWithError("not copied");
        state.PauseTiming();
        ::unlink(QFile::encodeName(dest).constData());
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_CopiesIntoOneFolder)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Arg 0 is the empty-folder baseline to set beside the folder of 100,000 entries.
BENCHMARK(BM_OneCopyIntoAFolderOf)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
