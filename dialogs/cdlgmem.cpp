// One global memory block and its owner.
#include "dialogs/cdlgmem.h"

#include "core/trap.h"
#include "platform/win32/memory.h"

namespace {
const QString kModule = QStringLiteral("clscDlgMemory");
}  // namespace

cSHAREDcDlgMem::~cSHAREDcDlgMem() {
    // Frees any block still held; one given up with ReleaseDontFreeMemory has handle 0 and is left
    // alone.
    TrapStep(QStringLiteral("Class_Terminate"), kModule, [&] { FreeMemory(); });
}

void cSHAREDcDlgMem::Handle(intptr_t hmem) {
    // A held block is unlocked and freed before the new handle is taken, so address_ never points
    // into the old one.
    if (handle_) FreeMemory();
    handle_ = hmem;
}

void* cSHAREDcDlgMem::Pointer() {
    if (!handle_) return nullptr;
    // Locks lazily on first use; later calls return the same address without locking again.
    if (!address_) LockMemory();
    return address_;
}

int32_t cSHAREDcDlgMem::Size() const {
    return handle_ ? static_cast<int32_t>(win32::GlobalSize(handle_)) : 0;
}

bool cSHAREDcDlgMem::AllocateMemory(int32_t lSize, int32_t dwFlags) {
    bool ok = false;
    TrapStep(QStringLiteral("AllocateMemory"), kModule, [&] {
        // Any held block is freed first, so a failed or negative-size request leaves no block and
        // returns false.
        FreeMemory();
        if (lSize < 0) return;
        handle_ = win32::GlobalAlloc(static_cast<win32::UINT>(dwFlags), static_cast<size_t>(lSize));
        ok = handle_ != 0;
    });
    return ok;
}

bool cSHAREDcDlgMem::LockMemory() {
    bool ok = false;
    TrapStep(QStringLiteral("LockMemory"), kModule, [&] {
        // Returns false with no block, or when the block is already locked even though address_ is
        // valid then.
        if (!handle_ || address_) return;
        address_ = win32::GlobalLock(handle_);
        ok = address_ != nullptr;
    });
    return ok;
}

void cSHAREDcDlgMem::UnlockMemory() {
    TrapStep(QStringLiteral("UnlockMemory"), kModule, [&] {
        if (handle_ && address_) win32::GlobalUnlock(handle_);
    });
    // address_ is cleared outside the trap, so it is forgotten even when the unlock raises.
    address_ = nullptr;
}

void cSHAREDcDlgMem::FreeMemory() {
    TrapStep(QStringLiteral("FreeMemory"), kModule, [&] {
        if (!handle_) return;
        UnlockMemory();
        win32::GlobalFree(handle_);
    });
    // Likewise the handle is forgotten whether or not GlobalFree succeeded.
    handle_ = 0;
}

void cSHAREDcDlgMem::ReleaseDontFreeMemory() {
    TrapStep(QStringLiteral("ReleaseDontFreeMemory"), kModule, [&] { UnlockMemory(); });
    // The caller takes over the handle; the destructor no longer frees it.
    handle_ = 0;
}
