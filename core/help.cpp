#include "core/help.h"

#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "core/www.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/app.h"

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
        TrapStep(proc, kModule, [&] {
            cSharedFileSubs& files = modFW::FileSubs();
            files.RunFile(Helpfile, files.PathOnly(Helpfile));
        });
    } else {
        TrapStep(proc, kModule, [&] { sayMissing(Helpfile); });
    }
}

void cSharedHelp::ShowHelp(win32::HWND hWnd, const QString& DisplayTopic) {
    const QString proc = QStringLiteral("ShowHelp");
    const QString page = rt::App().Path + QStringLiteral("/Help/Index.htm");
    if (exists(page, proc)) {
        TrapStep(proc, kModule, [&] { modFW::WWW().WebSiteVisit(hWnd, page); });
    } else {
        TrapStep(proc, kModule, [&] { sayMissing(page); });
    }
}

namespace {
std::unique_ptr<cSharedHelp> helpSlot;
}

cSharedHelp& modFW::Help() { return Instance(helpSlot); }
