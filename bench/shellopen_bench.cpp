// Opening items through the shell, beside its peers in the same run:
// - BM_CommandLineRun: the built opalrun's command-line run of a 1,000-line task whose
//   lines are folders (opalrun from <build>/Opalrun, or OPALRUN_BINARY);
// - BM_ShellLoopInBackground: a shell loop starting the same opener for the same
//   folders 1,000 times in the background;
// - BM_SpawnProgram: a small program (this one, run again with --spawn) making the same
//   1,000 posix_spawn calls, with the same attributes, and nothing else: the limit;
// - BM_CommandLineRunOfOneItem beside BM_ShellStartingOneItem: the program's own start;
// - BM_RunFile: RunFile called 1,000 times in this process;
// - BM_RunFileOfALongLine: one line of 100 KB and of 1 MB (the growth shows it linear).
// The opener is an xdg-open first on PATH that records its argument; each figure is the
// time until the starting process has ended (the openers run on their own), and
// all_opened_s the time until every opener has recorded its line.
#include "bench/benchsupport.h"
#include "core/filesubs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench_support::BuildFolder;
using bench_support::BuiltProgram;
using bench_support::Now;
using bench_support::Write;

constexpr int kItems = 1000;

// A program folder with opalrun and a task of kItems folders, the folders themselves, a
// recording opener first on PATH and a private home.
struct Folder {
    QTemporaryDir dir{QDir::tempPath() + "/opalrun-bench-XXXXXX"};
    QString root, program, opener, record, task;

    Folder() {
        root = QFileInfo(dir.path()).canonicalFilePath();
        for (const char* sub : {"Opalrun/Tasks", "bin", "home", "runtime", "items"}) QDir(root).mkpath(sub);
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = root + "/Opalrun/opalrun";
        if (!QFile::copy(BuiltProgram(), program)) std::abort();
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        record = root + "/opened.txt";
        opener = root + "/bin/xdg-open";
        Write(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$OPENED\"\n", true);
        QByteArray lines;
        for (int i = 0; i < kItems; ++i) {
            const QString item = Item(i);
            QDir().mkpath(item);
            lines += QFile::encodeName(item) + "\r\n";
        }
        task = root + "/Opalrun/Tasks/folders.txt";
        Write(task, lines);
    }

    QString Item(int i) const { return QStringLiteral("%1/items/folder %2").arg(root).arg(i); }

