#include "platform/forms/shutdown.h"

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/internal.h"
#include "platform/runtime/app.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace forms {

namespace {

// The handler only notes the signal and wakes the event loop through the pipe; all
// the rest happens on the user-interface thread.
volatile sig_atomic_t signalled = 0;
int signalPipe[2] = {-1, -1};
QSocketNotifier* signalNotifier = nullptr;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previousActions[3];
bool handled[3] = {};  // the signals this run took over (an inherited ignore is kept)

// The watchdog's own pipe: the handler writes the signal's number, the user-interface
// thread writes when a shutdown begins and ends. Made once, kept for the process's life.
int watchPipe[2] = {-1, -1};
constexpr char kShutdownBegun = 'B';
constexpr char kShutdownEnded = 'E';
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

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    signalled = signalNumber;
    const char byte = static_cast<char>(signalNumber);
    ssize_t written = write(signalPipe[1], &byte, 1);
    written = write(watchPipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

void TellWatchdog(char what) {
    if (watchPipe[1] < 0) return;
    const ssize_t written = write(watchPipe[1], &what, 1);
    (void)written;
}

int64_t MonotonicMs() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The handlers keep SA_RESTART, because an EINTR let loose on every call in Qt and in
// our own code would be a fault of its own; so a user-interface thread blocked in a call
// that never returns (the open of a FIFO nobody writes, a hung network mount) never
// reaches the top of the loop, and the request would wait for ever. This thread ends the
// program, with the signal's own status, when no shutdown has begun within the grace.
// Once one has begun it waits: cutting the unload short could leave a half-written
// settings file, and a form may refuse and keep the program going.
[[noreturn]] void EndAtOnce(int signalNumber) {
    ssize_t written = write(STDERR_FILENO, watchdogNote, watchdogNoteLength);
    (void)written;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);  // only if the default action did not end it
}

void* WatchOverShutdown(void*) {
    int armedSignal = 0;  // the signal whose grace runs; 0 for none
    int64_t deadline = 0;
    bool begun = false;
    for (;;) {
        int timeout = -1;
        if (armedSignal) {
            const int64_t left = deadline - MonotonicMs();
            if (left <= 0) EndAtOnce(armedSignal);
            timeout = static_cast<int>(left);
        }
        pollfd readable{watchPipe[0], POLLIN, 0};
        if (poll(&readable, 1, timeout) <= 0) continue;
        char bytes[64];
        const ssize_t count = read(watchPipe[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] == kShutdownBegun) {
                begun = true;
                armedSignal = 0;
            } else if (bytes[i] == kShutdownEnded) {
                begun = false;
                armedSignal = 0;
            } else if (!begun && !armedSignal) {  // a later signal does not extend the grace
                armedSignal = bytes[i];
                deadline = MonotonicMs() + kTerminationGraceMs;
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
    // The thread takes no signal itself: they go to the threads that pump and wait.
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
    if (signalled) RequestShutdown(vbAppTaskManager);
}

}  // namespace

void RequestShutdown(int unloadMode) {
    signalled = 0;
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

bool ShutdownRequested() { return signalled != 0 || requestedMode >= 0 || carryingOut || carriedOut; }

bool CarryOutShutdown() {
    if (carryingOut) return false;
    if (requestedMode < 0) {
        if (!signalled) return false;
        requestedMode = vbAppTaskManager;  // arrived after the last pump
    }
    const int mode = requestedMode;
    signalled = 0;
    carryingOut = true;
    TellWatchdog(kShutdownBegun);
    bool ended = false;
    RunGuarded(QStringLiteral("Forms.Form_QueryUnload"), [&] { ended = UnloadAllForms(mode); });
    carryingOut = false;
    TellWatchdog(kShutdownEnded);
    requestedMode = -1;
    // A form that refused keeps the program going, and its later waits with it.
    carriedOut = ended;
    return true;
}

// The handlers need no application: a run without one (the command line) sees the
// signal through ShutdownRequested. The event loop's watch on the pipe comes with the
// application; a byte written before then is read at its first pump.
void InstallTerminationHandlers() {
    carriedOut = false;  // a new run starts without the last one's shutdown
    StartWatchdog();
    TellWatchdog(kShutdownEnded);  // and without its grace
    if (signalPipe[0] < 0) {
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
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
    }
    internal::WatchTerminationPipe();
}

void internal::WatchTerminationPipe() {
    if (signalNotifier || signalPipe[0] < 0 || !HasApplication()) return;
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

void RemoveTerminationHandlers() {
    signalled = 0;
    requestedMode = -1;
    carriedOut = false;
    TellWatchdog(kShutdownEnded);
    if (signalPipe[0] < 0) return;
    for (int i = 0; i < 3; ++i)
        if (handled[i]) sigaction(kSignals[i], &previousActions[i], nullptr);
    delete signalNotifier;
    signalNotifier = nullptr;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace forms
