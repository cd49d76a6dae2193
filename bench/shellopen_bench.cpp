// RunFile throughput for 1,000 items with a recording opener first on PATH, beside a
// shell loop that starts the same opener 1,000 times (in turn, and all at once).
#include "bench/benchsupport.h"
#include "core/filesubs.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr int kItems = 1000;

struct Opener {
    QTemporaryDir dir{QDir::tempPath() + "/opalrun-bench-XXXXXX"};
    QString record;
    QString program;
    Opener() {
        QDir(dir.path()).mkpath("bin");
        record = dir.path() + "/opened.txt";
        program = dir.path() + "/bin/xdg-open";
        QFile f(program);
        if (f.open(QIODevice::WriteOnly))
            f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(record) + "'\n");
        f.close();
        ::chmod(QFile::encodeName(program).constData(), 0755);
        const QByteArray path = QFile::encodeName(dir.path() + "/bin") + ":" + qgetenv("PATH");
        ::setenv("PATH", path.constData(), 1);
    }
    int lines() const { return bench_support::LinesIn(record); }
    // The openers run on their own: wait until each has written its line.
    void waitFor(int count) const {
        QElapsedTimer t;
        t.start();
        while (lines() < count && t.elapsed() < 60000) QThread::msleep(5);
    }
    void reset() const { QFile::remove(record); }
};

Opener& opener() {
    static Opener o;
    return o;
}

void BM_RunFile(benchmark::State& state) {
    Opener& o = opener();
    cSharedFileSubs files;
    const QString folder = o.dir.path() + "/";
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            if (files.RunFile(QStringLiteral("https://example.org/item%1").arg(i), folder) <= 32)
                state.SkipWithError("not handed on");
        state.PauseTiming();
        o.waitFor(kItems);
        o.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The opener started kItems times from a shell loop, each start waited for in turn or
// all of them at once.
void shellLoop(benchmark::State& state, bool allAtOnce) {
    Opener& o = opener();
    const std::string script = "i=0; while [ $i -lt " + std::to_string(kItems) + " ]; do '" +
                               QFile::encodeName(o.program).toStdString() + "' https://example.org/item$i" +
                               (allAtOnce ? " & i=$((i+1)); done; wait" : "; i=$((i+1)); done");
    for (auto _ : state) {
        bench_support::RunQuietly({"/bin/sh", "-c", script});
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ShellLoopInTurn(benchmark::State& state) { shellLoop(state, false); }
void BM_ShellLoopAllAtOnce(benchmark::State& state) { shellLoop(state, true); }

}  // namespace

BENCHMARK(BM_RunFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellLoopInTurn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellLoopAllAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
