// The common-dialog call layer: the file dialogs and the custom colours.
#include "dialogs/cdlg.h"

#include "core/trap.h"
#include "platform/forms/colors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/win32/comdlg/comdlg.h"

#include <map>

namespace {

// Module name handed to every TrapStep in this file.
const QString kModule = QStringLiteral("clscDlgGC");

// Gives the dialog a writable buffer that starts with the caller's text as its initial name and
// has room for the answer. For example, "a.txt" with size 260 becomes 5 characters and 255 NULs;
// text already at or past size is kept whole.
QString PadWithNuls(const QString& text, int size) {
    QString result = text;
    if (result.size() < size) result += QString(size - result.size(), QChar(0));
    return result;
}


// What the open and the save dialog take alike: the owner, folder, default extension and
// title, a template where one is asked for and loaded, the flags and the filter.
void FillFileRecord(win32::OPENFILENAMEA& ofn, win32::DWORD f, int32_t Owner, const QString& InitDir,
                    const QString& DefaultExt, const QString& DlgTitle, int32_t flags, int32_t hInstance,
                    int32_t TemplateName, const QString& filter, int32_t FilterIndex) {
    // An owner of -1 means none, and the field is left as the record had it.
    if (Owner != -1) ofn.hwndOwner = Owner;
    ofn.lpstrInitialDir = InitDir;
    ofn.lpstrDefExt = DefaultExt;
    ofn.lpstrTitle = DlgTitle;
    // Only the template bit is taken from the caller's flags, and only with an instance above 0.
    // All other bits come from f as the caller built it.
    if ((flags & win32::OFN_ENABLETEMPLATE) && hInstance > 0) {
        f |= win32::OFN_ENABLETEMPLATE;
        ofn.hInstance = hInstance;
        ofn.lpTemplateName = TemplateName;
    }
    // Writes over any flags set before, so InstallHook must run after this call or its hook bit
    // would be lost.
    ofn.Flags = f;
    ofn.lpstrFilter = filter;
    // A negative index wraps to a large unsigned value here.
    ofn.nFilterIndex = static_cast<win32::DWORD>(FilterIndex);
}

// The dialogs that run with the hook now, each with the call layer that showed it.
std::map<win32::HWND, cSHAREDcDlgG*>& HookedDialogs() {
    // Built on first use and shared by every call layer. It is keyed by window handle, so dialogs
    // open at the same time each find their own layer.
    static std::map<win32::HWND, cSHAREDcDlgG*> dialogs;
    return dialogs;
}

// The hook procedure of the file dialogs: the record that WM_INITDIALOG brings names the
// call layer (its custom data), which gets every message of that dialog until it is gone.
intptr_t FileDialogHook(win32::HWND hDlg, win32::UINT msg, uintptr_t wParam, win32::LPARAM lParam) {
    cSHAREDcDlgG* layer = nullptr;
    // For a hook procedure, WM_INITDIALOG's lParam points to the record passed to the dialog, so
    // lCustData holds the layer that InstallHook stored.
    if (msg == win32::WM_INITDIALOG) {
        layer = reinterpret_cast<cSHAREDcDlgG*>(reinterpret_cast<const win32::OPENFILENAMEA*>(lParam)->lCustData);
        HookedDialogs()[hDlg] = layer;
    } else {
        const auto it = HookedDialogs().find(hDlg);
        // Messages from a window never registered, such as ones before WM_INITDIALOG, get 0 and
        // the dialog's default handling.
        if (it == HookedDialogs().end()) return 0;
        layer = it->second;
        // The entry goes before the call, but layer was already copied out, so WM_DESTROY still
        // reaches it.
        if (msg == win32::WM_DESTROY) HookedDialogs().erase(it);
    }
    const rt::Variant result =
        layer->DialogHook(static_cast<int32_t>(hDlg), static_cast<int32_t>(msg), static_cast<int32_t>(wParam), lParam);
    // An Empty result from the layer counts as 0; anything else is passed back as a long.
    return result.IsEmpty() ? 0 : result.CLng();
}

// A dialog shown for a common-dialog object tells it what happens through the hook.
void InstallHook(win32::OPENFILENAMEA& ofn, cSHAREDcDlgG* layer) {
    ofn.Flags |= win32::OFN_ENABLEHOOK;
    ofn.lpfnHook = &FileDialogHook;
    ofn.lCustData = reinterpret_cast<win32::LPARAM>(layer);
}

// The flags the dialog gives back, without the hook bit the caller never asked for.
int32_t ReturnedFlags(const win32::OPENFILENAMEA& ofn) {
    // Removes the bit InstallHook added, so a caller that passed no EventSink never sees it.
    return static_cast<int32_t>(ofn.Flags & ~win32::OFN_ENABLEHOOK);
}

}  // namespace

