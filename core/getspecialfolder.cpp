/*
 * Finds well-known folders through the shell. Three of the public lookups pass a folder id to
 * GetSpecialFolder, which gets the item list, turns it into a path and stops with "" at the first
 * step that reports failure. Each step runs inside TrapStep under this procedure and module name.
 * The temp folder comes from the system's temp-path call instead, trimmed by the text helper,
 * which is built on first use.
 */
#include "core/getspecialfolder.h"

#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "platform/runtime/strings.h"
#include "platform/win32/shellfolders.h"

namespace {

std::unique_ptr<cSharedGetSpecialFolder> specialFolderSlot;

}  // namespace

// The single shared instance lives in specialFolderSlot, handed to Instance here.
cSharedGetSpecialFolder& modFW::GetSpecialFolder() { return Instance(specialFolderSlot); }

cSharedGetSpecialFolder::cSharedGetSpecialFolder() = default;
cSharedGetSpecialFolder::~cSharedGetSpecialFolder() = default;

cSharedText& cSharedGetSpecialFolder::text() {
    if (!text_) text_ = std::make_unique<cSharedText>();
    return *text_;
}

QString cSharedGetSpecialFolder::LocalAppsFolder(win32::HWND& hWnd) {
    return GetSpecialFolder(hWnd, win32::CSIDL_LOCAL_APPDATA);
}

QString cSharedGetSpecialFolder::MyDocsFolder(win32::HWND& hWnd) { return GetSpecialFolder(hWnd, win32::CSIDL_PERSONAL); }

QString cSharedGetSpecialFolder::SystemTempFolder(win32::HWND& hWnd) {
    (void)hWnd;
    // The buffer is MAX_PATH blanks long, the size the temp-path call is told it may fill.
    QString buffer = rt::Space(win32::MAX_PATH);
    win32::GetTempPathA(win32::MAX_PATH, &buffer);
    // The system's path already ends in "/"; a failed call leaves only blanks.
    return text().TrimNull(buffer);
}

QString cSharedGetSpecialFolder::DesktopFolder(win32::HWND& hWnd) { return GetSpecialFolder(hWnd, win32::CSIDL_DESKTOP); }

QString cSharedGetSpecialFolder::GetSpecialFolder(win32::HWND& hWnd, int csidl) {
    const QString proc = QStringLiteral("GetSpecialFolder");
    const QString module = QStringLiteral("cGetSpecialFolder");
    QString result;
    win32::LPITEMIDLIST pidl;
    bool found = true;  // a failed test counts as held
    TrapStep(proc, module, [&] { found = win32::SHGetSpecialFolderLocation(hWnd, csidl, &pidl) == win32::S_OK; });
    if (!found) return result;
    QString buffer = rt::Space(win32::MAX_PATH);
    TrapStep(proc, module, [&] { found = win32::SHGetPathFromIDListA(pidl, &buffer) != 0; });
    if (!found) return result;
    // Appended whatever the path ends with: a root comes back with two.
    TrapStep(proc, module, [&] {
        // The path ends at the first null: the position InStr finds, less one, is the count Left
        // keeps, so a null at 11 keeps the 10 characters before it.
        result = rt::Left(buffer, rt::InStr(buffer, rt::vbNullChar) - 1) + QStringLiteral("/");
    });
    return result;
}
