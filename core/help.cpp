#include "core/help.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/app.h"
#include "platform/win32/drives.h"
#include "platform/win32/shell.h"

namespace {

const QString kModule = QStringLiteral("cHelp");

void sayMissing(const QString& path) {
    forms::MsgBox(QStringLiteral("Cannot find help file ") + path, forms::vbOKOnly, rt::App().Title);
}

// A failing test counts as a missing file.
bool exists(const QString& path, const QString& proc) {
    bool found = false;
    TrapStep(proc, kModule, [&] { found = modFW::FileSubs().FileExists(path); });
    return found;
}

}  // namespace

void cSharedHelp::ShowHelpFile(const QString& Helpfile) {
    const QString proc = QStringLiteral("ShowHelpFile");
    if (exists(Helpfile, proc)) {
        // Opened as a document, never started: a help file on a FAT or NTFS stick carries
        // the execute bit like every file there.
        TrapStep(proc, kModule, [&] {
            win32::ShellOpenDocumentA(0, Helpfile, modFW::FileSubs().PathOnly(Helpfile));
        });
    } else {
        TrapStep(proc, kModule, [&] { sayMissing(Helpfile); });
    }
}

void cSharedHelp::ShowHelp(win32::HWND hWnd, const QString& DisplayTopic) {
    const QString proc = QStringLiteral("ShowHelp");
    const QString page = rt::App().Path + QStringLiteral("/Help/Index.htm");
    if (exists(page, proc)) {
        // As a web address is visited (no owner, the root as working folder), but the
        // page is only ever shown.
        TrapStep(proc, kModule, [] { modFW::Subs().BusyBGmouse(); });
        TrapStep(proc, kModule, [&] { win32::ShellOpenDocumentA(0, page, win32::DriveRoot(QChar('C'))); });
        TrapStep(proc, kModule, [] { modFW::Subs().NormalMouse(); });
    } else {
        TrapStep(proc, kModule, [&] { sayMissing(page); });
    }
}

namespace {
std::unique_ptr<cSharedHelp> helpSlot;
}

cSharedHelp& modFW::Help() { return Instance(helpSlot); }
