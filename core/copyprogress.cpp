#include "core/copyprogress.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"

#include <memory>

namespace mSharedCopyProgress {

namespace {
// The module's own pump, with its own schedule; it lives as long as the program.
cSHAREDDelay& pump() {
    static std::unique_ptr<cSHAREDDelay> delay;
    if (!delay) delay = std::make_unique<cSHAREDDelay>();
    return *delay;
}
}  // namespace

win32::DWORD CopyProgressRoutine(win32::LARGE_INTEGER TotalFileSize, win32::LARGE_INTEGER TotalBytesTransferred,
                                 win32::LARGE_INTEGER, win32::LARGE_INTEGER, win32::DWORD,
                                 win32::DWORD dwCallbackReason, win32::HANDLE, win32::HANDLE, void*) {
    // Every copy runs through the program-wide instance, whichever one started it.
    if (dwCallbackReason == win32::CALLBACK_CHUNK_FINISHED) {
        modFW::FileSubs().CopyFileSize = static_cast<double>(TotalFileSize) / 1000.0;
        modFW::FileSubs().CopyFileProgress = static_cast<double>(TotalBytesTransferred) / 1000.0;
    } else if (dwCallbackReason == win32::CALLBACK_STREAM_SWITCH) {
        modFW::FileSubs().CopyFileSize = static_cast<double>(TotalFileSize) / 1000.0;
    }
    pump().RegularDoEvents();
    return win32::PROGRESS_CONTINUE;  // the copy is never cancelled from here
}

}  // namespace mSharedCopyProgress
