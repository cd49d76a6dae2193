// cSharedFileSubs: files by handle at 64-bit positions, volume labels and disk figures,
// and two small path joins.
#include "core/filesubs.h"

#include "platform/runtime/error.h"
#include "platform/win32/disk.h"
#include "platform/win32/drives.h"
#include "platform/win32/handles.h"

#include <algorithm>
#include <limits>

namespace {

// Two to the 32nd power, the step between the high and low 32-bit halves of a 64-bit byte count.
constexpr int64_t kHalf = int64_t(1) << 32;
constexpr int64_t kCurrencyScale = 10000;

QString local(const QString& path) { return win32::MapDrivePath(path); }

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// How many bytes a transfer may move: never more than the array holds from element 0
// on, whatever the caller asks for; an array without element 0 is out of range.
win32::DWORD transferSize(int32_t blockSize, size_t elements) {
    // An empty array raises error 9 even when BlockSize asks for nothing, because this test comes
    // before the size test.
    if (elements == 0) rt::Raise(9);
    // A zero or negative block size moves no bytes.
    if (blockSize <= 0) return 0;
    return static_cast<win32::DWORD>(std::min<size_t>(static_cast<size_t>(blockSize), elements));
}

}  // namespace

void cSharedFileSubs::SplitPosition(rt::Currency position, int32_t& low, int32_t& high) {
    // Whole bytes; the currency type's four decimals carry nothing here.
    int64_t bytes = position.scaled / kCurrencyScale;
    // Division truncates toward zero, so a negative position with a fraction is floored here;
    // scaled -5000 gives bytes -1, not 0.
    if (position.scaled % kCurrencyScale < 0) --bytes;
    int64_t h = bytes / kHalf;
    int64_t rest = bytes % kHalf;
    // Floors the high half as well: bytes -1 gives h 0 and rest -1, which becomes rest 4294967295
    // and h -1.
    if (rest < 0) {
        rest += kHalf;
        --h;
    }
    high = static_cast<int32_t>(h);
    // The low half is the unsigned 32 bits read as signed: rest 3000000000 becomes -1294967296,
    // and rest 1073741824 stays as it is.
    low = static_cast<int32_t>(rest >= (kHalf >> 1) ? rest - kHalf : rest);
}

rt::Currency cSharedFileSubs::JoinSize(int32_t low, int32_t high) {
    // The cast through uint32_t counts a negative low half by its unsigned value: low -1 with high
    // 0 gives 4294967295 bytes.
    const int64_t bytes = int64_t(high) * kHalf + int64_t(static_cast<uint32_t>(low));
    return rt::Currency{bytes * kCurrencyScale};
}

void cSharedFileSubs::API_OpenFile(const QString& Filename, int32_t& FileNumber, rt::Currency& FileSize) {
    try {
        const win32::HANDLE handle =
            win32::CreateFileA(local(Filename), win32::GENERIC_READ | win32::GENERIC_WRITE,
                               win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr, win32::OPEN_EXISTING, 0, 0);
        FileNumber = static_cast<int32_t>(handle);
    } catch (...) {
        // Any exception from opening reports -1 and leaves FileSize untouched.
        FileNumber = -1;
        return;
    }
    // A file number of -1 skips the seek and the size, so FileSize keeps its old value.
    if (FileNumber == -1) return;
    try {
        // Errors from seeking or sizing are swallowed, so the file stays open and FileSize may
        // keep its old value.
        win32::SetFilePointer(FileNumber, 0, nullptr, win32::FILE_BEGIN);
        API_FileSize(FileNumber, FileSize);
    } catch (...) {
    }
}

void cSharedFileSubs::API_FileSize(int32_t FileNumber, rt::Currency& FileSize) {
    win32::DWORD high = 0;
    const win32::DWORD low = win32::GetFileSize(FileNumber, &high);
    FileSize = JoinSize(static_cast<int32_t>(low), static_cast<int32_t>(high));
}

