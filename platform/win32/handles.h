#pragma once
// Files opened by handle: a handle is the file's descriptor, -1 when none was opened.
// Positions are 64-bit, passed as a low and a high 32-bit half.
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Sharing modes are accepted and not enforced (Linux has no mandatory locks); security
// attributes, flags and templates are not used here. A folder, writing to a file nobody
// may write to, and reading anything but a regular file (a named pipe, a device) are
// refused with ERROR_ACCESS_DENIED; writing alone also takes a character device. Nothing
// waits on a pipe or a device.
HANDLE CreateFileA(const QString& fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Moves the file pointer; `distanceHigh` (may be null) carries the high half both ways.
// Returns the new position's low half, INVALID_SET_FILE_POINTER with an error set on failure.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod);
// Reads or writes at the file pointer and moves it on; reading past the end gives 0 bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
// Cuts or extends the file at the file pointer.
BOOL SetEndOfFile(HANDLE file);
// The size's low half; its high half through `sizeHigh` (may be null).
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL CloseHandle(HANDLE object);

}  // namespace win32
