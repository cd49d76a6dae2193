#pragma once
// Where the system's well-known folders are: the user's local application data, the
// documents folder, the desktop and the temp folder. A folder that is found comes back
// ending in "/", ready for a file name; one that is not found gives "".
#include "platform/win32/types.h"

#include <QString>
#include <memory>

class cSharedText;

class cSharedGetSpecialFolder {
public:
    cSharedGetSpecialFolder();
    ~cSharedGetSpecialFolder();
    cSharedGetSpecialFolder(const cSharedGetSpecialFolder&) = delete;
    cSharedGetSpecialFolder& operator=(const cSharedGetSpecialFolder&) = delete;

    // hWnd is handed on to the shell's lookup unchanged.
    QString LocalAppsFolder(win32::HWND& hWnd);
    QString MyDocsFolder(win32::HWND& hWnd);
    QString SystemTempFolder(win32::HWND& hWnd);  // hWnd is not used
    QString DesktopFolder(win32::HWND& hWnd);

private:
    QString GetSpecialFolder(win32::HWND& hWnd, int csidl);
    cSharedText& text();

    std::unique_ptr<cSharedText> text_;
};