// Keeps what comes before the first NUL, or all of s if there is none. For example, "a.txt"
// followed by padding NULs gives "a.txt".
QString cSHAREDcDlgG::StrZToStr(const QString& s) {
    QString result;
    TrapStep("StrZToStr", kModule, [&] {
        const qsizetype nul = s.indexOf(QChar(0));
        result = nul < 0 ? s : s.left(nul);
    });
    return result;
}

QString cSHAREDcDlgG::ConvertFilter(const QString& Filter) {
    QString result;
    result.reserve(Filter.size() + 2);
    // Both '|' and ':' become NULs, and two more NULs end the list. For example,
    // "Text|*.txt|All|*.*" becomes Text, *.txt, All, *.* each followed by a NUL, plus a final NUL.
    for (const QChar c : Filter) result += (c == u'|' || c == u':') ? QChar(0) : c;
    result += QChar(0);
    result += QChar(0);
    return result;
}

// Returns the iCur-th pair (1-based) as "description NUL pattern". With
// "Text\0*.txt\0All\0*.*\0\0" and iCur 2, the first pass takes "Text\0*.txt" and moves start to
// 11. The second pass takes "All\0*.*".
QString cSHAREDcDlgG::FilterLookup(const QString& sFilters, int32_t iCur) {
    QString result;
    TrapStep("FilterLookup", kModule, [&] {
        // Only the pairs there are count; an index below 1 has none (it used to search
        // for ever).
        if (sFilters.isEmpty() || iCur < 1) return;
        qsizetype start = 0;
        for (;;) {
            const qsizetype first = sFilters.indexOf(QChar(0), start);
            if (first < 0) return;
            const qsizetype second = sFilters.indexOf(QChar(0), first + 1);
            // With no second NUL, the item runs to the end of the list.
            const QString item = second < 0 ? sFilters.mid(start) : sFilters.mid(start, second - start);
            // The closing NULs after the last pair are no pair of their own (they are the
            // only one of an empty list).
            if (start > 0 && item == QString(QChar(0))) return;
            // Moves start past the pair's closing NUL. The 0 set when there is none is never used,
            // because the check below returns first.
            start = second < 0 ? 0 : second + 1;
            if (iCur == 1) {
                result = item;
                return;
            }
            --iCur;
            // Past the end of the list there are no further pairs.
            if (second < 0 || start >= sFilters.size()) return;
        }
    });
    return result;
}

void cSHAREDcDlgG::ErrRaise(int32_t e) {
    const QString exe = rt::App().EXEName;
    // Codes above 1000 are raised through COMError with the CommonDialog source; the rest are
    // raised as plain errors with the VBError source.
    if (e > 1000) rt::Raise(COMError(e), QString(), exe + QStringLiteral(".CommonDialog"));
    rt::Raise(e, QString(), exe + QStringLiteral(".VBError"));
}

