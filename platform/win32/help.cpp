// Help files through the desktop's default handler.
#include "platform/win32/help.h"

#include "platform/win32/shell.h"

#include <QFileInfo>

namespace win32 {

namespace {
// Set only through ObserveWinHelpForTests; empty by default.
WinHelpObserver observer;
}  // namespace

void ObserveWinHelpForTests(WinHelpObserver o) { observer = std::move(o); }

BOOL WinHelpA(HWND hWndMain, const QString& lpszHelp, UINT uCommand, uintptr_t dwData) {
    // The observer sees every call before any check, HELP_QUIT included.
    if (observer) observer(hWndMain, lpszHelp, uCommand, dwData);
    if (uCommand == HELP_QUIT || uCommand == HELP_SETWINPOS) {
        SetLastError(0);
        return TRUE;
    }
    if (uCommand == HELP_HELPONHELP || lpszHelp.isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const QString suffix = QFileInfo(lpszHelp).suffix().toLower();
    // The suffix is compared lowercased, so "Guide.PDF" is accepted; only the last suffix counts,
    // so "notes.txt.exe" is refused.
    if (suffix != u"html" && suffix != u"htm" && suffix != u"pdf" && suffix != u"txt") {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    // A help file is shown, never started, whatever its execute bit says.
    const intptr_t r = ShellOpenDocumentA(hWndMain, lpszHelp, std::nullopt);
    // Shell results above 32 mean the item was handed on.
    if (r > 32) {
        SetLastError(0);
        return TRUE;
    }
    // The shell's 2 and 3 (file or path not found) become ERROR_FILE_NOT_FOUND, and 5 becomes
    // access denied.
    switch (r) {
    case 2:
    case 3: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case 5: SetLastError(ERROR_ACCESS_DENIED); break;
    default: SetLastError(ERROR_NO_ASSOCIATION); break;
    }
    return FALSE;
}

}  // namespace win32
