// CopyFileWithRetCode of a 1 GB file (real data, and a sparse file of the same size)
// beside `cp` of the same file in the same run; and copies of a 16 MB file from a
// medium that gives 8 MB a second (bindfs --read-rate), the copy call with the longest
// wait between two progress calls beside `cp`.
#include "bench/benchsupport.h"
#include "core/filesubs.h"
#include "core/modfw.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <sys/mount.h>
#include <unistd.h>

#include "platform/win32/copy.h"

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

// The folder "slow" showing "fast" at 8 MB a second; "" when bindfs cannot mount here.
constexpr int kSlowRate = 8 * 1000 * 1000;
constexpr qint64 kSlowSize = 16LL * 1000 * 1000;

QString slowFolder() {
    static const QString mounted = [] {
        const QString fast = WorkFolder().path() + QStringLiteral("/fast");
        const QString slow = WorkFolder().path() + QStringLiteral("/slow");
        QDir().mkpath(fast);
        QDir().mkpath(slow);
        if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) return QString();
        const int rc = QProcess::execute(QStringLiteral("bindfs"),
                                         {QStringLiteral("--read-rate=%1").arg(kSlowRate), fast, slow});
        if (rc != 0) return QString();
        std::atexit([] {
            ::umount2(QFile::encodeName(WorkFolder().path() + QStringLiteral("/slow")).constData(), MNT_DETACH);
        });
        return slow;
    }();
    return mounted;
}

// A file not read before (nothing of it in the page cache), as the slow folder shows it.
QString freshSlowFile(int round) {
    const QString name = QStringLiteral("/f%1.bin").arg(round);
    QFile f(WorkFolder().path() + QStringLiteral("/fast") + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray block(1000 * 1000, 's');
        for (qint64 done = 0; done < kSlowSize; done += block.size()) f.write(block);
    }
    f.close();
    return slowFolder() + name;
}

double longestGapMs = 0;
double lastCallAt = 0;

win32::DWORD noteGap(win32::LARGE_INTEGER, win32::LARGE_INTEGER, win32::LARGE_INTEGER, win32::LARGE_INTEGER,
                     win32::DWORD, win32::DWORD, win32::HANDLE, win32::HANDLE, void*) {
    const double now = bench_support::Now();
    longestGapMs = std::max(longestGapMs, (now - lastCallAt) * 1000);
    lastCallAt = now;
    return win32::PROGRESS_CONTINUE;
}

void BM_CopyFileExFromASlowMedium(benchmark::State& state) {
    if (slowFolder().isEmpty()) return state.SkipWithError("bindfs cannot mount here");
    const QString dest = WorkFolder().path() + QStringLiteral("/ours-slow.bin");
    int round = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString source = freshSlowFile(round++);
        removeFile(dest);
        longestGapMs = 0;
        state.ResumeTiming();
        lastCallAt = bench_support::Now();
        if (!win32::CopyFileExA(source, dest, noteGap, nullptr, nullptr, 0)) state.SkipWithError("not copied");
        longest = std::max(longest, longestGapMs);
    }
    state.counters["longest_gap_ms"] = longest;
    state.SetBytesProcessed(state.iterations() * kSlowSize);
}

void BM_CpFromASlowMedium(benchmark::State& state) {
    if (slowFolder().isEmpty()) return state.SkipWithError("bindfs cannot mount here");
    const QString dest = WorkFolder().path() + QStringLiteral("/theirs-slow.bin");
    int round = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        const QString source = freshSlowFile(round++);
        removeFile(dest);
        state.ResumeTiming();
        RunQuietly({"cp", QFile::encodeName(source).toStdString(), QFile::encodeName(dest).toStdString()});
    }
    state.SetBytesProcessed(state.iterations() * kSlowSize);
}

}  // namespace

BENCHMARK(BM_CopyFileExFromASlowMedium)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpFromASlowMedium)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyFileWithRetCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
