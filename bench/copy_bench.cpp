// CopyFileWithRetCode of a 1 GB file (real data, and a sparse file of the same size)
// beside `cp` of the same file in the same run.
#include "bench/benchsupport.h"
#include "core/filesubs.h"
#include "core/modfw.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

constexpr qint64 kSize = 1000LL * 1000 * 1000;

// Range 0: a file of real data; 1: a sparse file with a little data at both ends.
QString sourceOf(int sparse) {
    static QString made[2];
    if (!made[sparse].isEmpty()) return made[sparse];
    const QString path = WorkFolder().path() + (sparse ? QStringLiteral("/sparse.bin") : QStringLiteral("/data.bin"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (sparse) {
            f.write(QByteArray(4096, 'h'));
            f.seek(kSize - 4096);
            f.write(QByteArray(4096, 't'));
        } else {
            QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 9));
            for (qint64 done = 0; done < kSize; done += block.size())
                f.write(block.constData(), std::min<qint64>(block.size(), kSize - done));
        }
    }
    f.flush();
    ::fsync(f.handle());
    return made[sparse] = path;
}

// Each copy starts with nothing waiting to be written, so that neither side pays for
// the write-back of the one before.
void removeFile(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
    ::sync();
}

void BM_CopyFileWithRetCode(benchmark::State& state) {
    const QString source = sourceOf(static_cast<int>(state.range(0)));
    const QString dest = WorkFolder().path() + QStringLiteral("/ours.bin");
    for (auto _ : state) {
        state.PauseTiming();
        removeFile(dest);
        state.ResumeTiming();
        if (modFW::FileSubs().CopyFileWithRetCode(source, dest, nullptr) != 0) state.SkipWithError("not copied");
    }
    removeFile(dest);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Cp(benchmark::State& state) {
    const std::string source = QFile::encodeName(sourceOf(static_cast<int>(state.range(0)))).toStdString();
    const QString dest = WorkFolder().path() + QStringLiteral("/theirs.bin");
    for (auto _ : state) {
        state.PauseTiming();
        removeFile(dest);
        state.ResumeTiming();
        RunQuietly({"cp", source, QFile::encodeName(dest).toStdString()});
    }
    removeFile(dest);
    state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(BM_CopyFileWithRetCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
