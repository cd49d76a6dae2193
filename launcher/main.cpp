// The program's entry: the command line, the version, then the main window runs the
// program until its last window has gone.
#include "core/modfw.h"
#include "launcher/frmmain.h"
#include "launcher/updaterwindow.h"
#include "platform/runtime/app.h"

int main(int argc, char** argv) {
    rt::SetCommandLine(argc, argv);
    rt::AppInfo& app = rt::App();
    app.Major = OPALRUN_VERSION_MAJOR;
    app.Minor = OPALRUN_VERSION_MINOR;
    app.Revision = OPALRUN_VERSION_PATCH;
    app.LegalCopyright = QStringLiteral("Copyright (C) Fernwick Software");

    SetUpdaterFactory(MakeUpdaterWindow);

    int result = 0;
    {
        frmMain mainWindow;
        result = forms::Run(mainWindow);
    }
    // A normal end: the program-wide instances end, and the log writes its queue.
    modFW::ReleaseAll();
    return result;
}
