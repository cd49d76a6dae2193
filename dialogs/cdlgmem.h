#pragma once
// The owner of one global memory block: it frees the block when it takes another, when
// a new handle is assigned, on FreeMemory and when it ends, unless the block was given
// up with ReleaseDontFreeMemory. Log entries carry the module name "clscDlgMemory".
#include <cstdint>

class cSHAREDcDlgMem {
public:
    cSHAREDcDlgMem() = default;
    ~cSHAREDcDlgMem();
    cSHAREDcDlgMem(const cSHAREDcDlgMem&) = delete;
    cSHAREDcDlgMem& operator=(const cSHAREDcDlgMem&) = delete;

    intptr_t Handle() const { return handle_; }
    void Handle(intptr_t hmem);
    // The block's address, locking it first when it is not locked yet; 0 without a block.
    void* Pointer();
    int32_t Size() const;
    bool AllocateMemory(int32_t lSize, int32_t dwFlags);
    // True only when this call locked the block and got its address.
    bool LockMemory();
    void UnlockMemory();
    void FreeMemory();
    void ReleaseDontFreeMemory();

private:
    intptr_t handle_ = 0;
    void* address_ = nullptr;
};
