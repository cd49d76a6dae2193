#include "platform/win32/types.h"

namespace win32 {

namespace {
// Each thread keeps its own last error, as the calls it stands in for do.
thread_local DWORD lastError = 0;
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

}  // namespace win32
