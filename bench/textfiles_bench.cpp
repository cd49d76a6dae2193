// LoadTextFile of 1 MB and 50 MB beside its peer in the same run: reading the file with
// one read() into an array of its size plus QString::fromUtf8 of the bytes (which the
// byte-keeping conversion cannot beat: it must find the bytes that do not decode), and
// `cat` of the same file. Three kinds of text: ASCII only, UTF-8 with some letters
// beyond ASCII (task-like lines), and the same with one Latin-1 byte near the start,
// which no longer decodes as UTF-8.
// The byte-at-a-time conversion is measured as well, for the record of what it cost.
#include "bench/benchsupport.h"
#include "core/filesubs.h"
#include "platform/runtime/ansi.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

enum Kind { kAscii = 0, kMixed = 1, kBadByte = 2 };
const char* const kKindNames[] = {"ascii", "utf8", "badbyte"};

QByteArray lineOf(int kind) {
    if (kind == kAscii) return "\"/home/user/Documents/Report for March.odt\"\r\n";
    return QStringLiteral("\"/home/user/Dokumente/Bericht über März.odt\"\r\n").toUtf8();
}

// A text file of `megabytes` MB of the given kind.
QString fileOf(int megabytes, int kind) {
    static std::map<std::pair<int, int>, QString> made;
    const auto key = std::make_pair(megabytes, kind);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    const QString path = WorkFolder().path() + QStringLiteral("/text%1-%2.txt").arg(megabytes).arg(kKindNames[kind]);
    const QByteArray line = lineOf(kind);
    QByteArray block;
    while (block.size() < 1024 * 1024) block += line;
    block.truncate(1024 * 1024);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (int i = 0; i < megabytes; ++i) {
            QByteArray b = block;
            if (kind == kBadByte && i == 0) b[100] = '\xE9';  // a Latin-1 "é" near the start
            f.write(b);
        }
    }
    return made[key] = path;
}

QByteArray readWhole(const std::string& path) {
    QByteArray bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
    state.SetLabel(kKindNames[state.range(1)]);
}

void BM_LoadTextFile(benchmark::State& state) {
    const QString path = fileOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cSharedFileSubs files;
    for (auto _ : state) {
        QString text;
        if (!files.LoadTextFile(path, text)) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(text);
    }
    setBytes(state);
}

void BM_ReadPlusFromUtf8(benchmark::State& state) {
    const std::string path =
        QFile::encodeName(fileOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))).toStdString();
    for (auto _ : state) {
        const QString text = QString::fromUtf8(readWhole(path));
        benchmark::DoNotOptimize(text);
    }
    setBytes(state);
}

void BM_ReadPlusByteByByte(benchmark::State& state) {
    const std::string path =
        QFile::encodeName(fileOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))).toStdString();
    for (auto _ : state) {
        const QByteArray bytes = readWhole(path);
        const QString text = rt::FromAnsiByteByByte(bytes.constData(), bytes.size());
        benchmark::DoNotOptimize(text);
    }
    setBytes(state);
}

void BM_Cat(benchmark::State& state) {
    const std::string path =
        QFile::encodeName(fileOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))).toStdString();
    for (auto _ : state) RunQuietly({"cat", path});
    setBytes(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int mb : {1, 50})
        for (int kind : {kAscii, kMixed, kBadByte}) b->Args({mb, kind});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_LoadTextFile)->Apply(Sizes);
BENCHMARK(BM_ReadPlusFromUtf8)->Apply(Sizes);
BENCHMARK(BM_ReadPlusByteByByte)->Apply(Sizes);
BENCHMARK(BM_Cat)->Apply(Sizes);

BENCHMARK_MAIN();
