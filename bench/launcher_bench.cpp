// The launcher as a user meets it: the time from starting the program to its tray icon
// with 0, 100 and 10,000 tasks, and a command-line run of a 1,000-line task beside a
// shell loop that makes the same spawns. The program is the built opalrun (beside this
// benchmark in <build>/Opalrun, or OPALRUN_BINARY), copied into a private program
// folder; the openers are a recording xdg-open first on PATH.
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double Now() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

QString BuiltProgram() {
    if (const char* given = std::getenv("OPALRUN_BINARY")) return QString::fromLocal8Bit(given);
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2) +
           QStringLiteral("/Opalrun/opalrun");
}

void Write(const QString& file, const QByteArray& bytes, bool executable = false) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// A program folder with the program, `tasks` task files, a recording opener and a
// private home.
struct Folder {
    QTemporaryDir dir;
    QString root, program, record;

    explicit Folder(int tasks) {
        root = dir.path();
        for (const char* sub : {"Opalrun/Tasks", "bin", "home", "runtime"}) QDir(root).mkpath(sub);
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = root + "/Opalrun/opalrun";
        if (!QFile::copy(BuiltProgram(), program)) std::abort();
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        record = root + "/opened.txt";
        Write(root + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENED\"\n", true);
        for (int i = 0; i < tasks; ++i)
            Write(QStringLiteral("%1/Opalrun/Tasks/task %2.txt").arg(root).arg(i), "\"https://example.org/\"\r\n");
    }

    std::vector<std::string> Environment(bool traced) const {
        const auto dropped = [](const std::string& entry) {
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "PATH=", "HOME=",
                                     "XDG_RUNTIME_DIR=", "OPALRUN_TRACE_STARTUP="})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!dropped(*e)) env.push_back(*e);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("PATH=" + (root + "/bin:").toStdString() + (std::getenv("PATH") ? std::getenv("PATH") : ""));
        env.push_back("HOME=" + (root + "/home").toStdString());
        env.push_back("XDG_RUNTIME_DIR=" + (root + "/runtime").toStdString());
        env.push_back("OPENED=" + record.toStdString());
        if (traced) env.push_back("OPALRUN_TRACE_STARTUP=1");
        return env;
    }

    int RecordedLines() const { return bench_support::LinesIn(record); }
};

struct Child {
    pid_t pid = -1;
    int errors = -1;  // its error output
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Reads the child's error output until the traced stage shows; its time stamp in seconds.
double WaitForStage(const Child& child, const char* stage) {
    std::string text;
    char buffer[4096];
    const std::string marker = std::string("opalrun: ") + stage + " ";
    for (;;) {
        const ssize_t n = read(child.errors, buffer, sizeof buffer);
        if (n <= 0) return -1;
        text.append(buffer, static_cast<size_t>(n));
        const size_t at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return std::stoll(text.substr(at + marker.size())) / 1e6;
    }
}

void Finish(Child& child, int signal) {
    if (signal) kill(child.pid, signal);
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.errors);
}

void BM_StartUpToTrayIcon(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    const auto env = folder.Environment(true);
    double readyTotal = 0;
    for (auto _ : state) {
        const double start = Now();
        Child child = Spawn({folder.program.toStdString()}, env);
        const double tray = WaitForStage(child, "tray-icon-added");
        const double ready = WaitForStage(child, "start-up-done");
        // Without tasks a message box waits for a person: nothing to save, so no grace.
        Finish(child, SIGKILL);
        if (tray < 0) {
            state.SkipWithError("the program did not reach its tray icon");
            break;
        }
        state.SetIterationTime(tray - start);
        readyTotal += ready - start;
    }
    state.counters["start-up_done_ms"] = benchmark::Counter(readyTotal * 1000 / state.iterations());
}
BENCHMARK(BM_StartUpToTrayIcon)->Arg(0)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

constexpr int kLines = 1000;

QByteArray ThousandLines() {
    QByteArray task;
    for (int i = 0; i < kLines; ++i) task += "https://example.org/page/" + QByteArray::number(i) + "\r\n";
    return task;
}

// Time until every opener has recorded its call.
double WaitForRecords(const Folder& folder, double start) {
    while (folder.RecordedLines() < kLines) {
        if (Now() - start > 120) return -1;
        usleep(2000);
    }
    return Now() - start;
}

void BM_CommandLineRunOf1000Lines(benchmark::State& state) {
    Folder folder(0);
    Write(folder.root + "/Opalrun/Tasks/many.txt", ThousandLines());
    const auto env = folder.Environment(false);
    const std::string task = (folder.root + "/Opalrun/Tasks/many.txt").toStdString();
    double allOpened = 0;
    for (auto _ : state) {
        QFile::remove(folder.record);
        const double start = Now();
        Child child = Spawn({folder.program.toStdString(), task}, env);
        Finish(child, 0);
        state.SetIterationTime(Now() - start);
        allOpened += WaitForRecords(folder, start);
    }
    state.counters["all_opened_s"] = benchmark::Counter(allOpened / state.iterations());
}
BENCHMARK(BM_CommandLineRunOf1000Lines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same 1,000 spawns from a shell loop, each opener started in the background.
void BM_ShellLoopOf1000Spawns(benchmark::State& state) {
    Folder folder(0);
    const auto env = folder.Environment(false);
    const std::string loop = "i=0; while [ $i -lt " + std::to_string(kLines) +
                             " ]; do xdg-open \"https://example.org/page/$i\" & i=$((i+1)); done";
    double allOpened = 0;
    for (auto _ : state) {
        QFile::remove(folder.record);
        const double start = Now();
        Child child = Spawn({"/bin/sh", "-c", loop}, env);
        Finish(child, 0);
        state.SetIterationTime(Now() - start);
        allOpened += WaitForRecords(folder, start);
    }
    state.counters["all_opened_s"] = benchmark::Counter(allOpened / state.iterations());
}
BENCHMARK(BM_ShellLoopOf1000Spawns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
