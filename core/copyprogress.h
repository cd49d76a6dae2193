#pragma once
// The routine the system calls while it copies a file: it keeps the program-wide file
// routines' copy figures in thousands of bytes and lets window events run.
#include "platform/win32/copy.h"

namespace mSharedCopyProgress {

win32::DWORD CopyProgressRoutine(win32::LARGE_INTEGER TotalFileSize, win32::LARGE_INTEGER TotalBytesTransferred,
                                 win32::LARGE_INTEGER StreamSize, win32::LARGE_INTEGER StreamBytesTransferred,
                                 win32::DWORD dwStreamNumber, win32::DWORD dwCallbackReason,
                                 win32::HANDLE hSourceFile, win32::HANDLE hDestinationFile, void* lpData);

}  // namespace mSharedCopyProgress
