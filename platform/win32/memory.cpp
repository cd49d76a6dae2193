// Global memory blocks in a table of their own.
#include "platform/win32/memory.h"

#include "platform/win32/types.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace win32 {

namespace {

struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    int locks = 0;
};

// Blocks belong to the user-interface thread, as the dialogs that hand them out do.
std::map<HGLOBAL, Block>& Blocks() {
    static std::map<HGLOBAL, Block> blocks;
    return blocks;
}
HGLOBAL nextHandle = 0x10000;

Block* Find(HGLOBAL h) {
    auto it = Blocks().find(h);
    if (it == Blocks().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    Block b;
    // A block of 0 bytes still gets an address of its own.
    b.bytes.reset(new (std::nothrow) char[bytes ? bytes : 1]);
    if (!b.bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (flags & GMEM_ZEROINIT) std::memset(b.bytes.get(), 0, bytes ? bytes : 1);
    b.size = bytes;
    const HGLOBAL h = nextHandle;
    nextHandle += 8;
    Blocks().emplace(h, std::move(b));
    return h;
}

void* GlobalLock(HGLOBAL h) {
    Block* b = Find(h);
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL h) {
    Block* b = Find(h);
    if (!b) return FALSE;
    if (b->locks > 0) --b->locks;
    SetLastError(0);
    return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (!Find(h)) return h;
    Blocks().erase(h);
    return 0;
}

size_t GlobalSize(HGLOBAL h) {
    Block* b = Find(h);
    return b ? b->size : 0;
}

size_t GlobalBlockCount() { return Blocks().size(); }

void RtlMoveMemory(void* destination, const void* source, size_t bytes) { std::memmove(destination, source, bytes); }

}  // namespace win32
