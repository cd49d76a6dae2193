// The launcher as a user meets it: the time from starting the program to its tray icon
// drawn in the tray (seen through the X Damage extension by bench/peers/iconwatch.py,
// which needs python3-xlib) with 0 to 100,000 tasks beside two peers started and timed
// the same way: an empty Qt program that shows a tray icon (bench_peer_emptytray) and a
// plain Qt program that takes the launcher's fixed start-up steps on the same tasks
// (bench_peer_plainstartup, the floor of that start-up), all on one X display with a
// tray host and a window manager (Xvfb, trayer and openbox, when they are installed;
// else offscreen) as a desktop has them, and again without a window manager, where a
// window maps at once and the splash is painted before the icon; the resident memory of
// the launcher (with 0 and 10,000 tasks) and the empty tray program idling in the tray;
// and a command-line run of a 1,000-line task beside a shell loop that makes the same
// spawns. The program is the built opalrun (beside this benchmark in <build>/Opalrun,
// or OPALRUN_BINARY), copied into a private program folder; the openers are a recording
// xdg-open first on PATH.
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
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

using bench_support::BuildFolder;
using bench_support::BuiltProgram;
using bench_support::Now;
using bench_support::Write;

// A virtual X display with a tray host (and a window manager, unless asked not to) for
// the whole run, when they are installed.
class TrayDisplay {
public:
    static TrayDisplay& Get(bool windowManager = true) {
        static TrayDisplay managed(true);
        static TrayDisplay bare(false);
        return windowManager ? managed : bare;
    }
    std::string Label() const {
        if (name_.empty()) return "offscreen";
        return wm_ > 0 ? "X11, tray, window manager" : "X11, tray, no window manager";
    }
    // ":N", or "" when there is none (the programs then start offscreen).
    const std::string& Name() const { return name_; }
    ~TrayDisplay() {
        for (pid_t pid : {trayer_, wm_, xvfb_}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    explicit TrayDisplay(bool windowManager) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        xvfb_ = Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                      fds[1]);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (xvfb_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        if (windowManager) {
            wm_ = Start({"openbox"}, -1);
            usleep(500000);  // the window manager takes the display
            if (waitpid(wm_, nullptr, WNOHANG) == wm_) wm_ = -1;  // none installed
        }
        trayer_ = Start({"trayer", "--edge", "bottom", "--align", "right"}, -1);
        unsetenv("DISPLAY");
        if (trayer_ <= 0) {
            name_.clear();
            return;
        }
        usleep(700000);  // the tray takes its selection
    }

    static pid_t Start(const std::vector<std::string>& argv, int keepFd) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid;
    }

