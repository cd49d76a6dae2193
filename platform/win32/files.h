#pragma once
// File search, attributes, short names and file times. Paths accept "\" and "/";
// an existing path that is missing under its exact name is looked up without regard
// to case (a unique match only; rt::ResolveExistingPath).
#include "platform/win32/types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace win32 {

// Set for what is neither a file nor a folder: a named pipe, a socket, a device node.
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;

// The attributes of a found entry, read as a DWORD like Windows' field. The folder,
// read-only and dot-name bits come with the entry; the hidden, system and archive bits
// of the attribute blob (an extended attribute, one more lookup of the whole path) are
// read the first time the whole value is asked for, so that a listing that only tells
// files from folders pays nothing for them. The blob is read as it is then.
class FindAttributes {
public:
    FindAttributes() = default;
    FindAttributes(DWORD value) : basic_(value) {}  // NOLINT: takes a plain value as the field did
    operator DWORD() const;                         // NOLINT: reads as the plain field
    // The bits that need no further lookup: folder, device, read-only, hidden by a
    // leading dot.
    DWORD Basic() const { return basic_; }

private:
    friend void SetFoundAttributes(FindAttributes& attributes, DWORD basic, std::shared_ptr<const std::string> folder,
                                   std::string name);
    DWORD basic_ = 0;
    mutable bool blobPending_ = false;
    mutable DWORD blob_ = 0;
    std::shared_ptr<const std::string> folder_;  // native folder of the entry, while the blob is pending
    std::string name_;                           // native name of the entry
};

struct WIN32_FIND_DATAA {
    FindAttributes dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    QString cFileName;            // the name as the file system holds it, through the ANSI conversion
    QString cAlternateFileName;   // always "" here
};

// Whether a found entry is a folder.
inline bool IsFolder(const WIN32_FIND_DATAA& data) {
    return (data.dwFileAttributes.Basic() & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "*" and "?" in the last component match as Windows does ("*.*" matches every name,
// also one without a dot); a name without wildcards is one lookup. "." and ".." are
// reported for a folder search as Windows does.
HANDLE FindFirstFileA(const QString& pattern, WIN32_FIND_DATAA* data);
// The same search for a caller that needs only each entry's name and whether it is a
// folder (a plain file listing): an entry that the folder listing itself shows as a
// folder or a plain file is not looked at on its own, and then its times and size read
// 0 and its attributes hold only the folder and the dot-name hidden bits (links and
// entries of file systems that do not say are looked at as FindFirstFileA does).
// FindNextFileA goes on in the same way.
HANDLE FindFirstFileNamesA(const QString& pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

DWORD GetFileAttributesA(const QString& path);
// The attributes of the entry named exactly by the path (a drive letter mapped): "\" is a
// character of the name and no name differing in case stands in for it, as for a name
// that came from a listing. INVALID_FILE_ATTRIBUTES when there is no such entry.
DWORD GetFileAttributesExactA(const QString& path);

// What names a file or folder whatever path leads there (links followed): its volume
// and its index on that volume, as Windows' file information gives them. FALSE when
// the path cannot be looked at.
struct FILE_IDENTITY {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FILE_IDENTITY&) const = default;
};
BOOL GetFileIdentity(const QString& path, FILE_IDENTITY* identity);
BOOL SetFileAttributesA(const QString& path, DWORD attributes);

// The short (8.3) form is the path itself when it exists. Returns the length written
// (without NUL), the length needed when the buffer is too small, 0 on failure.
DWORD GetShortPathNameA(const QString& longPath, QString* shortPath, DWORD bufferLength);

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

}  // namespace win32