void cSharedFileSubs::API_ReadFile(int32_t FileNumber, rt::Currency Position, int32_t& BlockSize,
                                   std::vector<uint8_t>& Data) {
    int32_t low = 0, high = 0;
    SplitPosition(Position, low, high);
    win32::SetFilePointer(FileNumber, low, &high, win32::FILE_BEGIN);
    // transferSize may raise error 9 here, after the file pointer has already moved.
    const win32::DWORD wanted = transferSize(BlockSize, Data.size());
    win32::DWORD read = 0;
    // A failed read reports zero bytes; otherwise BlockSize comes back as the count actually read.
    if (!win32::ReadFile(FileNumber, Data.data(), wanted, &read, nullptr)) read = 0;
    BlockSize = static_cast<int32_t>(read);
}

void cSharedFileSubs::API_WriteFile(int32_t FileNumber, rt::Currency Position, int32_t& BlockSize,
                                    const std::vector<uint8_t>& Data) {
    int32_t low = 0, high = 0;
    SplitPosition(Position, low, high);
    win32::SetFilePointer(FileNumber, low, &high, win32::FILE_BEGIN);
    const win32::DWORD wanted = transferSize(BlockSize, Data.size());
    win32::DWORD written = 0;
    // The result of WriteFile is not looked at; BlockSize comes back as whatever the written count
    // holds.
    win32::WriteFile(FileNumber, Data.data(), wanted, &written, nullptr);
    BlockSize = static_cast<int32_t>(written);
}

void cSharedFileSubs::API_SetEndOfFile(int32_t FileNumber, rt::Currency Position) {
    int32_t low = 0, high = 0;
    SplitPosition(Position, low, high);
    win32::SetFilePointer(FileNumber, low, &high, win32::FILE_BEGIN);
    win32::SetEndOfFile(FileNumber);
}

void cSharedFileSubs::API_CloseFile(int32_t FileNumber) { win32::CloseHandle(FileNumber); }

QString cSharedFileSubs::VolumeLabel(const QString& Drive) {
    try {
        return win32::VolumeLabelOf(Drive);
    } catch (...) {
        return {};
    }
}

namespace {
// Bytes as thousands of bytes in the currency type: the byte count times ten.
rt::Currency thousands(uint64_t bytes) {
    // Error 6 is raised before multiplying, since times ten would overflow the 64-bit scaled
    // value.
    if (bytes > uint64_t(std::numeric_limits<int64_t>::max() / 10)) rt::Raise(6);
    // With the currency scale at 10000, two million bytes give scaled 20000000, which reads as
    // 2000 thousands.
    return rt::Currency{static_cast<int64_t>(bytes) * 10};
}
}  // namespace

rt::Currency cSharedFileSubs::DiskFree(const QString& Driveletter) {
    win32::ULARGE_INTEGER toCaller = 0, total = 0, free = 0;
    // The result of the call is not looked at; on failure the zeroed outputs give a figure of 0.
    win32::SHGetDiskFreeSpaceA(Driveletter, &toCaller, &total, &free);
    return thousands(free);  // all free space, not the caller's share under quotas
}

rt::Currency cSharedFileSubs::DiskSize(const QString& Driveletter) {
    win32::ULARGE_INTEGER toCaller = 0, total = 0, free = 0;
    win32::SHGetDiskFreeSpaceA(Driveletter, &toCaller, &total, &free);
    return thousands(total);
}

QString cSharedFileSubs::RemoveSlashFromEnd(const QString& Path) {
    // One separator only: a path ending in two keeps the first.
    if (!Path.isEmpty() && isSeparator(Path.back())) return Path.left(Path.size() - 1);
    return Path;
}

rt::Variant cSharedFileSubs::Combine(const QString& Path, const QString& PathOrFile) {
    // An empty side returns the other side unchanged, with no separator added.
    if (Path.isEmpty()) return rt::Variant(PathOrFile);
    if (PathOrFile.isEmpty()) return rt::Variant(Path);
    // A single leading separator of the second part is dropped: "\b.txt" joins as "b.txt".
    const QString rest = isSeparator(PathOrFile.front()) ? PathOrFile.mid(1) : PathOrFile;
    return rt::Variant(AddSlashIfMissing(Path) + rest);
}
