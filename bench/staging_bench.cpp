// What it costs that a copy which replaces a file reaches the disk before it takes the
// file's name: CopyFileA over an existing file (synced) and onto a new name (not), beside
// `cp` over the file and `cp` + `sync` of the file, in the same run, with the ratios.
// Sizes: 64 KiB (a settings file, a small document) and 64 MiB; the start of a program
// (`true`) is measured too and taken out of cp's times for the ratios.
#include "bench/benchsupport.h"
#include "platform/win32/copy.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

QString sourceOf(int64_t size) {
    const QString path = WorkFolder().path() + QStringLiteral("/source-%1.bin").arg(size);
    if (QFile::exists(path)) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 9));
    for (int64_t done = 0; done < size; done += block.size())
        f.write(block.constData(), std::min<int64_t>(block.size(), size - done));
    return path;
}

std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

// Nothing waits to be written when a copy starts, and the destination exists (on the
// disk) or not, as the case wants.
void prepare(const QString& dest, bool existing) {
    if (existing) {
        QFile f(dest);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write("old");
    } else {
        ::unlink(native(dest).c_str());
    }
    const int fd = ::open(native(WorkFolder().path()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
}

enum Way { kCopyFileOver, kCopyFileNew, kCp, kCpSync, kStart };

void BM_Copy(benchmark::State& state, Way way) {
    const int64_t size = state.range(0);
    const QString source = sourceOf(size);
    const QString dest = WorkFolder().path() + QStringLiteral("/dest.bin");
    for (auto _ : state) {
        state.PauseTiming();
        prepare(dest, way != kCopyFileNew);
        state.ResumeTiming();
        switch (way) {
        case kCopyFileOver:
        case kCopyFileNew:
            if (!win32::CopyFileA(source, dest, win32::FALSE)) state.SkipWithError("not copied");
            break;
        case kCp: RunQuietly({"cp", native(source), native(dest)}); break;
        case kCpSync:
            RunQuietly({"cp", native(source), native(dest)});
            RunQuietly({"sync", native(dest)});
            break;
        case kStart: RunQuietly({"true"}); break;  // what starting a program costs alone
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Keeps every result's time so that the ratios come out of the same run.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK_CAPTURE(BM_Copy, CopyFileA_over, kCopyFileOver)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy, CopyFileA_new, kCopyFileNew)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy, cp_over, kCp)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy, cp_sync, kCpSync)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy, start_true, kStart)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"65536", "67108864"}) {
        const auto time = [&](const char* name) {
            const auto it = reporter.times.find(std::string("BM_Copy/") + name + "/" + size);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        // cp's times less the start of the programs it takes (one; two with sync).
        const double start = reporter.times.count("BM_Copy/start_true/65536") ? reporter.times["BM_Copy/start_true/65536"] : 0;
        const double over = time("CopyFileA_over"), fresh = time("CopyFileA_new"), cp = time("cp_over") - start,
                     cpSync = time("cp_sync") - 2 * start;
        if (cp > 0 && cpSync > 0)
            std::printf("%s bytes, program starts taken out: CopyFileA over a file / cp = %.2f, / cp + sync = %.2f; "
                        "CopyFileA onto a new name / cp = %.2f\n",
                        size, over / cp, over / cpSync, fresh / cp);
    }
    benchmark::Shutdown();
    return 0;
}
