#pragma once
// Shared by the benchmarks (each its own program, so everything here is inline): a
// private work folder per run and outside commands run for comparison.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench_support {

// Seconds on the monotonic clock.
inline double Now() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The build folder: the benchmarks are built beside the program folder.
inline QString BuildFolder() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

// The program to measure: $OPALRUN_BINARY, else the build's own.
inline QString BuiltProgram() {
    if (const char* given = std::getenv("OPALRUN_BINARY")) return QString::fromLocal8Bit(given);
    return BuildFolder() + QStringLiteral("/Opalrun/opalrun");
}

// Writes a whole file (a task, an opener script); a failure ends the run.
inline void Write(const QString& file, const QByteArray& bytes, bool executable = false) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// A temporary folder for the whole run, removed at its end.
inline QTemporaryDir& WorkFolder() {
    static QTemporaryDir dir(QDir::tempPath() + "/opalrun-bench-XXXXXX");
    return dir;
}

// Runs a program (found on PATH) to its end with its output thrown away.
inline void RunQuietly(const std::vector<std::string>& argv) {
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

// The number of lines in a file; none when it is missing.
inline int LinesIn(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : 0;
}

}  // namespace bench_support
