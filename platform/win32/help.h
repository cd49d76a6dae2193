#pragma once
// The help viewer call. There is no help viewer of the old kind here: a help file that
// is a web page, a PDF or a text file (.html, .htm, .pdf, .txt) is opened through the
// desktop's default handler (xdg-open), whatever topic the command names and also when
// the file could be run as a program; other files cannot be shown.
#include "platform/win32/types.h"

#include <QString>

#include <functional>

namespace win32 {

constexpr UINT HELP_CONTEXT = 0x1;
constexpr UINT HELP_QUIT = 0x2;
constexpr UINT HELP_CONTENTS = 0x3;
constexpr UINT HELP_INDEX = 0x3;
constexpr UINT HELP_HELPONHELP = 0x4;
constexpr UINT HELP_SETINDEX = 0x5;
constexpr UINT HELP_CONTEXTPOPUP = 0x8;
constexpr UINT HELP_FORCEFILE = 0x9;
constexpr UINT HELP_FINDER = 0xB;
constexpr UINT HELP_KEY = 0x101;
constexpr UINT HELP_COMMAND = 0x102;
constexpr UINT HELP_PARTIALKEY = 0x105;
constexpr UINT HELP_MULTIKEY = 0x201;
constexpr UINT HELP_SETWINPOS = 0x203;

// HELP_QUIT closes nothing and succeeds; HELP_SETWINPOS (data: a HELPWININFO) succeeds;
// HELP_HELPONHELP has no file to show and fails with ERROR_FILE_NOT_FOUND. Every other
// command shows the file: TRUE when the desktop took it; FALSE with
// ERROR_FILE_NOT_FOUND for an empty name or a missing file, ERROR_NO_ASSOCIATION for a
// kind of file that cannot be shown (or no handler), ERROR_ACCESS_DENIED when the shell
// refused it.
BOOL WinHelpA(HWND hWndMain, const QString& lpszHelp, UINT uCommand, uintptr_t dwData);

// For tests: sees each call as made, before it is carried out (an empty function removes it).
using WinHelpObserver = std::function<void(HWND, const QString&, UINT, uintptr_t)>;
void ObserveWinHelpForTests(WinHelpObserver observer);

}  // namespace win32
