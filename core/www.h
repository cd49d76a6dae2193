#pragma once
// Web links: opens an address, a mail link or a local document with the shell's "open"
// action, and searches the online book store.
#include "platform/win32/types.h"

#include <QString>

class cSharedWWW {
public:
    // The window handle is not used: the shell gets no owner window. Its answer is not
    // looked at and nothing waits for the opened program.
    void WebSiteVisit(win32::HWND hWnd, const QString& address);
    // Opens the store's search page for the cleaned search text. With IsNotISBN, short
    // words (3 characters or fewer) and words holding a digit are left out.
    void SeekOnAmazon(const QString& SearchString, bool IsNotISBN, const QString& AssociatesID);
};
