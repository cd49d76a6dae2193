// The settings store's set and get over growing stores: both must grow linearly with
// the number of settings (hashed name lookups, no scans). The settings file's load of
// a file of empty lines, whose peak memory is read from outside (/usr/bin/time -v
// with --benchmark_filter=BM_LoadEmptyLines/20 beside /0).
#include "core/datesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/settings.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace {

QStringList names(int count) {
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out << QStringLiteral("Setting%1").arg(i);
    return out;
}

// Stores every name once into an empty store, then overwrites each in another case.
void BM_sSet(benchmark::State& state) {
    const QStringList keys = names(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cSHAREDSettings store;
        for (const QString& k : keys) store.sSet(k, QStringLiteral("value"));
        for (const QString& k : keys) store.sSet(k.toUpper(), 2376);
        benchmark::DoNotOptimize(store.SettingsCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
    state.SetComplexityN(state.range(0));
}

// Reads every name of a full store, in another case than it was stored.
void BM_sGet(benchmark::State& state) {
    const QStringList keys = names(static_cast<int>(state.range(0)));
    cSHAREDSettings store;
    for (const QString& k : keys) store.sSet(k, QStringLiteral(" 2376 "));
    QStringList lower;
    for (const QString& k : keys) lower << k.toLower();
    modFW::Logging().NOLOGGING(true);  // the probe's entries are not what is measured
    modFW::DateSubs().TrueStr();       // the locale facts are learned once, outside the timing
    for (auto _ : state) {
        for (const QString& k : lower) benchmark::DoNotOptimize(store.sGet(k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Loads a settings file of `range` MiB of empty lines.
void BM_LoadEmptyLines(benchmark::State& state) {
    const QString file = QDir::tempPath() + QStringLiteral("/settings_bench_%1.ini").arg(state.range(0));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        out.write(QByteArray(state.range(0) * 1024 * 1024, '\n'));
    }
    modFW::Logging().NOLOGGING(true);
    modFW::DateSubs().TrueStr();
    for (auto _ : state) {
        cSHAREDSettings store;
        store.LoadSettings(file);
        benchmark::DoNotOptimize(store.SettingsCount());
    }
    QFile::remove(file);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_LoadEmptyLines)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_sSet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_sGet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
