#pragma once
// Copying and moving files, and unique temporary files beside others.
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

using LARGE_INTEGER = int64_t;

constexpr DWORD COPY_FILE_FAIL_IF_EXISTS = 0x1;
constexpr DWORD COPY_FILE_RESTARTABLE = 0x2;

constexpr DWORD CALLBACK_CHUNK_FINISHED = 0;
constexpr DWORD CALLBACK_STREAM_SWITCH = 1;

constexpr DWORD PROGRESS_CONTINUE = 0;
constexpr DWORD PROGRESS_CANCEL = 1;
constexpr DWORD PROGRESS_STOP = 2;
constexpr DWORD PROGRESS_QUIET = 3;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

constexpr DWORD ERROR_REQUEST_ABORTED = 1235;

using LPPROGRESS_ROUTINE = DWORD (*)(LARGE_INTEGER TotalFileSize, LARGE_INTEGER TotalBytesTransferred,
                                     LARGE_INTEGER StreamSize, LARGE_INTEGER StreamBytesTransferred,
                                     DWORD dwStreamNumber, DWORD dwCallbackReason, HANDLE hSourceFile,
                                     HANDLE hDestinationFile, void* lpData);

// Copies a file's bytes, its permission bits (less the umask) and its modification
// time. The routine, when given, is called once as the stream begins and after every
// chunk on the calling thread; PROGRESS_CANCEL or PROGRESS_STOP from it, or *cancel
// turning true, ends the copy with ERROR_REQUEST_ABORTED. A failed copy removes what
// it wrote. A destination that exists is overwritten unless COPY_FILE_FAIL_IF_EXISTS;
// a read-only one is refused (ERROR_ACCESS_DENIED). COPY_FILE_RESTARTABLE is accepted
// and changes nothing here.
BOOL CopyFileExA(const QString& existingFile, const QString& newFile, LPPROGRESS_ROUTINE progress,
                 void* data, BOOL* cancel, DWORD flags);
BOOL CopyFileA(const QString& existingFile, const QString& newFile, BOOL failIfExists);

// Renames a file or folder; never replaces an existing one unless
// MOVEFILE_REPLACE_EXISTING is given (files only; a read-only target is refused).
// Across file systems a file is copied and the original removed when
// MOVEFILE_COPY_ALLOWED is given; folders cannot cross (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileExA(const QString& existingFile, const QString& newFile, DWORD flags);
// MoveFileExA with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileA(const QString& existingFile, const QString& newFile);

// Creates a new empty file in `path` named prefix (up to three characters), eight hex
// digits and ".tmp" and gives its name; 0 on failure (GetLastError tells why).
UINT GetTempFileNameA(const QString& path, const QString& prefix, UINT unique, QString* tempFileName);

}  // namespace win32
