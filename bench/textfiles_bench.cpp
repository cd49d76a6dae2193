// LoadTextFile of 1 MB and 50 MB beside `cat` of the same file in the same run.
#include "bench/benchsupport.h"
#include "core/filesubs.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <map>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

// A text file of about `megabytes` MB: task-like lines, some of them not ASCII.
QString fileOf(int megabytes) {
    static std::map<int, QString> made;
    auto it = made.find(megabytes);
    if (it != made.end()) return it->second;
    const QString path = WorkFolder().path() + QStringLiteral("/text%1.txt").arg(megabytes);
    const QByteArray line = QStringLiteral("\"/home/user/Dokumente/Bericht über März.odt\"\r\n").toUtf8();
    QByteArray block;
    while (block.size() < 1024 * 1024) block += line;
    block.truncate(1024 * 1024);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        for (int i = 0; i < megabytes; ++i) f.write(block);
    return made[megabytes] = path;
}

void BM_LoadTextFile(benchmark::State& state) {
    const QString path = fileOf(static_cast<int>(state.range(0)));
    cSharedFileSubs files;
    for (auto _ : state) {
        QString text;
        if (!files.LoadTextFile(path, text)) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
}

void BM_Cat(benchmark::State& state) {
    const std::string path = QFile::encodeName(fileOf(static_cast<int>(state.range(0)))).toStdString();
    for (auto _ : state) RunQuietly({"cat", path});
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_LoadTextFile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cat)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
