// The program's entry: the command line, the version, then the main window runs the
// program until its last window has gone.
#include "core/modfw.h"
#include "launcher/frmmain.h"
#include "launcher/updaterwindow.h"
#include "platform/forms/application.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/app.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Before any thread is made, so that every thread inherits the block.
    forms::BlockTerminationSignals();
    rt::SetCommandLine(argc, argv);
    rt::AppInfo& app = rt::App();
    app.Major = OPALRUN_VERSION_MAJOR;
    app.Minor = OPALRUN_VERSION_MINOR;
    app.Revision = OPALRUN_VERSION_PATCH;
    app.LegalCopyright = QStringLiteral("Copyright (C) Fernwick Software");

    SetUpdaterFactory(MakeUpdaterWindow);

    // Without a display that answers the window and the tray icon would be drawn where
    // nobody sees them (or Qt would abort): say so and end. The command-line run shows
    // nothing and works without one.
    if (rt::Command().isEmpty()) {
        if (const QString problem = forms::DisplayProblem(); !problem.isEmpty()) {
            std::fprintf(stderr,
                         "opalrun: %s: the launcher's window and tray icon need a display (a run with a"
                         " task file's path needs none)\n",
                         problem.toLocal8Bit().constData());
            return 1;
        }
    }

    int result = 0;
    {
        frmMain mainWindow;
        result = forms::Run(mainWindow);
    }
    // A normal end: the program-wide instances end, and the log writes its queue.
    modFW::ReleaseAll();
    rt::LeaveBySignal();  // the end a signal asked for ends by that signal
    return result;
}
