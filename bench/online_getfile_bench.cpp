// A 200 MB download from the loopback HTTP test server through GetFile beside curl -o
// of the same address in the same run. While GetFile runs, a timer fires every 50 ms;
// its worst lateness is reported with the GetFile rows (the event loop must stay
// responsive during a download).
#include "bench/benchsupport.h"
#include "online/internet.h"
#include "platform/forms/application.h"
#include "platform/runtime/app.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using bench_support::WorkFolder;

constexpr qint64 kBytes = qint64(200) * 1024 * 1024;

struct Server {
    QProcess process;
    int port = 0;
    Server() {
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ONLINE_TEST_SERVER), WorkFolder().path()});
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(10000)) line += process.readAll();
        port = line.mid(line.indexOf(' ') + 1).trimmed().toInt();
    }
    ~Server() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

Server& TheServer() {
    forms::EnsureApplication();
    rt::App().Path = WorkFolder().path();
    static Server server;
    return server;
}

QString Address() {
    return QStringLiteral("http://127.0.0.1:") + QString::number(TheServer().port) + QStringLiteral("/big/") +
           QString::number(kBytes);
}

void BM_GetFile(benchmark::State& state) {
    const QString url = Address();
    const QString target = WorkFolder().path() + QStringLiteral("/getfile.bin");
    cSHAREDInternet net;
    qint64 worstLate = 0;
    bool ok = true;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 due = 50;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worstLate = std::max(worstLate, now - due);
            due = now + 50;
        });
        tick.start(50);
        ok = net.GetFile(url, target, true, false, false, false) && ok;
        tick.stop();
    }
    if (!ok || QFile(target).size() != kBytes) state.SkipWithError("the download failed");
    state.counters["worst_timer_late_ms"] = static_cast<double>(worstLate);
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CurlO(benchmark::State& state) {
    const std::string url = Address().toStdString();
    const std::string target = (WorkFolder().path() + QStringLiteral("/curl.bin")).toStdString();
    for (auto _ : state) bench_support::RunQuietly({"curl", "-s", "-o", target, url});
    if (QFile(QString::fromStdString(target)).size() != kBytes) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_CurlO)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlO)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
