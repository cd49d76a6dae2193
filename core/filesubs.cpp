// cSharedFileSubs: construction and the private helper objects it makes on first use.
#include "core/filesubs.h"

#include "core/collections.h"
#include "core/delay.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "core/progress.h"
#include "core/text.h"

// Construction and destruction are defaulted; the helper objects are made only when a routine
// first asks for one.
cSharedFileSubs::cSharedFileSubs() = default;
cSharedFileSubs::~cSharedFileSubs() = default;

// Each helper accessor builds its object on the first call and keeps it until this object is
// destroyed, so later calls get the same instance and any state it holds.
cSHAREDDelay& cSharedFileSubs::pump() {
    if (!pump_) pump_ = std::make_unique<cSHAREDDelay>();
    return *pump_;
}
cSharedCol& cSharedFileSubs::col() {
    if (!col_) col_ = std::make_unique<cSharedCol>();
    return *col_;
}
cSharedOSInfo& cSharedFileSubs::osInfo() {
    if (!osInfo_) osInfo_ = std::make_unique<cSharedOSInfo>();
    return *osInfo_;
}
cSharedProgress& cSharedFileSubs::progress() {
    if (!progress_) progress_ = std::make_unique<cSharedProgress>();
    return *progress_;
}
cSharedText& cSharedFileSubs::text() {
    if (!text_) text_ = std::make_unique<cSharedText>();
    return *text_;
}

// Both readers return the public fields as they stand; each starts at 0.
double cSharedFileSubs::ReadCopyFileSize() { return CopyFileSize; }
double cSharedFileSubs::ReadCopyFileProgress() { return CopyFileProgress; }

namespace {
std::unique_ptr<cSharedFileSubs> fileSubsSlot;
}

// The single shared instance lives in fileSubsSlot, which this accessor hands to Instance.
cSharedFileSubs& modFW::FileSubs() { return Instance(fileSubsSlot); }
