#pragma once
// The program-wide instances: each is created on first use and released at a normal
// end of the program (the last window unloaded). Tests release them between cases.
#include <functional>
#include <memory>

class cSharedCol;
class cSharedDateSubs;
class cSHAREDDelay;
class cSharedFileSubs;
class cSharedGraphicsAPI;
class cSharedHelp;
class cSharedLogging;
class cSharedOSInfo;
class cSharedProgress;
class cSHAREDSettings;
class cSHAREDShowError;
class cSharedGetSpecialFolder;
class cSHAREDSubs;
class cSharedText;
class cSharedWWW;

namespace modFW {

cSharedCol& Col();
cSharedDateSubs& DateSubs();
cSHAREDDelay& Delay();
cSharedFileSubs& FileSubs();
cSharedGraphicsAPI& GraphicsAPI();
cSharedHelp& Help();
cSharedLogging& Logging();
cSharedOSInfo& OSInfo();
cSharedProgress& Progress();
cSHAREDSettings& Settings();
cSHAREDShowError& ShowError();
cSharedGetSpecialFolder& GetSpecialFolder();
cSHAREDSubs& Subs();
cSharedText& Text();
cSharedWWW& WWW();

// The log if it exists, without creating it.
cSharedLogging* LoggingIfCreated();

// Releases every instance, newest first (the log writes its queue as it goes).
void ReleaseAll();

namespace detail {
void Register(std::function<void()> release);
}

// The accessor pattern: the instance lives in its own translation unit's slot.
// An instance stays reachable while its destructor runs: what it calls on its way out
// reaches the ending instance instead of creating a new one (the log's last flush may
// queue the failure of a file routine into the log that is ending).
template <class T>
T& Instance(std::unique_ptr<T>& slot) {
    if (!slot) {
        slot = std::make_unique<T>();
        detail::Register([&slot] {
            delete slot.get();
            (void)slot.release();
        });
    }
    return *slot;
}

}  // namespace modFW
