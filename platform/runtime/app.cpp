#include "platform/runtime/app.h"

#include "platform/runtime/ansi.h"

#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace rt {

namespace {

QString ProgramFolder() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return QStringLiteral(".");
    const QString exe = FromNativePath(std::string(buf.data(), static_cast<size_t>(n)));
    const qsizetype slash = exe.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QStringLiteral("/");
    return exe.left(slash);
}

AppInfo MakeAppInfo() {
    AppInfo a;
    a.Path = ProgramFolder();
    a.EXEName = QStringLiteral("opalrun");
    a.Title = QStringLiteral("Opalrun");
    a.Major = 1;
    a.Minor = 0;
    a.Revision = 0;
    a.FileDescription = QStringLiteral("Opalrun task launcher");
    a.ProductName = QStringLiteral("Opalrun");
    return a;
}

QString& CommandText() {
    static QString text;
    return text;
}

std::vector<std::function<void()>>& BeforeEndSteps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

std::function<void(int)>& EndSeam() {
    static std::function<void(int)> seam;
    return seam;
}

std::atomic<int> endingSignal{0};

}  // namespace

AppInfo& App() {
    static AppInfo app = MakeAppInfo();
    return app;
}

QString Command() { return CommandText(); }

void SetCommandLine(int argc, char** argv) {
    QStringList parts;
    for (int i = 1; i < argc; ++i) parts << FromAnsi(QByteArray(argv[i]));
    CommandText() = parts.join(QLatin1Char(' '));
}

void SetCommand(const QString& commandLine) { CommandText() = commandLine; }

void AddBeforeEnd(std::function<void()> step) { BeforeEndSteps().push_back(std::move(step)); }

void End(int exitCode) {
    static bool ending = false;
    if (!ending) {
        ending = true;  // a step that calls End again does not run the steps twice
        // Copy: a step may register further steps while they run.
        const auto steps = BeforeEndSteps();
        for (const auto& step : steps) {
            try {
                if (step) step();
            } catch (...) {
                // Leaving must not fail because one step did.
            }
        }
        ending = false;
    }
    if (EndSeam()) {
        EndSeam()(exitCode);
        return;
    }
    std::fflush(nullptr);
    LeaveBySignal();
    std::_Exit(exitCode);
}

void SetEndingSignal(int signalNumber) { endingSignal.store(signalNumber); }

int EndingSignal() { return endingSignal.load(); }

void RaiseWithDefaultAction(int signalNumber) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void LeaveBySignal() {
    const int signalNumber = endingSignal.load();
    if (signalNumber <= 0) return;
    std::fflush(nullptr);
    RaiseWithDefaultAction(signalNumber);
    // A signal that does not end a process by default is none of the termination ones.
    std::_Exit(128 + signalNumber);
}

void SetEndSeam(std::function<void(int)> seam) { EndSeam() = std::move(seam); }

}  // namespace rt