    std::vector<std::string> Environment() const {
        const auto dropped = [](const std::string& entry) {
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "PATH=", "HOME=",
                                     "XDG_RUNTIME_DIR=", "OPENED="})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!dropped(*e)) env.push_back(*e);
        env.push_back("PATH=" + (root + "/bin:").toStdString() + (std::getenv("PATH") ? std::getenv("PATH") : ""));
        env.push_back("HOME=" + (root + "/home").toStdString());
        env.push_back("XDG_RUNTIME_DIR=" + (root + "/runtime").toStdString());
        env.push_back("OPENED=" + record.toStdString());
        return env;
    }

    // Until every opener has recorded its line; the seconds since start.
    double WaitForRecords(double start) const {
        while (bench_support::LinesIn(record) < kItems) {
            if (Now() - start > 120) return -1;
            usleep(2000);
        }
        return Now() - start;
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// Runs a program to its end with that environment, its output thrown away.
void RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// One starting process per iteration: the time until it has ended.
template <class Start>
void Measure(benchmark::State& state, Start start) {
    Folder& f = folder();
    double allOpened = 0;
    for (auto _ : state) {
        QFile::remove(f.record);
        const double begin = Now();
        start(f);
        state.SetIterationTime(Now() - begin);
        const double opened = f.WaitForRecords(begin);
        if (opened < 0) {
            state.SkipWithError("not every item was opened");
            break;
        }
        allOpened += opened;
    }
    state.counters["all_opened_s"] = benchmark::Counter(allOpened / std::max<int64_t>(1, state.iterations()));
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_CommandLineRun(benchmark::State& state) {
    Measure(state, [](const Folder& f) {
        std::vector<std::string> env = f.Environment();
        env.push_back("QT_QPA_PLATFORM=offscreen");
        RunToEnd({f.program.toStdString(), f.task.toStdString()}, env);
    });
}

// One item: what a run costs beyond its spawns (the start of the program), beside a
// shell starting the same opener once in the background.
template <class Start>
void MeasureOne(benchmark::State& state, Start start) {
    Folder& f = folder();
    for (auto _ : state) {
        QFile::remove(f.record);
        const double begin = Now();
        start(f);
        state.SetIterationTime(Now() - begin);
        while (bench_support::LinesIn(f.record) < 1 && Now() - begin < 20) usleep(500);
    }
}

void BM_CommandLineRunOfOneItem(benchmark::State& state) {
    Folder& f = folder();
    const QString one = f.root + "/Opalrun/Tasks/one.txt";
    Write(one, QFile::encodeName(f.Item(0)) + "\r\n");
    MeasureOne(state, [&](const Folder& f) {
        std::vector<std::string> env = f.Environment();
        env.push_back("QT_QPA_PLATFORM=offscreen");
        RunToEnd({f.program.toStdString(), one.toStdString()}, env);
    });
}

void BM_ShellStartingOneItem(benchmark::State& state) {
    MeasureOne(state, [](const Folder& f) {
        RunToEnd({"/bin/sh", "-c", "xdg-open \"" + QFile::encodeName(f.Item(0)).toStdString() + "\" &"},
                 f.Environment());
    });
}

void BM_ShellLoopInBackground(benchmark::State& state) {
    Measure(state, [](const Folder& f) {
        const std::string loop = "i=0; while [ $i -lt " + std::to_string(kItems) + " ]; do xdg-open \"" +
                                 QFile::encodeName(f.root).toStdString() +
                                 "/items/folder $i\" & i=$((i+1)); done";
        RunToEnd({"/bin/sh", "-c", loop}, f.Environment());
    });
}

void BM_SpawnProgram(benchmark::State& state) {
    Measure(state, [](const Folder& f) {
        const std::string self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toStdString();
        RunToEnd({self, "--spawn", f.opener.toStdString(), QFile::encodeName(f.root).toStdString()}, f.Environment());
    });
}

void BM_RunFile(benchmark::State& state) {
    Folder& f = folder();
    cSharedFileSubs files;
    const QByteArray path = QFile::encodeName(f.root + "/bin") + ":" + qgetenv("PATH");
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", path);
    qputenv("OPENED", QFile::encodeName(f.record));
    Measure(state, [&](const Folder& f) {
        for (int i = 0; i < kItems; ++i)
            if (files.RunFile(f.Item(i), f.root + "/items/") <= 32) std::abort();
    });
    qputenv("PATH", savedPath);
}

// One task line of n characters: a folder inside quote pairs (opens) and a path of
// "./" steps (too long to exist). Linear time: ten times the line, ten times the time.
void BM_RunFileOfALongLine(benchmark::State& state) {
    Folder& f = folder();
    cSharedFileSubs files;
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(f.root + "/bin") + ":" + savedPath);
    qputenv("OPENED", QFile::encodeName(f.record));
    const qsizetype pairs = state.range(0) / 2;
    const QString quoted = QString(pairs, u'"') + f.Item(0) + QString(pairs, u'"');
    QString dots = f.root + "/";
    for (qsizetype i = 0; i < pairs; ++i) dots += QStringLiteral("./");
    for (auto _ : state) {
        if (files.RunFile(quoted, f.root + "/items/") <= 32) std::abort();
        benchmark::DoNotOptimize(files.RunFile(dots, dots));
    }
    qputenv("PATH", savedPath);
}

// The limit: the same spawns as the shell makes for a folder, from a program that does
// nothing else (a new session, default signals, an empty mask, stdin from /dev/null,
// no inherited descriptors, the folder's parent as current folder).
int SpawnPeer(const char* opener, const std::string& root) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    const std::string parent = root + "/items";
    for (int i = 0; i < kItems; ++i) {
        const std::string item = parent + "/folder " + std::to_string(i);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawn_file_actions_addchdir_np(&actions, parent.c_str());
        char* argv[] = {const_cast<char*>(opener), const_cast<char*>(item.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, opener, &actions, &attr, argv, environ) != 0) return 1;
        posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawnattr_destroy(&attr);
    return 0;
}

}  // namespace

BENCHMARK(BM_CommandLineRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellLoopInBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpawnProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CommandLineRunOfOneItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ShellStartingOneItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RunFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RunFileOfALongLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--spawn") == 0) return SpawnPeer(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