    std::string name_;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    pid_t trayer_ = -1;
};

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
        // The writes (and the removal of the folder before) reach the disk before the
        // clock starts: writeback running beside a start-up would slow it at random.
        ::sync();
    }

    std::vector<std::string> Environment(bool traced, bool windowManager = true) const {
        const auto dropped = [](const std::string& entry) {
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "PATH=", "HOME=",
                                     "XDG_RUNTIME_DIR=", "OPALRUN_TRACE_STARTUP="})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!dropped(*e)) env.push_back(*e);
        const std::string& display = TrayDisplay::Get(windowManager).Name();
        env.push_back(display.empty() || !traced ? "QT_QPA_PLATFORM=offscreen" : "DISPLAY=" + display);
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
double WaitForStage(const Child& child, const char* stage, const char* program = "opalrun") {
    std::string text;
    char buffer[4096];
    const std::string marker = std::string(program) + ": " + stage + " ";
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

// The watcher of the first drawing into a tray icon, started before the program it
// times; none without an X display (or python3-xlib).
class IconWatch {
public:
    explicit IconWatch(const std::vector<std::string>& env) {
        if (TrayDisplayIn(env).empty()) return;
        // Beside this source file.
        const std::string script = (QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/peers/iconwatch.py").toStdString();
        child_ = Spawn({"/usr/bin/python3", script, "20"}, env);
        if (WaitForStage(child_, "ready", "iconwatch") < 0) Stop();
    }
    ~IconWatch() { Stop(); }
    bool Watching() const { return child_.pid > 0; }
    // The moment the icon was first drawn (seconds on the monotonic clock), -1 if never.
    double Drawn() {
        if (!Watching()) return -1;
        const double drawn = WaitForStage(child_, "drawn", "iconwatch");
        Stop();
        return drawn;
    }

private:
    static std::string TrayDisplayIn(const std::vector<std::string>& env) {
        for (const auto& e : env)
            if (e.rfind("DISPLAY=", 0) == 0) return e.substr(8);
        return {};
    }
    void Stop() {
        if (child_.pid > 0) Finish(child_, SIGKILL);
        child_.pid = -1;
    }
    Child child_;
};

// A peer's start to its tray icon in seconds, at its trace line and drawn (-1 when it
// showed none, or nothing could watch it).
struct ToIcon {
    double traced = -1, drawn = -1;
};

// The two peers: the least a Qt program does to show a tray icon, and a plain Qt
// program that takes the launcher's fixed start-up steps (bench/peers/plainstartup.cpp)
// on the same task folder, the floor of that start-up.
struct Peer {
    const char* program;                // in the build folder
    const char* name;                   // in its trace line
    std::vector<std::string> arguments; // before --idle
};
Peer EmptyTray() { return {"bench_peer_emptytray", "emptytray", {}}; }
Peer PlainStartUp(const QString& taskFolder) {
    return {"bench_peer_plainstartup", "plainstartup", {taskFolder.toStdString()}};
}

ToIcon PeerToTrayIcon(const Peer& peer, const std::vector<std::string>& env) {
    IconWatch watch(env);
    std::vector<std::string> argv{(BuildFolder() + '/' + QString::fromLatin1(peer.program)).toStdString()};
    argv.insert(argv.end(), peer.arguments.begin(), peer.arguments.end());
    // Until its icon is drawn: the program ends right after its trace line otherwise.
    if (watch.Watching()) argv.push_back("--idle");
    const double start = Now();
    Child child = Spawn(argv, env);
    ToIcon result;
    const double tray = WaitForStage(child, "tray-icon-added", peer.name);
    if (tray >= 0) result.traced = tray - start;
    // An idling peer ends only when it is told to.
    const int end = watch.Watching() ? SIGKILL : 0;
    const double drawn = watch.Drawn();
    if (drawn >= 0) result.drawn = drawn - start;
    Finish(child, end);
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Argument: 1 on the display with a window manager, 0 on the one without.
void BM_EmptyQtTrayProgram(benchmark::State& state) {
    const bool managed = state.range(0) != 0;
    Folder folder(0);
    const auto env = folder.Environment(true, managed);
    double tracedTotal = 0;
    for (auto _ : state) {
        const ToIcon peer = PeerToTrayIcon(EmptyTray(), env);
        // Drawn where a display shows it, else at its trace line.
        const double seconds = TrayDisplay::Get(managed).Name().empty() ? peer.traced : peer.drawn;
        if (seconds < 0) {
            state.SkipWithError("the empty tray program did not show its icon");
            break;
        }
        state.SetIterationTime(seconds);
        tracedTotal += peer.traced;
    }
    state.counters["traced_ms"] = benchmark::Counter(tracedTotal * 1000 / state.iterations());
    state.SetLabel(TrayDisplay::Get(managed).Label());
}
BENCHMARK(BM_EmptyQtTrayProgram)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Arguments: the number of tasks; 1 with a window manager, 0 without. Each iteration
// starts both peers too, just before the launcher, so that the ratios compare runs made
// side by side on a machine whose speed drifts; every figure is the median over the
// iterations, each ratio the median of the ratios of the runs made side by side. The
// time is to the drawn icon where a display shows one (x_empty_tray and x_floor compare
// the drawn icons); the trace lines give traced_ms and the *_traced ratios, the
// programs' own view of the same moment. x_floor sets the launcher beside the plain
// program of its own fixed steps, x_empty_tray beside the bare icon.
void BM_StartUpToTrayIcon(benchmark::State& state) {
    const bool managed = state.range(1) != 0;
    const bool drawnCounts = !TrayDisplay::Get(managed).Name().empty();
    Folder folder(static_cast<int>(state.range(0)));
    const auto env = folder.Environment(true, managed);
    const Peer floorPeer = PlainStartUp(folder.root + QStringLiteral("/Opalrun/Tasks"));
    std::vector<double> ready, traced, drawnTimes, emptyTraced, emptyDrawn, floorTraced, floorDrawn;
    std::vector<double> xEmpty, xEmptyTraced, xFloor, xFloorTraced;
    int unseen = 0;  // runs made again because the watcher saw no drawing
    for (auto _ : state) {
        ToIcon empty, plain;
        double start = 0, tray = -1, drawn = -1, done = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            empty = PeerToTrayIcon(EmptyTray(), env);
            plain = PeerToTrayIcon(floorPeer, env);
            IconWatch watch(env);
            start = Now();
            Child child = Spawn({folder.program.toStdString()}, env);
            tray = WaitForStage(child, "tray-icon-added");
            drawn = watch.Drawn();
            done = WaitForStage(child, "start-up-done");
            // Without tasks a message box waits for a person: nothing to save, so no grace.
            Finish(child, SIGKILL);
            if (!drawnCounts || tray < 0 || (drawn >= 0 && empty.drawn >= 0 && plain.drawn >= 0)) break;
            ++unseen;
        }
        if (tray < 0 || empty.traced < 0 || plain.traced < 0 ||
            (drawnCounts && (drawn < 0 || empty.drawn < 0 || plain.drawn < 0))) {
            state.SkipWithError(tray < 0 || drawn < 0 ? "the program did not show its tray icon"
                                                      : "a peer did not show its icon");
            break;
        }
        state.SetIterationTime(drawnCounts ? drawn - start : tray - start);
        traced.push_back(tray - start);
        ready.push_back(done - start);
        emptyTraced.push_back(empty.traced);
        floorTraced.push_back(plain.traced);
        xEmptyTraced.push_back((tray - start) / empty.traced);
        xFloorTraced.push_back((tray - start) / plain.traced);
        if (drawnCounts) {
            drawnTimes.push_back(drawn - start);
            emptyDrawn.push_back(empty.drawn);
            floorDrawn.push_back(plain.drawn);
            xEmpty.push_back((drawn - start) / empty.drawn);
            xFloor.push_back((drawn - start) / plain.drawn);
        }
    }
    const auto ms = [](const std::vector<double>& seconds) { return benchmark::Counter(Median(seconds) * 1000); };
    state.counters["start-up_done_ms"] = ms(ready);
    state.counters["unseen_runs"] = benchmark::Counter(unseen);
    state.counters["traced_ms"] = ms(traced);
    state.counters["empty_tray_traced_ms"] = ms(emptyTraced);
    state.counters["floor_traced_ms"] = ms(floorTraced);
    state.counters["x_empty_tray_traced"] = benchmark::Counter(Median(xEmptyTraced));
    state.counters["x_floor_traced"] = benchmark::Counter(Median(xFloorTraced));
    if (!drawnTimes.empty()) {
        state.counters["drawn_ms"] = ms(drawnTimes);
        state.counters["empty_tray_ms"] = ms(emptyDrawn);
        state.counters["floor_ms"] = ms(floorDrawn);
        state.counters["x_empty_tray"] = benchmark::Counter(Median(xEmpty));
        state.counters["x_floor"] = benchmark::Counter(Median(xFloor));
    }
    state.SetLabel(TrayDisplay::Get(managed).Label());
}
BENCHMARK(BM_StartUpToTrayIcon)
    ->Args({0, 1})->Args({100, 1})->Args({1000, 1})->Args({10000, 1})->Args({100000, 1})->Args({0, 0})
    ->Args({10000, 0})->Args({100000, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Resident memory of a program idling with its icon in the tray: VmRSS and the
// proportional set size (Pss, shared pages split among the processes that map them),
// in MB, read a while after its start-up, when what it let go has gone back.
struct Resident {
    double rss = -1, pss = -1;
};

double StatusField(const std::string& file, const char* name) {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name)) return line.mid(int(std::strlen(name))).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

Resident IdleResident(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* stage,
                      const char* program) {
    Child child = Spawn(argv, env);
    Resident resident;
    if (WaitForStage(child, stage, program) >= 0) {
        usleep(2500000);  // the launcher gives back what its start-up let go after a second
        const std::string proc = "/proc/" + std::to_string(child.pid);
        resident.rss = StatusField(proc + "/status", "VmRSS:");
        resident.pss = StatusField(proc + "/smaps_rollup", "Pss:");
    }
    Finish(child, SIGKILL);
    return resident;
}

Resident emptyTrayResident;  // the peer's, measured first

void BM_IdleMemoryOfEmptyQtTrayProgram(benchmark::State& state) {
    Folder folder(0);
    const auto env = folder.Environment(true);
    const std::string peer = (BuildFolder() + QStringLiteral("/bench_peer_emptytray")).toStdString();
    for (auto _ : state) {
        emptyTrayResident = IdleResident({peer, "--idle"}, env, "tray-icon-added", "emptytray");
        if (emptyTrayResident.rss < 0) {
            state.SkipWithError("the empty tray program did not show its icon");
            break;
        }
        state.SetIterationTime(1);
    }
    state.counters["rss_MB"] = benchmark::Counter(emptyTrayResident.rss);
    state.counters["pss_MB"] = benchmark::Counter(emptyTrayResident.pss);
    state.SetLabel(TrayDisplay::Get().Label());
}
BENCHMARK(BM_IdleMemoryOfEmptyQtTrayProgram)->UseManualTime()->Iterations(1);

// Without tasks the start-up's message box is up while the program idles.
void BM_IdleMemory(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    const auto env = folder.Environment(true);
    Resident resident;
    for (auto _ : state) {
        resident = IdleResident({folder.program.toStdString()}, env, "start-up-done", "opalrun");
        if (resident.rss < 0) {
            state.SkipWithError("the program did not finish its start-up");
            break;
        }
        state.SetIterationTime(1);
    }
    state.counters["rss_MB"] = benchmark::Counter(resident.rss);
    state.counters["pss_MB"] = benchmark::Counter(resident.pss);
    if (emptyTrayResident.rss > 0) {
        state.counters["x_empty_tray_rss"] = benchmark::Counter(resident.rss / emptyTrayResident.rss);
        state.counters["x_empty_tray_pss"] = benchmark::Counter(resident.pss / emptyTrayResident.pss);
    }
    state.SetLabel(TrayDisplay::Get().Label());
}
BENCHMARK(BM_IdleMemory)->Arg(0)->Arg(10000)->UseManualTime()->Iterations(1);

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
