// Downloads from the loopback HTTP test server through GetFile beside `curl -o` of the
// same address in the same run:
//   BM_GetFileBesideCurl       200 MB, each iteration once with curl -o and once through
//                              GetFile (in turns, so that neither always goes first);
//                              the medians and their ratio, and the worst lateness of a
//                              50 ms timer while GetFile runs (the program must stay
//                              responsive during a download) beside its lateness while
//                              the program only waits for curl (what the machine's load
//                              alone costs a timer).
//   BM_ResidentDuringGigabyte  the resident memory while GetFile downloads 1 GB, beside
//                              the resident memory before it (a download is written as
//                              it arrives, never held); the worst lateness of the 50 ms
//                              timer during that download beside its lateness while
//                              `curl -o` downloads the same gigabyte, and the two times
//                              with their ratio.
#include "bench/benchsupport.h"
#include "online/internet.h"
#include "platform/forms/application.h"
#include "platform/runtime/app.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

using bench_support::WorkFolder;

constexpr qint64 kBytes = qint64(200) * 1024 * 1024;
constexpr qint64 kGigabyte = qint64(1) << 30;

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

QString Address(qint64 bytes) {
    return QStringLiteral("http://127.0.0.1:") + QString::number(TheServer().port) + QStringLiteral("/big/") +
           QString::number(bytes);
}

// A file goes, and nothing of it waits to be written back: no side pays for the other's.
void Remove(const QString& file) {
    ::unlink(QFile::encodeName(file).constData());
    ::sync();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A timer every 50 ms and the worst lateness of its ticks.
class LateTicks {
public:
    LateTicks() {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - due_);
            due_ = now + 50;
        });
        clock_.start();
        due_ = 50;
        tick_.start(50);
    }
    qint64 Worst() const { return worst_; }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 due_ = 0;
    qint64 worst_ = 0;
};

// The resident memory of this process in kB (VmRSS, or VmHWM: its peak since the last
// reset of the peak).
qint64 StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

void ResetPeak() {
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly)) reset.write("5");
}

// Runs `curl -s -o file url` while the event loop runs: its time in ms, and the worst
// lateness of the 50 ms timer meanwhile (what the machine's load alone costs a timer).
std::pair<double, qint64> CurlDownload(const QString& url, const QString& file) {
    Remove(file);
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    LateTicks ticks;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), file, url});
    if (process.state() != QProcess::NotRunning) loop.exec();
    return {clock.nsecsElapsed() / 1e6, ticks.Worst()};
}

// A first small download starts what every download needs once (the transfer library,
// its TLS library, the event notifiers), so that the figures are those of a download.
void WarmUp(cSHAREDInternet& net) {
    const QString scratch = WorkFolder().path() + QStringLiteral("/warm.bin");
    net.GetFile(Address(1024), scratch, true, false, false, false);
    Remove(scratch);
}

void BM_GetFileBesideCurl(benchmark::State& state) {
    const QString url = Address(kBytes);
    const QString ours = WorkFolder().path() + QStringLiteral("/getfile.bin");
    const QString theirs = WorkFolder().path() + QStringLiteral("/curl.bin");
    cSHAREDInternet net;
    WarmUp(net);
    std::vector<double> getFileMs, curlMs;
    qint64 worstLate = 0, idleLate = 0;
    bool ok = true;
    int turn = 0;
    for (auto _ : state) {
        auto curl = [&] {
            const auto [ms, late] = CurlDownload(url, theirs);
            curlMs.push_back(ms);
            idleLate = std::max(idleLate, late);
            ok = ok && QFile(theirs).size() == kBytes;
        };
        auto getFile = [&] {
            Remove(ours);
            LateTicks ticks;
            QElapsedTimer clock;
            clock.start();
            ok = net.GetFile(url, ours, true, false, false, false) && ok;
            getFileMs.push_back(clock.nsecsElapsed() / 1e6);
            worstLate = std::max(worstLate, ticks.Worst());
            ok = ok && QFile(ours).size() == kBytes;
        };
        if (turn++ % 2 == 0) {
            curl();
            getFile();
        } else {
            getFile();
            curl();
        }
    }
    Remove(ours);
    Remove(theirs);
    if (!ok) state.SkipWithError("a download failed");
    state.counters["curl_ms"] = Median(curlMs);
    state.counters["getfile_ms"] = Median(getFileMs);
    state.counters["getfile_over_curl"] = Median(getFileMs) / Median(curlMs);
    state.counters["worst_timer_late_ms"] = static_cast<double>(worstLate);
    state.counters["idle_timer_late_ms"] = static_cast<double>(idleLate);
}


void BM_ResidentDuringGigabyte(benchmark::State& state) {
    const QString url = Address(kGigabyte);
    const QString target = WorkFolder().path() + QStringLiteral("/gigabyte.bin");
    const QString theirs = WorkFolder().path() + QStringLiteral("/gigabyte-curl.bin");
    cSHAREDInternet net;
    WarmUp(net);
    double idle = 0, peak = 0, late = 0, getFileMs = 0, curlMs = 0, curlLate = 0;
    bool ok = true;
    for (auto _ : state) {
        const auto [ms, curlWorst] = CurlDownload(url, theirs);
        curlMs = ms;
        curlLate = static_cast<double>(curlWorst);
        ok = ok && QFile(theirs).size() == kGigabyte;
        Remove(theirs);
        Remove(target);
        ResetPeak();
        idle = static_cast<double>(StatusKb("VmRSS:"));
        LateTicks ticks;
        QElapsedTimer clock;
        clock.start();
        ok = net.GetFile(url, target, true, false, false, false) && ok;
        getFileMs = clock.nsecsElapsed() / 1e6;
        peak = static_cast<double>(StatusKb("VmHWM:"));
        late = static_cast<double>(ticks.Worst());
        ok = ok && QFile(target).size() == kGigabyte;
    }
    Remove(target);
    if (!ok) state.SkipWithError("the download failed");
    state.counters["idle_rss_mb"] = idle / 1024;
    state.counters["peak_rss_mb"] = peak / 1024;
    state.counters["peak_over_idle"] = idle > 0 ? peak / idle : 0;
    state.counters["grown_mb"] = (peak - idle) / 1024;
    state.counters["worst_timer_late_ms"] = late;
    state.counters["idle_timer_late_ms"] = curlLate;
    state.counters["curl_ms"] = curlMs;
    state.counters["getfile_ms"] = getFileMs;
    state.counters["getfile_over_curl"] = curlMs > 0 ? getFileMs / curlMs : 0;
}

BENCHMARK(BM_GetFileBesideCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_ResidentDuringGigabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
