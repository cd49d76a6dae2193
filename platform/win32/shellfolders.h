#pragma once
// The shell's special folders and the temp folder.
//
// CSIDL numbers map to the user's XDG folders (through QStandardPaths, which reads
// $XDG_* and user-dirs.dirs) or to POSIX places; a folder must exist to be found.
// Folders the shell shows without a file-system path (My Computer, the network, the
// recycle bin...) have an item list but no path.
#include "platform/win32/types.h"

#include <QString>
#include <memory>

namespace win32 {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): the folder is known but missing.
constexpr HRESULT E_FOLDER_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

constexpr int MAX_PATH = 260;

constexpr int CSIDL_DESKTOP = 0x00;
constexpr int CSIDL_INTERNET = 0x01;
constexpr int CSIDL_PROGRAMS = 0x02;
constexpr int CSIDL_CONTROLS = 0x03;
constexpr int CSIDL_PRINTERS = 0x04;
constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_STARTUP = 0x07;
constexpr int CSIDL_BITBUCKET = 0x0A;
constexpr int CSIDL_STARTMENU = 0x0B;
constexpr int CSIDL_MYDOCUMENTS = 0x0C;
constexpr int CSIDL_MYMUSIC = 0x0D;
constexpr int CSIDL_MYVIDEO = 0x0E;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_DRIVES = 0x11;
constexpr int CSIDL_NETWORK = 0x12;
constexpr int CSIDL_FONTS = 0x14;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int CSIDL_INTERNET_CACHE = 0x20;
constexpr int CSIDL_WINDOWS = 0x24;
constexpr int CSIDL_SYSTEM = 0x25;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_MYPICTURES = 0x27;
constexpr int CSIDL_PROFILE = 0x28;

// An item list: the folder it names, and its path when it has one in the file system.
struct ITEMIDLIST {
    int csidl = -1;
    QString path;  // "" for a folder without a file-system path
};
using LPITEMIDLIST = std::shared_ptr<const ITEMIDLIST>;

// S_OK and the folder's item list; E_INVALIDARG for a number the shell does not know
// (also one with no counterpart here), E_FOLDER_NOT_FOUND when the folder is missing.
HRESULT SHGetSpecialFolderLocation(HWND hwndOwner, int nFolder, LPITEMIDLIST* ppidl);

// Writes the item list's path and a NUL over the start of *pszPath (a buffer of at
// least MAX_PATH characters; a shorter one is lengthened) and gives TRUE; FALSE, with
// the buffer untouched, when the item has no file-system path or the path (in ANSI
// bytes, with its NUL) does not fit in MAX_PATH.
BOOL SHGetPathFromIDListA(const LPITEMIDLIST& pidl, QString* pszPath);

// The user's temp folder ending in "/": $TMPDIR when set, else the user's own folder
// <base>/opalrun-<uid>/ (mode 0700, created when missing, refused when it is not a
// real folder owned by the user). Writes the path and a NUL over the start of *lpBuffer
// and gives its length without the NUL; when nBufferLength is too small, writes
// nothing and gives the length needed with the NUL; 0 on failure.
DWORD GetTempPathA(DWORD nBufferLength, QString* lpBuffer);

// Whether a file's path lies directly in the temp folder (its folders looked at through
// links), where others may plant names when $TMPDIR is a shared folder: files written
// there are opened without following links (rt::OpenInSharedFolder). Folders below it
// are made by their owners and are not meant. Creates nothing; false when the file's
// folder is missing.
bool IsInTempFolder(const QString& filePath);

// For tests: the folder under which the private temp folder is made ("" restores /tmp).
void SetPrivateTempBaseForTests(const QString& base);

}  // namespace win32