bool cSHAREDcDlgG::VBGetOpenFileName2(QString& Filename, QString& FileTitle, bool FileMustExist, bool Multiselect,
                                      bool& ReadOnly, bool HideReadOnly, QString& Filter, int32_t& FilterIndex,
                                      const QString& InitDir, const QString& DlgTitle, const QString& DefaultExt,
                                      int32_t Owner, int32_t& flags, bool /*Hook*/, int32_t hInstance,
                                      int32_t TemplateName, cSHAREDcDlg* EventSink) {
    bool result = false;
    TrapStep("VBGetOpenFileName2", kModule, [&] {
        // Cleared first so that a failure before the dialog runs leaves no status from an earlier
        // call.
        apiReturn_ = 0;
        extendedError_ = 0;
        win32::OPENFILENAMEA ofn;
        ofn.lStructSize = win32::OPENFILENAME_SIZE;
        win32::DWORD f = 0;
        if (FileMustExist) f |= win32::OFN_FILEMUSTEXIST;
        if (Multiselect) f |= win32::OFN_ALLOWMULTISELECT;
        if (ReadOnly) f |= win32::OFN_READONLY;
        if (HideReadOnly) f |= win32::OFN_HIDEREADONLY;
        f &= ~win32::OFN_ENABLEHOOK;
        // A multi-select dialog is made Explorer style, so the names it returns are separated by
        // NULs rather than spaces.
        if (f & win32::OFN_ALLOWMULTISELECT) f |= win32::OFN_EXPLORER;
        FillFileRecord(ofn, f, Owner, InitDir, DefaultExt, DlgTitle, flags, hInstance, TemplateName,
                       ConvertFilter(Filter), FilterIndex);
        // Multi-select gets the larger buffer because it may return a folder and many names.
        const int size = Multiselect ? MultiBuffer : SingleBuffer;
        QString file = PadWithNuls(Filename, size);
        QString title = PadWithNuls(FileTitle, size);
        // The record points into these local strings, which live until the dialog returns and are
        // read back below.
        ofn.lpstrFile = &file;
        ofn.nMaxFile = static_cast<win32::DWORD>(size);
        ofn.lpstrFileTitle = &title;
        ofn.nMaxFileTitle = static_cast<win32::DWORD>(size);
        // Set only while the dialog runs. It is cleared straight after and again after TrapStep,
        // in case an error skipped the first clear.
        hookTarget_ = EventSink;
        if (EventSink) InstallHook(ofn, this);

        apiReturn_ = win32::GetOpenFileNameA(&ofn);
        hookTarget_ = nullptr;
        if (apiReturn_ == 0) {
            extendedError_ = static_cast<int32_t>(win32::CommDlgExtendedError());
            result = false;
            Filename.clear();
            FileTitle.clear();
            flags = 0;
            // On failure or cancel, every in/out argument is reset; the open dialog uses -1 for
            // the index.
            FilterIndex = -1;
            Filter.clear();
        } else {
            result = true;
            if (ofn.Flags & win32::OFN_ALLOWMULTISELECT) {
                // Tests the flags the dialog returned, not Multiselect. Filename keeps the whole
                // buffer, NULs and padding included, and FileTitle keeps what the caller passed
                // in.
                Filename = file;
            } else {
                Filename = StrZToStr(file);
                FileTitle = StrZToStr(title);
            }
            flags = ReturnedFlags(ofn);
            FilterIndex = static_cast<int32_t>(ofn.nFilterIndex);
            // lpstrFilter is the converted list at this point, so Filter comes back as the chosen
            // pair in NUL-separated form, not in the caller's '|' form.
            Filter = FilterLookup(ofn.lpstrFilter, FilterIndex);
            // Only ever set to true; an unticked box leaves the caller's value as it was.
            if (ofn.Flags & win32::OFN_READONLY) ReadOnly = true;
        }
    });
    hookTarget_ = nullptr;
    return result;
}

bool cSHAREDcDlgG::VBGetOpenFileName(QString& Filename, QString& FileTitle, bool FileMustExist, bool Multiselect,
                                     bool& ReadOnly, bool HideReadOnly, QString& Filter, int32_t& FilterIndex,
                                     const QString& InitDir, const QString& DlgTitle, const QString& DefaultExt,
                                     int32_t Owner, int32_t& flags, bool Hook, cSHAREDcDlg* EventSink) {
    bool result = false;
    TrapStep("VBGetOpenFileName", kModule, [&] {
        // Clears the template bit in the caller's flags too. With hInstance 0 as well, no template
        // is loaded.
        flags &= ~static_cast<int32_t>(win32::OFN_ENABLETEMPLATE);
        result = VBGetOpenFileName2(Filename, FileTitle, FileMustExist, Multiselect, ReadOnly, HideReadOnly, Filter,
                                    FilterIndex, InitDir, DlgTitle, DefaultExt, Owner, flags, Hook, 0, 0, EventSink);
    });
    return result;
}

