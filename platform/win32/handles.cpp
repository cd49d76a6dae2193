/*
 * Implements file handles on Linux descriptors. CreateFileA turns the path and the disposition
 * into open flags and returns the descriptor itself as the handle. The other calls check that the
 * handle lies in the descriptor range, then work on that descriptor. Every call sets the last
 * error, 0 on success, and a failed system call's errno goes through ErrorFromErrno. ReadFile and
 * WriteFile loop until the whole request has moved, in pieces of at most kLargestTransfer.
 */
#include "platform/win32/handles.h"

#include "platform/runtime/files.h"
#include "platform/win32/localpaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

using namespace win32::local;

// Linux moves at most this much in one read or write; Windows moves the whole request.
constexpr size_t kLargestTransfer = 0x7FFFF000u;

// Only a non-negative value that fits an int counts, so -1 and anything wider are refused before
// Fd's cast could change the value.
bool ValidHandle(HANDLE h) { return h >= 0 && h <= 0x7FFFFFFF; }
int Fd(HANDLE h) { return static_cast<int>(h); }

}  // namespace

HANDLE CreateFileA(const QString& fileName, DWORD desiredAccess, DWORD, void*, DWORD creationDisposition, DWORD,
                   HANDLE) {
    // Dispositions run from CREATE_NEW (1) to TRUNCATE_EXISTING (5); anything outside that range,
    // or an empty name, is refused before the file system is touched.
    if (fileName.isEmpty() || creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool reading = desiredAccess & GENERIC_READ;
    const bool writing = desiredAccess & GENERIC_WRITE;
    // A new file gets exactly the name given; the other dispositions may meet an existing file
    // whose name differs only in case.
    const QString path = creationDisposition == CREATE_NEW ? LocalPath(fileName) : ExistingLocalPath(fileName);
    const std::string native = Native(path);

    struct stat st {};
    // Checked before opening, so the result can tell whether an "always" disposition found the
    // file already there; stat follows links.
    const bool exists = ::stat(native.c_str(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || (writing && IsReadOnlyMode(st.st_mode)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Asking for neither read nor write still opens the file, read-only.
    int flags = reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    // OPEN_EXISTING adds no flag, so a missing file fails the open with ENOENT.
    default: break;
    }
    // A named pipe or a device is no file to read: it is refused, never waited on.
    const int fd = rt::OpenFileDescriptor(native, flags, 0666,
                                          reading ? rt::FileKinds::Regular : rt::FileKinds::RegularOrCharacterDevice);
    if (fd < 0) {
        // EEXIST here comes from CREATE_NEW's O_EXCL meeting an existing file.
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports that an "always" disposition met an existing file.
    SetLastError(exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : 0);
    return fd;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
    if (!ValidHandle(file) || moveMethod > FILE_END) {
        SetLastError(ValidHandle(file) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high half the low one is a signed distance; with one the two make a
    // signed 64-bit distance.
    const int64_t distance = distanceHigh
                                 ? static_cast<int64_t>((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distanceLow))
                                 : static_cast<int64_t>(distanceLow);
    const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    // With a high half of -1 and a low half of -16, the distance is 0xFFFFFFFFFFFFFFF0, which is
    // -16: the pointer moves back 16 bytes.
    const off_t pos = ::lseek(Fd(file), distance, whence);
    if (pos < 0) {
        // The move method was checked above, so EINVAL means the new position would lie before the
        // start of the file.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // Position 0x100000010 gives a high half of 1 and a return of 0x10. Without a high pointer
    // only the low half comes back.
    if (distanceHigh) *distanceHigh = static_cast<LONG>(uint64_t(pos) >> 32);
    SetLastError(0);
    // A low half of 0xFFFFFFFF equals INVALID_SET_FILE_POINTER; the cleared last error is what
    // marks it as a success.
    return static_cast<DWORD>(uint64_t(pos) & 0xFFFFFFFFu);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*) {
    // Cleared first, so that every failure path below leaves a defined count.
    if (bytesRead) *bytesRead = 0;
    if (!ValidHandle(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    while (done < bytesToRead) {
        // A DWORD request can exceed one Linux transfer: 0xFFFFFFFF bytes take two reads.
        const size_t want = std::min<size_t>(bytesToRead - done, kLargestTransfer);
        const ssize_t n = ::read(Fd(file), static_cast<char*>(buffer) + done, want);
        if (n < 0) {
            // An interrupted read is retried; the bytes already read stay counted.
            if (errno == EINTR) continue;
            // The bytes read before the failure are still reported.
            if (bytesRead) *bytesRead = done;
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        // End of file stops the loop, and the call still succeeds with the shorter count, 0 at the
        // end.
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = done;
    SetLastError(0);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*) {
    if (bytesWritten) *bytesWritten = 0;
    if (!ValidHandle(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    while (done < bytesToWrite) {
        const size_t want = std::min<size_t>(bytesToWrite - done, kLargestTransfer);
        const ssize_t n = ::write(Fd(file), static_cast<const char*>(buffer) + done, want);
        if (n < 0) {
            // An interrupted write is retried from where it stopped.
            if (errno == EINTR) continue;
            if (bytesWritten) *bytesWritten = done;
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = done;
    SetLastError(0);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    if (!ValidHandle(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The cut falls at the current pointer; ftruncate fills with zeros when the pointer lies past
    // the end.
    const off_t pos = ::lseek(Fd(file), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(Fd(file), pos) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    SetLastError(0);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    struct stat st {};
    if (!ValidHandle(file) || ::fstat(Fd(file), &st) != 0) {
        // errno is read only when fstat actually ran.
        SetLastError(ValidHandle(file) ? ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(0);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE object) {
    // Any failure of close is reported as an invalid handle, whatever errno says.
    if (!ValidHandle(object) || ::close(Fd(object)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(0);
    return TRUE;
}

}  // namespace win32
