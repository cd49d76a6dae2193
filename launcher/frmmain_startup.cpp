// frmMain: the start-up, the close box, unloading and the two Quit commands.
#include "launcher/frmmain.h"

#include "core/delay.h"
#include "core/modfw.h"
#include "core/settings.h"
#include "launcher/frmsplash.h"
#include "launcher/startuptrace.h"
#include "platform/forms/application.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/app.h"
#include "platform/runtime/paths.h"

#include <QAbstractEventDispatcher>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const QString kNoTasksMessage = QStringLiteral(
    "Create TXT files in the Opalrun/Tasks folder, each with commands, urls or explorer folders to open. "
    "Ensure each line in these files is wrapped in double quotes. (\")");

constexpr double kDefaultHeight = 2376;
// A stored height is a window size: nothing below zero (the layout raises it to the
// least height), nothing that no screen could hold.
constexpr double kLargestHeight = 1000000;

double StoredHeight() {
    const double height = modFW::Settings().sGetWD(QStringLiteral("WinHeight"), rt::Variant(kDefaultHeight)).CDbl();
    return std::clamp(height, 0.0, kLargestHeight);
}

// Why the command line's task file cannot be read ("" when it can). The file is opened
// without waiting, so that a named pipe is refused rather than waited on for ever.
QString TaskFileProblem(const QString& path) {
    // A name holding a "\" that exists as written is that file (a listing's entry).
    std::string native = rt::LiteralPath(path);
    if (::access(native.c_str(), F_OK) != 0) {
        const QString found = rt::ResolveExistingPath(path);
        if (found.isEmpty()) return QStringLiteral("there is no such file");
        native = rt::NativePath(found);
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    const int statError = errno;
    ::close(fd);
    if (!statted) return QString::fromLocal8Bit(std::strerror(statError));
    if (S_ISDIR(info.st_mode)) return QStringLiteral("it is a folder");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("it is not a regular file");
    return {};
}

}  // namespace

// A command line runs its task before the window and its controls are made: the run
// shows no window, so it pays for none (the font database alone would cost more than a
// short run). Nothing of the window's start-up happens before or instead of it.
void frmMain::Form_Initialize() {
    if (!rt::Command().isEmpty()) RunCommandLine();
}

void frmMain::Form_Load() {
    // A command-line run has run already, and ended the program.
    if (!rt::Command().isEmpty()) return;
    StartUp();
}

void frmMain::RunCommandLine() {
    // The whole command line is the task file's path, exactly as given. One that cannot
    // be read is said on the error output and in the exit status, for the script or the
    // desktop entry that gave it.
    const QString path = rt::Command();
    const QString problem = TaskFileProblem(path);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "opalrun: cannot open the task file %s: %s\n", rt::NativePath(path).c_str(),
                     problem.toLocal8Bit().constData());
        rt::End(1);
        return;
    }
    RunTaskFile(path);
    rt::End();
}

void frmMain::StartUp() {
    normalRun_ = true;
    startingUp_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{startingUp_};

    TraceStartup("window-made");
    modFW::Subs().BusyMouse();
    splash_ = std::make_unique<frmSplash>();
    SettingsFile = rt::App().Path + QStringLiteral("/Opalrun.ini");
    modFW::Settings().LoadSettings(SettingsFile);
    TraceStartup("settings-loaded");
    splash_->Show();
    forms::DoEvents();
    TraceStartup("splash-shown");
    ScanTasks();
    TraceStartup("tasks-listed");
    AddTrayIcon();
    // Out of the task bar only while the tray can bring the window back.
    rt::App().TaskVisible = !TrayInUse();
    forms::DoEvents();
    SetHeight(StoredHeight());
    Hide();
    forms::DoEvents();
    // The pause pumps nothing, but drawing goes on: a tray that takes the icon in after
    // the last pump gets it drawn now, not 0.2 s later.
    forms::SleepDrawing(200);
    CloseSplash();
    UpdateDriveButtons();
    modFW::Subs().NormalMouse();
#ifdef __GLIBC__
    // What the start-up used and let go (the scan's listing, the splash picture, the
    // first layout and paint) goes back to the system when the event loop first waits,
    // rather than staying resident while the program waits in the tray.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, Window(), [] { malloc_trim(0); },
                         Qt::SingleShotConnection);
#endif

    startingUp_ = false;
    if (deferredUnload_ >= 0) {
        // The session ended or Quit was chosen while the start-up ran: end now.
        const int reason = deferredUnload_;
        deferredUnload_ = -1;
        forms::UnloadAllForms(reason);
        return;
    }
    // Should the display go first, the program's end never reaches the unload: the
    // settings and the log are kept on the way out all the same.
    forms::OnDisplayLost([this] {
        SaveSettingsOnce();
        modFW::ReleaseAll();
    });
    TraceStartup("start-up-done");
    // A termination signal: Run's loop carries it out once this load has returned.
    if (forms::ShutdownRequested()) return;
    if (List1.ListCount() == 0) forms::MsgBox(kNoTasksMessage, forms::vbOKOnly, rt::App().Title);
    // The program may have been ended while the message was up; touching the window
    // now would load it again. A signal closes the message and ends it from Run's loop.
    if (!IsLoaded() || forms::ShutdownRequested()) return;
    if (!TrayInUse()) ShowWithoutTray();
}

void frmMain::CloseSplash() {
    splash_->Hide();
    forms::DoEvents();
    splash_->Unload();
    splash_.reset();
}

void frmMain::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (startingUp_ && UnloadMode != forms::vbFormControlMenu) {
        // Unloading in the middle of the start-up would pull the window from under the
        // steps still to come, which would load it again. The session's end and the
        // tray menu's Quit (the icon works from step 7 on) wait for its end.
        deferredUnload_ = UnloadMode;
        Cancel = 1;
        return;
    }
    if (UnloadMode == forms::vbFormControlMenu) {
        HideMain();
        forms::DoEvents();
        Cancel = 1;
    }
}

void frmMain::Form_Unload(int& Cancel) {
    // The command-line run neither reads nor writes the settings and adds no icon.
    if (!normalRun_) return;
    SaveSettingsOnce();
    RemoveTrayIcon();
}

void frmMain::SaveSettingsOnce() {
    if (!normalRun_) return;
    normalRun_ = false;
    if (WindowState() != forms::vbMinimized)
        modFW::Settings().sSet(QStringLiteral("WinHeight"), rt::Variant(static_cast<float>(Height())));
    modFW::Settings().SaveSettings(SettingsFile);
}

void frmMain::ReleaseUpdater() {
    if (!Updater) return;
    Updater->Unload();
    Updater.reset();
}

// Both Quits are a shutdown under way: a logout's signal that comes meanwhile must not
// cut their unload and save short.
void frmMain::mnuEnd_Click() {
    forms::ShutdownUnderWay ending;
    ReleaseUpdater();
    Hide();
    forms::DoEvents();
    Unload();
    rt::End();
}

void frmMain::mnuQuit_Click() {
    // No end here: the program ends when its last window has gone.
    forms::ShutdownUnderWay ending;
    ReleaseUpdater();
    Hide();
    forms::DoEvents();
    Unload();
}
