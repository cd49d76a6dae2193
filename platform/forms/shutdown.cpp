#include "platform/forms/shutdown.h"

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/internal.h"
#include "platform/runtime/app.h"
#include "platform/runtime/shutdownhold.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace forms {

namespace {

// The termination signals are blocked in every thread from the start of main
// (BlockTerminationSignals): a thread waiting in a call that only a fatal signal
// interrupts (a hung network mount, FUSE's answer wait) would hold a handled one for
// ever. The watchdog thread takes them through a signalfd. The handler stays for a
// thread that was made before the block (tests, a library's thread made before main)
// and for a program that never blocked: it only notes the signal and wakes the event
// loop through the pipe. All the rest happens on the user-interface thread.
std::atomic<int> signalled{0};  // lock-free, so the handler may write it too
int signalPipe[2] = {-1, -1};   // made once, kept for the process's life
QSocketNotifier* signalNotifier = nullptr;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previousActions[3];
bool handled[3] = {};  // the signals this run took over (an inherited ignore is kept)
bool installed = false;

// The watchdog's own pipe: the handler writes the signal's number, the user-interface
// thread writes when a shutdown begins and ends, a save's hold when the last one ends.
// Made once, kept for the process's life.
int watchPipe[2] = {-1, -1};
int signalFd = -1;
constexpr char kShutdownBegun = 'B';
constexpr char kShutdownEnded = 'E';
constexpr char kWatchReset = 'X';
constexpr char kHoldReleased = 'R';
// What the watchdog says before it ends the program, made beforehand: when it speaks,
// the user-interface thread may hold any lock.
char watchdogNote[256];
size_t watchdogNoteLength = 0;

int requestedMode = -1;  // the reason of a waiting request; -1 for none
bool carryingOut = false;
// Set once a carried-out request has unloaded every form. A wait can be what carried
// it out (the top of the tests' own loops, or a wait outside any handler): it must
// still see the request when the carry-out returns to it, so this stays set.
bool carriedOut = false;
bool retryQueued = false;
bool displayLost = false;

// A signal taken, by the handler or by the watchdog: noted for ShutdownRequested and the
// exit status, and the event loop woken. Safe in a handler and in any thread.
void NoteSignal(int signalNumber) {
    signalled.store(signalNumber);
    rt::SetEndingSignal(signalNumber);
    const char byte = static_cast<char>(signalNumber);
    const ssize_t written = write(signalPipe[1], &byte, 1);
    (void)written;
}

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    NoteSignal(signalNumber);
    const char byte = static_cast<char>(signalNumber);
    const ssize_t written = write(watchPipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

void TellWatchdog(char what) {
    if (watchPipe[1] < 0) return;
    const ssize_t written = write(watchPipe[1], &what, 1);
    (void)written;
}

extern "C" void OnLastHoldReleased() { TellWatchdog(kHoldReleased); }

int64_t MonotonicMs() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

sigset_t HandledSet() {
    sigset_t set;
    sigemptyset(&set);
    if (installed)
        for (int i = 0; i < 3; ++i)
            if (handled[i]) sigaddset(&set, kSignals[i]);
    return set;
}

// The handlers keep SA_RESTART, because an EINTR let loose on every call in Qt and in
// our own code would be a fault of its own; so a user-interface thread blocked in a call
// that never returns (the open of a FIFO nobody writes, a hung network mount) never
// reaches the top of the loop, and the request would wait for ever. This thread ends the
// program, with the signal's own status, when no shutdown has begun within the grace.
// Once one has begun it waits: cutting the unload short could leave a half-written
// settings file, and a form may refuse and keep the program going. A save or an in-place
// write under way (rt::ShutdownHold) holds the end off too, and the grace counts again
// from its end.
[[noreturn]] void EndAtOnce(int signalNumber) {
    ssize_t written = write(STDERR_FILENO, watchdogNote, watchdogNoteLength);
    (void)written;
    rt::RaiseWithDefaultAction(signalNumber);
    _exit(128 + signalNumber);  // only if the default action did not end it
}

void* WatchOverShutdown(void*) {
    int armedSignal = 0;  // the signal whose grace runs; 0 for none
    int64_t deadline = 0;
    int begun = 0;  // shutdowns under way (an announced Quit may hold a signal's inside)
    const auto arm = [&](int signalNumber) {
        if (!begun && !armedSignal) {  // a later signal does not extend the grace
            armedSignal = signalNumber;
            deadline = MonotonicMs() + kTerminationGraceMs;
        }
    };
    for (;;) {
        int timeout = -1;
        if (armedSignal) {
            const int64_t left = deadline - MonotonicMs();
            // Past the grace: at once, unless a hold is under way (its end wakes us).
            timeout = left > 0 ? static_cast<int>(left) : rt::ShutdownHolds() > 0 ? -1 : 0;
        }
        pollfd readable[2] = {{watchPipe[0], POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int ready = poll(readable, signalFd >= 0 ? 2 : 1, timeout);
        if (ready == 0 && timeout == 0) EndAtOnce(armedSignal);
        if (ready <= 0) continue;
        if (signalFd >= 0 && (readable[1].revents & POLLIN)) {
            signalfd_siginfo info {};
            while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                NoteSignal(static_cast<int>(info.ssi_signo));
                arm(static_cast<int>(info.ssi_signo));
            }
        }
        if (!(readable[0].revents & POLLIN)) continue;
        char bytes[64];
        const ssize_t count = read(watchPipe[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i) {
            switch (bytes[i]) {
            case kShutdownBegun:
                ++begun;
                armedSignal = 0;
                break;
            case kShutdownEnded:
                begun = std::max(0, begun - 1);
                armedSignal = 0;
                break;
            case kWatchReset:
                begun = 0;
                armedSignal = 0;
                break;
            case kHoldReleased:
                if (armedSignal) deadline = std::max(deadline, MonotonicMs() + kTerminationGraceMs);
                break;
            default:
                arm(bytes[i]);
            }
        }
    }
}

void StartWatchdog() {
    if (watchPipe[0] >= 0) return;
    const QByteArray note = (rt::App().EXEName +
                             QStringLiteral(": the program did not begin its shutdown within %1 s of the "
                                            "termination signal; it ends at once, without saving\n")
                                 .arg(kTerminationGraceMs / 1000))
                                .toLocal8Bit();
    watchdogNoteLength = std::min(sizeof watchdogNote, static_cast<size_t>(note.size()));
    memcpy(watchdogNote, note.constData(), watchdogNoteLength);
    if (pipe2(watchPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        watchPipe[0] = watchPipe[1] = -1;
        return;
    }
    sigset_t none;
    sigemptyset(&none);
    signalFd = signalfd(-1, &none, SFD_CLOEXEC | SFD_NONBLOCK);  // the set comes with the handlers
    rt::SetShutdownHoldListener(OnLastHoldReleased);
    // The thread takes no signal itself but through its signalfd.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, WatchOverShutdown, nullptr) == 0)
        pthread_setname_np(thread, "shutdown-watch");
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The signalfd takes what the handlers take now (nothing once they are removed).
void UpdateSignalFd() {
    if (signalFd < 0) return;
    const sigset_t set = HandledSet();
    (void)signalfd(signalFd, &set, 0);
}

// Every display that runs an event loop of its own: a loop below the top one keeps the
// top from returning, so each is ended here (a message box gives its Esc answer).
void CloseModalDisplays() {
    if (!HasApplication()) return;
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
            dialogs << dialog;
    for (const QPointer<QDialog>& dialog : dialogs)
        if (dialog) dialog->reject();
    internal::EndModalForms();
}

// Without Run's loop (the tests' own loops) the request waits for a moment when no
// handler, pump or modal display is under way.
void CarryOutWhenAtTop() {
    retryQueued = false;
    if (!ShutdownRequested()) return;
    if (internal::HandlerDepth() > 0 || internal::PumpDepth() > 0 || ModalDepth() > 0) {
        retryQueued = true;
        QTimer::singleShot(10, qApp, [] { CarryOutWhenAtTop(); });
        return;
    }
    CarryOutShutdown();
}

void OnSignalPipeReadable() {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (signalled.load()) RequestShutdown(vbAppTaskManager);
}

}  // namespace

void RequestShutdown(int unloadMode) {
    signalled.store(0);
    if (requestedMode < 0 && !carryingOut) requestedMode = unloadMode;
    CloseModalDisplays();
    if (carryingOut) return;
    if (internal::RunActive()) {
        internal::QuitRunLoop();  // Run carries it out once its loop has returned
    } else if (!retryQueued && HasApplication()) {
        retryQueued = true;
        QTimer::singleShot(0, qApp, [] { CarryOutWhenAtTop(); });
    }
}

bool ShutdownRequested() {
    return signalled.load() != 0 || requestedMode >= 0 || carryingOut || carriedOut || displayLost;
}

bool CarryOutShutdown() {
    if (carryingOut) return false;
    if (requestedMode < 0) {
        if (!signalled.load()) return false;
        requestedMode = vbAppTaskManager;  // arrived after the last pump
    }
    const int mode = requestedMode;
    signalled.store(0);
    carryingOut = true;
    TellWatchdog(kShutdownBegun);
    bool ended = false;
    RunGuarded(QStringLiteral("Forms.Form_QueryUnload"), [&] { ended = UnloadAllForms(mode); });
    carryingOut = false;
    TellWatchdog(kShutdownEnded);
    requestedMode = -1;
    // A form that refused keeps the program going, and its later waits with it.
    carriedOut = ended;
    if (!ended) rt::SetEndingSignal(0);
    return true;
}

ShutdownUnderWay::ShutdownUnderWay() { TellWatchdog(kShutdownBegun); }

ShutdownUnderWay::~ShutdownUnderWay() { TellWatchdog(kShutdownEnded); }

namespace {

sigset_t blockedHere;

// A process forked by a library (the session bus's autolaunch helper, which stays for
// the session) starts as this program did: the termination signals neither blocked nor
// taken by our handler. Only what is async-signal-safe after a fork.
extern "C" void StartChildWithoutTheBlock() {
    if (installed)
        for (int i = 0; i < 3; ++i)
            if (handled[i]) sigaction(kSignals[i], &previousActions[i], nullptr);
    pthread_sigmask(SIG_UNBLOCK, &blockedHere, nullptr);
}

}  // namespace

void BlockTerminationSignals() {
    static const bool childrenUnblock = pthread_atfork(nullptr, nullptr, StartChildWithoutTheBlock) == 0;
    (void)childrenUnblock;
    sigemptyset(&blockedHere);
    for (int signalNumber : kSignals) {
        struct sigaction now {};
        sigaction(signalNumber, nullptr, &now);
        // An inherited ignore stays as it is: blocked, the signal would be kept pending.
        if (signalNumber == SIGTERM || now.sa_handler != SIG_IGN) sigaddset(&blockedHere, signalNumber);
    }
    pthread_sigmask(SIG_BLOCK, &blockedHere, nullptr);
}

// The handlers need no application: a run without one (the command line) sees the
// signal through ShutdownRequested. The event loop's watch on the pipe comes with the
// application; a byte written before then is read at its first pump.
void InstallTerminationHandlers() {
    carriedOut = false;  // a new run starts without the last one's shutdown
    rt::SetEndingSignal(0);
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    StartWatchdog();
    TellWatchdog(kWatchReset);  // and without its grace
    if (!installed) {
        installed = true;
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i) {
            // A hang-up or interrupt that the parent set to be ignored (nohup, a script's
            // background job) stays ignored. SIGTERM is always taken: it is how the
            // session and `kill` ask for the clean end.
            sigaction(kSignals[i], nullptr, &previousActions[i]);
            handled[i] = kSignals[i] == SIGTERM || previousActions[i].sa_handler != SIG_IGN;
            if (handled[i]) sigaction(kSignals[i], &action, nullptr);
        }
        UpdateSignalFd();
    }
    internal::WatchTerminationPipe();
}

void internal::WatchTerminationPipe() {
    if (signalNotifier || !installed || signalPipe[0] < 0 || !HasApplication()) return;
    signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(signalNotifier, &QSocketNotifier::activated, qApp, [] { OnSignalPipeReadable(); });
}

// Where nothing is under way the forms are asked and unloaded at once, so that one that
// refuses can still stop the logout. Below a handler, a pump or a modal display the
// unload would free what they still use: the session's end then waits for the top of
// the loop like a signal's, and the logout goes on. The unload here is a shutdown begun
// like a signal's: the watchdog must not end it half-way when a signal comes meanwhile.
bool internal::EndSession() {
    if (HandlerDepth() > 0 || PumpDepth() > 0 || ModalDepth() > 0) {
        RequestShutdown(vbAppWindows);
        return true;
    }
    bool ended = false;
    TellWatchdog(kShutdownBegun);
    RunGuarded(QStringLiteral("Forms.Form_QueryUnload"), [&] { ended = UnloadAllForms(vbAppWindows); });
    TellWatchdog(kShutdownEnded);
    carriedOut = carriedOut || ended;  // a wait outside any handler may be where it came
    return ended;
}

void internal::MarkDisplayLost() {
    displayLost = true;
    TellWatchdog(kShutdownBegun);  // the last saves are a shutdown under way
}

void RemoveTerminationHandlers() {
    signalled.store(0);
    requestedMode = -1;
    carriedOut = false;
    displayLost = false;
    rt::SetEndingSignal(0);
    TellWatchdog(kWatchReset);
    if (!installed) return;
    installed = false;
    UpdateSignalFd();
    for (int i = 0; i < 3; ++i)
        if (handled[i]) sigaction(kSignals[i], &previousActions[i], nullptr);
    delete signalNotifier;
    signalNotifier = nullptr;
    // The pipe stays: the watchdog thread may write to it at any moment. What is left
    // in it is read at the next run's first pump and, with nothing signalled, does nothing.
}

}  // namespace forms
