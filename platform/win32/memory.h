#pragma once
// The kernel's global memory blocks: movable handles that a caller locks to reach the
// bytes. Blocks live in a table of this layer; a handle is never reused while its block
// lives, and an unknown handle gives 0 (FALSE) with ERROR_INVALID_HANDLE.
#include "platform/win32/types.h"

#include <cstddef>

namespace win32 {

using HGLOBAL = intptr_t;

constexpr UINT GMEM_FIXED = 0x0;
constexpr UINT GMEM_MOVEABLE = 0x2;
constexpr UINT GMEM_ZEROINIT = 0x40;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of `bytes` (zeroed with GMEM_ZEROINIT); 0 with ERROR_NOT_ENOUGH_MEMORY
// when the system cannot supply it.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's address; each lock counts, GlobalUnlock gives one back (FALSE once the
// count is 0).
void* GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h);
// 0 when the block was freed, else the handle.
HGLOBAL GlobalFree(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
// The number of blocks alive (for tests of their owners).
size_t GlobalBlockCount();

void RtlMoveMemory(void* destination, const void* source, size_t bytes);

}  // namespace win32
