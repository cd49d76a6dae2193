// The file and folder chooser.
#include "dialogs/filesel.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "dialogs/cdlg.h"
#include "markup/lang.h"
#include "markup/langfw.h"
#include "platform/forms/application.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/win32/comdlg/comdlg.h"

namespace {

// The name each trapped step in this file is reported under, paired with the step's own name.
const QString kModule = QStringLiteral("cSHAREDFileSel");

// The dialog's answer is split at "/" only: a "\" in it is part of a Linux file name.
QString NameOfAnswer(const QString& answer) { return answer.mid(answer.lastIndexOf(u'/') + 1); }
// Keeps the slash, so "/home/a/b.txt" gives "/home/a/" and "/x" gives "/"; an answer with no slash
// at all is taken as the current folder, "./".
QString FolderOfAnswer(const QString& answer) {
    const qsizetype slash = answer.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral("./") : answer.left(slash + 1);
}

}  // namespace

cSharedFileSel::cSharedFileSel() = default;
cSharedFileSel::~cSharedFileSel() = default;

// The one dialog object is created on first use, so Filter, DefaultExt and the flags set before a
// display all land on the object that DisplayDialog later shows.
cSHAREDcDlg& cSharedFileSel::Dialog() {
    if (!Dlg_) Dlg_ = std::make_unique<cSHAREDcDlg>();
    return *Dlg_;
}

// SelectedPath lost its trailing separator in DisplayDialog, so one is put back before the name is
// appended.
QString cSharedFileSel::PathPlusFilename() const {
    return modFW::FileSubs().AddSlashIfMissing(SelectedPath) + SelectedFilename;
}

// Only a path of three or more characters is trimmed: "C:\data\\" becomes "C:\data\", while "//"
// is kept as it is.
void cSharedFileSel::DefaultPath(const QString& vDefault) {
    TrapStep("DefaultPath", kModule, [&] {
        sDefaultPath_ = vDefault;
        // A doubled separator at the end stands for one.
        if (sDefaultPath_.size() >= 3) {
            const QString tail = sDefaultPath_.right(2);
            const auto sep = [](QChar c) { return c == u'\\' || c == u'/'; };
            if (sep(tail[0]) && sep(tail[1])) sDefaultPath_.chop(1);
        }
    });
}

// The filter string pairs a description with a pattern around " | ", so "*.txt" becomes "*.txt |
// *.txt", and index 1 picks that first and only pair.
void cSharedFileSel::Filepattern(const QString& Pattern) {
    Dialog().Filter(Pattern + QStringLiteral(" | ") + Pattern);
    Dialog().FilterIndex(1);
}

void cSharedFileSel::Filter(const QString& FilterString) {
    Dialog().Filter(FilterString);
    Dialog().FilterIndex(1);
}

void cSharedFileSel::DefaultExt(const QString& ExtensionMask) { Dialog().DefaultExt(ExtensionMask); }

void cSharedFileSel::DisplayDialog(bool bSave) {
    const bool shown = TrapStep("DisplayDialog", kModule, [&] {
        cSHAREDcDlg& dlg = Dialog();
        dlg.CancelError(true);
        // An empty default folder falls back to the application's path, and that fallback is
        // stored, so later displays from this chooser start there too.
        if (sDefaultPath_.isEmpty()) sDefaultPath_ = rt::App().Path;
        cSharedFileSubs& files = modFW::FileSubs();
        // Only the name part of DefaultFilename is proposed; the folder comes from InitDir below.
        if (!DefaultFilename.isEmpty()) dlg.Filename(files.FileOnly(DefaultFilename));
        dlg.InitDir(sDefaultPath_);
        dlg.DialogTitle(WindowTitle);
        if (bSave)
            dlg.ShowSave();
        else
            dlg.ShowOpen();
        forms::DoEvents();
        // Name and folder are both cut from the same answer at its last "/".
        SelectedFilename = NameOfAnswer(dlg.Filename());
        SelectedPath = FolderOfAnswer(dlg.Filename());
        // One trailing separator goes; the root folder keeps its own.
        if (SelectedPath.size() > 1 && SelectedPath.endsWith(u'/')) SelectedPath.chop(1);
        if (bSave) {
            OutputFile = SelectedFilename;
            // A save dialog that comes back with an empty name counts as a cancel, even though it
            // returned normally.
            if (OutputFile.isEmpty()) {
                Cancelled = true;
                return;
            }
        }
        Cancelled = false;
    });
    // When the trapped step did not finish, the outcome is a cancel; when running in the IDE, the
    // current folder is also set back to the application's path.
    if (!shown) {
        if (modFW::Subs().InIDE()) rt::ChDir(rt::App().Path);
        Cancelled = true;
    }
}

void cSharedFileSel::GetFilename() {
    // The flags are reset to 0, so options left over from an earlier call do not carry into this
    // open dialog; each step is trapped on its own, so the dialog still shows if this one fails.
    TrapStep("GetFilename", kModule, [&] { Dialog().flags(0); });
    TrapStep("GetFilename", kModule, [&] { DisplayDialog(false); });
}

void cSharedFileSel::GetOutputFile(const QString& Title, const QString& DefaultFile, int32_t flags) {
    // DisplayDialog later overwrites this name with DefaultFilename's name part whenever
    // DefaultFilename is non-empty.
    TrapStep("GetOutputFile", kModule, [&] { Dialog().Filename(DefaultFile.isEmpty() ? DefaultFilename : DefaultFile); });
    TrapStep("GetOutputFile", kModule, [&] { WindowTitle = Title; });
    // The option bits are combined, never added: a caller's bit that is set already
    // must not carry into its neighbour.
    constexpr int32_t kOutputFlags = 0x7F8802;
    TrapStep("GetOutputFile", kModule, [&] { Dialog().flags(flags | kOutputFlags); });
    TrapStep("GetOutputFile", kModule, [&] { Dialog().CancelError(true); });
    TrapStep("GetOutputFile", kModule, [&] { DisplayDialog(true); });
}

void cSharedFileSel::GetPath(int32_t flags) {
    // The caller's flags are kept, and a path that must exist is added.
    TrapStep("GetPath", kModule, [&] { Dialog().flags(flags | static_cast<int32_t>(win32::OFN_PATHMUSTEXIST)); });
    // The translated placeholder fills the name box so the user can open a folder and press Open;
    // only SelectedPath is used afterwards.
    TrapStep("GetPath", kModule, [&] { Dialog().Filename(modFW::Lang().GetTranslation(QStringLiteral("Select path then click OPEN"))); });
    TrapStep("GetPath", kModule, [&] { DisplayDialog(false); });
}

void cSharedFileSel::GetMultiFiles(QString& Directory, std::vector<QString>& Files, int32_t& Counter, int32_t flags) {
    TrapStep("GetMultiFiles", kModule, [&] {
        // The flags already on the dialog are kept, and multi-select plus the caller's bits are
        // added on top.
        Dialog().flags(Dialog().flags() | static_cast<int32_t>(win32::OFN_ALLOWMULTISELECT) | flags);
    });
    TrapStep("GetMultiFiles", kModule, [&] { DisplayDialog(false); });
    TrapStep("GetMultiFiles", kModule, [&] {
        // After a cancel the three out-arguments are left exactly as the caller passed them.
        if (!Cancelled) Dialog().ParseMultiFileName(Directory, Files, Counter);
    });
}
