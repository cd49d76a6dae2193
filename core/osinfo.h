#pragma once
// Which platform and version the program runs on.
#include <QString>
#include <cstdint>

class cSharedOSInfo {
public:
    bool IsWindows95();
    bool IsWindowsNT();
    bool IsXPorGreater();
    int32_t GetWinPlatform();
    QString fOSName();
};
