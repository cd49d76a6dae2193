// LoadTextFile of 1 MB and 50 MB beside `cat` of the same file in the same run.
#include "core/filesubs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

QTemporaryDir& workFolder() {
    static QTemporaryDir dir(QDir::tempPath() + "/opalrun-bench-XXXXXX");
    return dir;
}

// A text file of about `megabytes` MB: task-like lines, some of them not ASCII.
QString fileOf(int megabytes) {
    static std::map<int, QString> made;
    auto it = made.find(megabytes);
    if (it != made.end()) return it->second;
    const QString path = workFolder().path() + QStringLiteral("/text%1.txt").arg(megabytes);
    const QByteArray line = QStringLiteral("\"/home/user/Dokumente/Bericht über März.odt\"\r\n").toUtf8();
    QByteArray block;
    while (block.size() < 1024 * 1024) block += line;
    block.truncate(1024 * 1024);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        for (int i = 0; i < megabytes; ++i) f.write(block);
    return made[megabytes] = path;
}

void runQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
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
    for (auto _ : state) runQuietly({"cat", path});
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_LoadTextFile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cat)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
