#pragma once
// Copying and moving files, and unique temporary files beside others.
#include "platform/win32/staging.h"
#include "platform/win32/types.h"

#include <QString>
#include <cstdint>
#include <string>
#include <sys/stat.h>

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

// Where the bytes of one copy go until it is complete: a StagedFile beside the
// destination, which takes the destination's name only when the copy is complete.
//
// Where the folder takes no new file (the user may not write it, it is immutable) or
// lets nothing be renamed over (append-only), a copy that may replace the user's own
// regular file writes into that file where it is instead, once the room for the whole
// source is known to be there (reserved, holes of the old file included, or counted in
// the free space where the file system cannot reserve or copies on write: so a full
// disk refuses before a byte changes); nobody else may read it meanwhile. Such a copy cannot be undone once
// its first byte went in: it is not cancelled from then on (it runs to its end, so
// that the new file at least is whole), and a copy that fails later (a read or write
// error) leaves the destination cut to the source's bytes copied so far, never old
// and new bytes mixed, as other copy programs leave theirs. Killed part-way, the file
// is left part-written. Every failure gives the old file its mode back.
class CopyTarget {
public:
    CopyTarget() = default;
    CopyTarget(const CopyTarget&) = delete;
    CopyTarget& operator=(const CopyTarget&) = delete;
    ~CopyTarget() { Abandon(); }

    // Prepares the copy of a file (its fstat) to `destination`, a path as the system
    // names it. Without `replace` an existing destination stays and Finish fails with
    // EEXIST. `mayWriteInPlace` allows the in-place copy above. `sourceGoes`: the source
    // is removed once the copy is in place (a move), so the copy reaches the disk first;
    // otherwise only a copy that replaces a file waits for the disk. 0 or an errno.
    int Open(const std::string& destination, const struct stat& source, bool replace, bool mayWriteInPlace,
             bool sourceGoes = false);
    // The descriptor the bytes go to (from offset 0).
    int Descriptor() const { return kind_ == Kind::InPlace ? fd_ : staged_.Descriptor(); }
    // The bytes go into the old destination itself: holes of the source must be
    // written as well, since the old bytes are there.
    bool InPlace() const { return kind_ == Kind::InPlace; }
    // Cuts the file at `length`, gives it the source's permission bits (less the umask),
    // its modification time to the nanosecond and its hidden and system attributes
    // (`from`, the source's descriptor, or -1), and puts it in place. 0 or an errno;
    // after a failure, Abandon removes what was written aside.
    int Finish(const struct stat& source, int64_t length, int from = -1);

    // What an in-place copy wrote before it stopped, for Abandon.
    static constexpr int64_t kNothingWritten = -1;  // the old file is whole
    static constexpr int64_t kWrittenUnknown = -2;
    // Removes a staging file that did not go into place. A file written in place gets
    // its mode back and, when nothing was written, its old size and time as well; when
    // `written` (0 or more) tells how far the source's bytes reached, it is cut there.
    void Abandon(int64_t written = kWrittenUnknown);

private:
    enum class Kind { None, Staged, InPlace };
    int OpenInPlace(const struct stat& source);

    Kind kind_ = Kind::None;
    StagedFile staged_;
    int fd_ = -1;  // the old destination itself, written in place
    struct stat old_ {};  // what it was before
    std::string destination_;
};

// Copies a file's bytes, its permission bits (less the umask), its modification time
// and its hidden and system attributes (user.DOSATTRIB) through a CopyTarget, so a
// destination is never seen half-written (unless it is written in place, see there).
// Only regular files are copied, and nothing waits for the other end of a pipe: a
// source or an existing destination that is something else (a pipe, a device, a
// socket, a folder or a symbolic link to one) is refused with ERROR_ACCESS_DENIED. A
// destination that is a symbolic link to anything else is replaced, its target left as
// it is. The routine, when given, is called once as the stream begins and after every
// chunk on the calling thread; PROGRESS_CANCEL or PROGRESS_STOP from it, or *cancel
// turning true, ends the copy with ERROR_REQUEST_ABORTED (for a copy in place only
// before its first byte went in). A failed copy leaves the old destination as it was,
// but for one written in place that failed part-way (see CopyTarget). A destination
// that exists is replaced unless COPY_FILE_FAIL_IF_EXISTS; a read-only one is refused
// (ERROR_ACCESS_DENIED). COPY_FILE_RESTARTABLE is accepted and changes nothing here.
BOOL CopyFileExA(const QString& existingFile, const QString& newFile, LPPROGRESS_ROUTINE progress,
                 void* data, BOOL* cancel, DWORD flags);
BOOL CopyFileA(const QString& existingFile, const QString& newFile, BOOL failIfExists);
// CopyFileExA on paths as the system names them: "\" is a character of a name there.
BOOL CopyFileExNative(const std::string& existingFile, const std::string& newFile, LPPROGRESS_ROUTINE progress,
                      void* data, BOOL* cancel, DWORD flags);

// Renames a file or folder; never replaces an existing one unless
// MOVEFILE_REPLACE_EXISTING is given (files only; a read-only target, a folder or a
// symbolic link to one is refused). A name that differs only in case renames the entry
// itself; another hard link of the same file is replaced as any other file would be
// (the source's name goes). Across file systems a regular file is copied through a
// CopyTarget (linked into place without replacing, unless MOVEFILE_REPLACE_EXISTING),
// then the original removed, when MOVEFILE_COPY_ALLOWED is given; an original that
// cannot be removed (its folder is not writable, immutable, append-only ...) is
// refused before anything is copied, and should its removal fail nonetheless, the copy
// stays when it replaced a file (the source stays too) and goes when it did not.
// Killed part-way, such a move leaves no part of the file at the destination. Folders
// and other files cannot cross (ERROR_NOT_SAME_DEVICE). The routine hears such a copy
// as CopyFileExA's does.
BOOL MoveFileWithProgressA(const QString& existingFile, const QString& newFile, LPPROGRESS_ROUTINE progress,
                           void* data, DWORD flags);
BOOL MoveFileExA(const QString& existingFile, const QString& newFile, DWORD flags);
// MoveFileExA with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileA(const QString& existingFile, const QString& newFile);

// Creates a new empty file in `path` named prefix (up to three characters), eight hex
// digits and ".tmp" and gives its name; 0 on failure (GetLastError tells why).
UINT GetTempFileNameA(const QString& path, const QString& prefix, UINT unique, QString* tempFileName);

}  // namespace win32
