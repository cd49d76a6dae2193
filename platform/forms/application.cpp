#include "platform/forms/application.h"

#include "platform/forms/internal.h"
#include "platform/forms/screen.h"
#include "platform/win32/system.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace forms {

namespace {

struct PumpHook {
    std::function<void()> run;
    bool running = false;
};

std::map<int, PumpHook>& hooks() {
    static std::map<int, PumpHook> table;
    return table;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt keeps references to argc and argv for the application's whole life.
int appArgc = 1;
char appName[] = "opalrun";
char platformSwitch[] = "-platform";
char platformName[64] = {};
char* appArgv[] = {appName, nullptr, nullptr, nullptr};

// Qt 6 gives no way to look into its event queue without processing it, and its xcb
// back end reads the X connection on a thread of its own, so the connection's file
// descriptor says nothing about waiting input either. With a GUI application the
// answer is therefore "input may be waiting": the callers then simply pump.
bool InputMayBeWaiting() { return QCoreApplication::instance() != nullptr; }

int pumpDepth = 0;

std::function<void()>& DisplayLostStep() {
    static std::function<void()> step;
    return step;
}
pthread_t uiThread {};

// Registered with atexit: exit() inside Run (Qt's "connection broke") comes here, before
// the static objects made earlier go; a normal end returns from Run first, and End
// leaves with _Exit.
extern "C" void LeavingWithoutReturn() {
    if (!internal::RunActive() || !DisplayLostStep() || !pthread_equal(pthread_self(), uiThread)) return;
    const std::function<void()> step = std::move(DisplayLostStep());
    DisplayLostStep() = nullptr;
    internal::MarkDisplayLost();
    try {
        step();
    } catch (...) {
        // Leaving must not fail because the last save did.
    }
}

void RunHooks() {
    std::vector<int> ids;
    for (const auto& [id, hook] : hooks()) ids.push_back(id);
    for (int id : ids) {
        auto it = hooks().find(id);
        if (it == hooks().end() || it->second.running) continue;  // removed, or pumping itself
        it->second.running = true;
        const std::function<void()> run = it->second.run;  // the hook may remove itself
        try {
            run();
        } catch (...) {
            auto again = hooks().find(id);
            if (again != hooks().end()) again->second.running = false;
            throw;
        }
        auto again = hooks().find(id);
        if (again != hooks().end()) again->second.running = false;
    }
}

}  // namespace

// Windows are placed by the program itself, which Wayland forbids, so an X display
// (XWayland too) comes first; without any display the offscreen platform lets a
// command-line run work headless. The choice goes on the application's own command
// line, never into the environment, which the programs it opens inherit.
const char* PreferredPlatform() {
    if (Set("QT_QPA_PLATFORM")) return "";
    if (Set("DISPLAY")) return "xcb;wayland";
    if (!Set("WAYLAND_DISPLAY")) return "offscreen";
    return "";
}

bool NoDisplay() { return qstrcmp(PreferredPlatform(), "offscreen") == 0; }

namespace {

// Only the X display is asked, and only where Qt would take it with nothing to fall
// back on (Qt then aborts). Asked once per DISPLAY value.
QString UnreachableXDisplay() {
    static QByteArray asked;
    static QString answer;
    if (qstrcmp(PreferredPlatform(), "xcb;wayland") != 0 || Set("WAYLAND_DISPLAY")) return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display != asked || answer.isNull()) {
        asked = display;
        QString why;
        answer = internal::XDisplayAnswers(display.constData(), why) ? QStringLiteral("") : why;
    }
    return answer;
}

}  // namespace

QString DisplayProblem() {
    if (NoDisplay()) return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return UnreachableXDisplay();
}

QApplication& EnsureApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    const char* platform = PreferredPlatform();
    appArgc = 1;
    appArgv[1] = appArgv[2] = nullptr;
    if (*platform) {
        qstrncpy(platformName, platform, sizeof platformName);
        appArgv[1] = platformSwitch;
        appArgv[2] = platformName;
        appArgc = 3;
    }
    QApplication* app = nullptr;
    {
        // The font configuration (its files, and the caches of every font folder) is
        // loaded while the application connects to the display and loads its platform,
        // rather than after, when the first window lays out its text. The library may be
        // set up from any thread; the application finds it ready. Without a thread the
        // application loads it itself when it first needs it.
        std::jthread fonts;
        try {
            fonts = std::jthread([] { FcInit(); });
        } catch (const std::system_error&) {
        }
        app = new QApplication(appArgc, appArgv);
    }
    internal::ReleaseDisplayProbe();  // the application holds its own connection now
    internal::InstallProgramStyle();
    app->setQuitOnLastWindowClosed(false);
    win32::SetInputStateSource(InputMayBeWaiting);
    // What was set up before there was an application to carry it.
    internal::WatchTerminationPipe();
    if (Screen().MousePointer() != vbDefault) Screen().SetMousePointer(Screen().MousePointer());
    return *app;
}

void OnDisplayLost(std::function<void()> step) {
    DisplayLostStep() = std::move(step);  // made before the registration, so it outlives the call
    static const bool registered = [] {
        uiThread = pthread_self();
        return std::atexit(LeavingWithoutReturn) == 0;
    }();
    (void)registered;
}

bool HasApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

int internal::PumpDepth() { return pumpDepth; }

void DoEvents() {
    struct Depth {
        Depth() { ++pumpDepth; }
        ~Depth() { --pumpDepth; }
    } depth;
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside a running event loop deleteLater() would wait for ever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    RunHooks();
}

void WaitForEvents(int maxMilliseconds) {
    if (QCoreApplication::instance()) {
        QTimer wake;  // the longest wait
        wake.setSingleShot(true);
        wake.start(std::max(0, maxMilliseconds));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    RunHooks();
}

void SleepDrawing(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    // Window-system events other than input (exposures) and posted events (paint
    // requests); input waits in Qt's queue until the next pump, timers and sockets too.
    constexpr QEventLoop::ProcessEventsFlags kDrawingOnly =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
    constexpr auto kLook = std::chrono::milliseconds(5);  // how soon an exposure is painted
    for (;;) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(kDrawingOnly);
        const Clock::time_point now = Clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(kLook, end - now));
    }
}

int AddPumpHook(std::function<void()> hook) {
    static int nextId = 0;
    const int id = ++nextId;
    hooks()[id] = PumpHook{std::move(hook)};
    return id;
}

void RemovePumpHook(int id) { hooks().erase(id); }

}  // namespace forms
