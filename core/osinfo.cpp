#include "core/osinfo.h"

#include "core/modfw.h"
#include "core/trap.h"
#include "platform/win32/system.h"

#include <QRegularExpression>

namespace {

const QString kModule = QStringLiteral("mSHAREDOSINFO");
constexpr win32::DWORD kVersionRecordSize = 148;

// Fills the record afresh; false when the call fails (the record is then not read).
bool readVersion(win32::OSVERSIONINFOA& info) {
    info = {};
    info.dwOSVersionInfoSize = kVersionRecordSize;
    return win32::GetVersionExA(&info) != 0;
}

// The name of a Windows version record, by the first matching row.
QString windowsName(const win32::OSVERSIONINFOA& info) {
    const win32::DWORD major = info.dwMajorVersion;
    const win32::DWORD minor = info.dwMinorVersion;
    switch (info.dwPlatformId) {
    case win32::VER_PLATFORM_WIN32_NT:
        if (major >= 7) return QStringLiteral("WINNT7+");
        if (major == 6) return minor == 0 ? QStringLiteral("Vista/Svr2008") : QStringLiteral("WINNT6+");
        if (major == 5) {
            switch (minor) {
            case 0: return QStringLiteral("Win2K");
            case 1: return QStringLiteral("WinXP");
            case 2: return QStringLiteral("XP64/Svr2003");
            default: return QStringLiteral("WINNT5+");
            }
        }
        return QStringLiteral("WinNT");
    case win32::VER_PLATFORM_WIN32_WINDOWS:
        switch (minor) {
        case 0: return QStringLiteral("Win95");
        case 10: return QStringLiteral("Win98");
        case 90: return QStringLiteral("WinME");
        default: return QStringLiteral("WIN32");
        }
    default:
        return {};
    }
}

// The version record on this platform carries the running kernel's major and minor
// version, which the Windows table would name as a Windows version; such a record is
// named as the kernel names itself. Any other record is a Windows one.
bool describesRunningKernel(const win32::OSVERSIONINFOA& info, const QString& kernelName) {
    if (info.dwPlatformId != win32::VER_PLATFORM_WIN32_NT) return false;
    static const QRegularExpression version(QStringLiteral("(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = version.match(kernelName);
    return m.hasMatch() && m.captured(1).toULong() == info.dwMajorVersion &&
           m.captured(2).toULong() == info.dwMinorVersion;
}

}  // namespace

bool cSharedOSInfo::IsWindows95() {
    bool result = false;
    TrapStep(QStringLiteral("IsWindows95"), kModule, [&] { result = (GetWinPlatform() & 1) != 0; });
    return result;
}

bool cSharedOSInfo::IsWindowsNT() {
    bool result = false;
    TrapStep(QStringLiteral("IsWindowsNT"), kModule, [&] { result = (GetWinPlatform() & 2) != 0; });
    return result;
}

bool cSharedOSInfo::IsXPorGreater() {
    win32::OSVERSIONINFOA info;
    if (!readVersion(info)) return false;
    if (info.dwPlatformId != win32::VER_PLATFORM_WIN32_NT) return false;
    return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion >= 1);
}

int32_t cSharedOSInfo::GetWinPlatform() {
    int32_t result = 0;
    TrapStep(QStringLiteral("GetWinPlatform"), kModule, [&] {
        win32::OSVERSIONINFOA info;
        if (readVersion(info)) result = static_cast<int32_t>(info.dwPlatformId);
    });
    return result;
}

QString cSharedOSInfo::fOSName() {
    QString result;
    TrapStep(QStringLiteral("fOSName"), kModule, [&] {
        win32::OSVERSIONINFOA info;
        if (!readVersion(info)) return;
        const QString kernel = win32::KernelName();
        result = describesRunningKernel(info, kernel) ? kernel : windowsName(info);
    });
    return result;
}

namespace {
std::unique_ptr<cSharedOSInfo> osInfoSlot;
}

cSharedOSInfo& modFW::OSInfo() { return Instance(osInfoSlot); }