bool cSHAREDcDlgG::VBGetSaveFileName2(QString& Filename, QString& FileTitle, bool OverwritePrompt, QString& Filter,
                                      int32_t& FilterIndex, const QString& InitDir, const QString& DlgTitle,
                                      const QString& DefaultExt, int32_t Owner, int32_t& flags, bool /*Hook*/,
                                      int32_t hInstance, int32_t TemplateName, cSHAREDcDlg* EventSink) {
    bool result = false;
    TrapStep("VBGetSaveFileName2", kModule, [&] {
        apiReturn_ = 0;
        extendedError_ = 0;
        win32::OPENFILENAMEA ofn;
        ofn.lStructSize = win32::OPENFILENAME_SIZE;
        // The save dialog always hides the read-only box and takes none of the open dialog's
        // options.
        win32::DWORD f = win32::OFN_HIDEREADONLY;
        if (OverwritePrompt) f |= win32::OFN_OVERWRITEPROMPT;
        FillFileRecord(ofn, f, Owner, InitDir, DefaultExt, DlgTitle, flags, hInstance, TemplateName,
                       ConvertFilter(Filter), FilterIndex);
        QString file = PadWithNuls(Filename, SingleBuffer);
        QString title = PadWithNuls(FileTitle, SingleBuffer);
        ofn.lpstrFile = &file;
        ofn.nMaxFile = SingleBuffer;
        ofn.lpstrFileTitle = &title;
        ofn.nMaxFileTitle = SingleBuffer;
        hookTarget_ = EventSink;
        if (EventSink) InstallHook(ofn, this);

        apiReturn_ = win32::GetSaveFileNameA(&ofn);
        hookTarget_ = nullptr;
        if (apiReturn_ == 0) {
            extendedError_ = static_cast<int32_t>(win32::CommDlgExtendedError());
            result = false;
            Filename.clear();
            FileTitle.clear();
            flags = 0;
            // The save dialog resets the index to 0 on failure, where the open dialog uses -1.
            FilterIndex = 0;
            Filter.clear();
        } else {
            result = true;
            Filename = StrZToStr(file);
            FileTitle = StrZToStr(title);
            flags = ReturnedFlags(ofn);
            FilterIndex = static_cast<int32_t>(ofn.nFilterIndex);
            Filter = FilterLookup(ofn.lpstrFilter, FilterIndex);
        }
    });
    hookTarget_ = nullptr;
    return result;
}

bool cSHAREDcDlgG::VBGetSaveFileName(QString& Filename, QString& FileTitle, bool OverwritePrompt, QString& Filter,
                                     int32_t& FilterIndex, const QString& InitDir, const QString& DlgTitle,
                                     const QString& DefaultExt, int32_t Owner, int32_t& flags, bool Hook,
                                     cSHAREDcDlg* EventSink) {
    bool result = false;
    TrapStep("VBGetSaveFileName", kModule, [&] {
        flags &= ~static_cast<int32_t>(win32::OFN_ENABLETEMPLATE);
        result = VBGetSaveFileName2(Filename, FileTitle, OverwritePrompt, Filter, FilterIndex, InitDir, DlgTitle,
                                    DefaultExt, Owner, flags, Hook, 0, 0, EventSink);
    });
    return result;
}

QString cSHAREDcDlgG::VBGetFileTitle(const QString& sFIle) {
    QString result;
    TrapStep("VBGetFileTitle", kModule, [&] {
        // Takes the file's title into a 260-character buffer. GetFileTitleA returns 0 on success;
        // any other value leaves result empty.
        QString buffer(260, QChar(0));
        const int16_t r = win32::GetFileTitleA(sFIle, &buffer, 260);
        if (r == 0) result = StrZToStr(buffer);
    });
    return result;
}

void cSHAREDcDlgG::InitCustomColors() {
    for (int i = 0; i < 16; ++i)
        customColors_[i] = forms::NumberFromColor(forms::ColorFromNumber(static_cast<int32_t>(0x80000000u | i)));
    customColorsReady_ = true;
}

int32_t cSHAREDcDlgG::CustomColor(int16_t I) {
    // The table is filled on first access, so reads and writes never see an unfilled table.
    if (!customColorsReady_) InitCustomColors();
    // Only indexes 0 to 15 exist; any other index reads as -1.
    if (I < 0 || I > 15) return -1;
    return customColors_[I];
}

void cSHAREDcDlgG::CustomColor(int16_t I, int32_t iValue) {
    if (!customColorsReady_) InitCustomColors();
    // Writes with an index outside 0 to 15 are ignored.
    if (I < 0 || I > 15) return;
    customColors_[I] = iValue;
}
