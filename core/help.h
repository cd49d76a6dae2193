#pragma once
// The program's help page and other local help files, or a message that one is missing.
#include "platform/win32/types.h"

#include <QString>

class cSharedHelp {
public:
    // Opens the file with its default program and its own folder as working folder;
    // a help file is never started as a program.
    void ShowHelpFile(const QString& Helpfile);
    // Opens the program's help page (Help/Index.htm in the program folder) in the
    // browser, never as a program. Every topic opens the same page.
    void ShowHelp(win32::HWND hWnd, const QString& DisplayTopic);
};
