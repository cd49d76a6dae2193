#pragma once
// The shell's default action for an item.
#include "platform/win32/types.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace win32 {

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_BADFORMAT = 11;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_NOASSOC = 31;

// Null arguments are std::nullopt. Returns a value above 32 when the item was handed
// on, else the shell's error code (2 file not found, 3 path not found, 5 access
// denied, 31 no association).
//
// Every enclosing pair of double quotes around the item is removed. Web addresses and
// mail links (a scheme of two or more letters), folders, drive roots and documents go
// to xdg-open; an executable file (ELF or "#!", with execute permission) is started
// directly with the parameters split by the Windows command-line rules. The working
// folder becomes the child's current folder when it is a local folder, and is ignored
// otherwise. The child is detached (nothing waits for it, no zombie is left); an exec
// that fails is reported by its code. The owner window and the show command have no
// meaning here.
intptr_t ShellExecuteA(HWND owner, const std::optional<QString>& operation, const QString& file,
                       const std::optional<QString>& parameters,
                       const std::optional<QString>& directory, int showCommand);

// The shell's "open" for a document (a help page, a text file): like ShellExecuteA
// without parameters, except that a local file always goes to xdg-open, also when it
// could be started as a program (every file on a FAT or NTFS stick carries the execute
// bit, and a page may start with "#!"), and a bare name is not looked up on PATH. The
// test function of SetShellExecuteForTests sees it as an "open" call.
intptr_t ShellOpenDocumentA(HWND owner, const QString& file, const std::optional<QString>& directory);

// A parameter text split into arguments as a Windows program's start-up code splits its
// command line: blanks and tabs separate, double quotes group ("" inside quotes is one
// quote), 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a
// literal quote; other backslashes are plain characters.
QStringList SplitParameters(const QString& parameters);

// For tests: every call goes to this function instead of the shell (an empty function
// restores the shell).
using ShellExecuteFn = std::function<intptr_t(HWND, const std::optional<QString>&, const QString&,
                                              const std::optional<QString>&, const std::optional<QString>&, int)>;
void SetShellExecuteForTests(ShellExecuteFn fn);

}  // namespace win32
