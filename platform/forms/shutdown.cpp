#include "platform/forms/shutdown.h"

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/internal.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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
    const ssize_t written = write(signalPipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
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
    bool ended = false;
    RunGuarded(QStringLiteral("Forms.Form_QueryUnload"), [&] { ended = UnloadAllForms(mode); });
    carryingOut = false;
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
    if (signalPipe[0] < 0) {
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previousActions[i]);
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
// the loop like a signal's, and the logout goes on.
bool internal::EndSession() {
    if (HandlerDepth() > 0 || PumpDepth() > 0 || ModalDepth() > 0) {
        RequestShutdown(vbAppWindows);
        return true;
    }
    bool ended = false;
    RunGuarded(QStringLiteral("Forms.Form_QueryUnload"), [&] { ended = UnloadAllForms(vbAppWindows); });
    carriedOut = carriedOut || ended;  // a wait outside any handler may be where it came
    return ended;
}

void RemoveTerminationHandlers() {
    signalled = 0;
    requestedMode = -1;
    carriedOut = false;
    if (signalPipe[0] < 0) return;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
    delete signalNotifier;
    signalNotifier = nullptr;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace forms
