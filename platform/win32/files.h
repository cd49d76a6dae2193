#pragma once
// File search, attributes, short names and file times. Paths accept "\" and "/";
// an existing path that is missing under its exact name is looked up without regard
// to case (a unique match only; rt::ResolveExistingPath).
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    QString cFileName;            // the name as the file system holds it, through the ANSI conversion
    QString cAlternateFileName;   // always "" here
};

// Whether a found entry is a folder.
inline bool IsFolder(const WIN32_FIND_DATAA& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// "*" and "?" in the last component match as Windows does ("*.*" matches every name,
// also one without a dot); a name without wildcards is one lookup. "." and ".." are
// reported for a folder search as Windows does.
HANDLE FindFirstFileA(const QString& pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

DWORD GetFileAttributesA(const QString& path);
BOOL SetFileAttributesA(const QString& path, DWORD attributes);

// The short (8.3) form is the path itself when it exists. Returns the length written
// (without NUL), the length needed when the buffer is too small, 0 on failure.
DWORD GetShortPathNameA(const QString& longPath, QString* shortPath, DWORD bufferLength);

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

}  // namespace win32
