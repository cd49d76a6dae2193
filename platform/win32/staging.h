#pragma once
// Files written aside that take their destination's name only when complete: the
// staging of copies and downloads.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace win32 {

// A file written aside that takes its destination's name only when complete.
//
// Normally a file of the destination's folder that has no name (O_TMPFILE), so that a
// writer killed part-way leaves nothing; where the file system has no such files, a
// hidden file named ".~c" + eight hex digits + ".tmp" after the destination's name,
// created afresh (never through a link), locked (flock) while it is written, so that a
// later staging into the same folder removes one that a killed writer left (the
// folder is read for them only when it changed since this process last found none).
// Either is readable by its owner alone until Finish gives it its mode. It takes the
// destination's name only when it is complete: linked straight to it when nothing is
// to be replaced, else renamed over it. Where it replaces a file, or is `durable`, its
// bytes reach the disk before it takes the name and the folder's entry right after, so
// that a power cut leaves the old file or the whole new one, never a name on bytes
// that were not written.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() { Abandon(); }

    // Prepares staging beside `destination` (a path as the system names it). Without
    // `replace`, Finish fails with EEXIST when the destination exists. 0 or an errno.
    // Never opens an existing path (so no link, pipe or device can be followed or block).
    // `durable`: the content exists nowhere else (a download, the settings, a move
    // whose source goes next); false for a copy onto a new name, whose loss loses
    // nothing and which need not wait for the disk.
    int Open(const std::string& destination, bool replace, bool durable = true);
    // Open for reading and writing (O_RDWR), so a writer can read back and check what it
    // wrote before it takes the destination's place. -1 when not open.
    int Descriptor() const { return fd_; }
    // Gives the file the permission bits `mode` less the process umask (kModeAsSet: the
    // mode the writer gave it stays) and the modification time *mtime (nullptr: leave it
    // as written), reports late write errors, syncs it where it must last, then puts it
    // in place (linked, or renamed over the destination when replacing). 0 or an errno;
    // after a failure Abandon removes it.
    static constexpr mode_t kModeAsSet = ~mode_t(0);
    int Finish(mode_t mode, const struct timespec* mtime);
    // Removes a staging file that did not go into place.
    void Abandon();

private:
    enum class Kind { None, Unnamed, Named };
    int Place();

    Kind kind_ = Kind::None;
    int fd_ = -1;
    bool replace_ = false, durable_ = true;
    std::string destination_, folder_, name_;
    std::string staged_;  // the staging file's path while it has one
};

// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask();

// What the file operations beside the staging share.
namespace staging {
// open(), again after EINTR.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0);
bool SameInode(const struct stat& a, const struct stat& b);
// Gives an open file the permission bits `mode` less the process umask and the
// modification time *mtime (nullptr: leave it as written). 0 or an errno. A mode or time
// the file system cannot keep (FAT and exFAT mounted for everyone, whose files all show
// one owner: EPERM; FUSE ones without the call: ENOSYS) is no failure.
int SetModeAndTime(int fd, mode_t mode, const struct timespec* mtime);
// Whether an fchmod, fchown or futimens error only says the file system keeps no such thing.
bool NotKept(int err);
// The file's bytes to the disk (fdatasync); a file system that cannot sync is no failure.
// 0 or an errno (a write error the disk reports only now among them).
int SyncData(int fd);
// The folder's entries to the disk, after a rename or link into it (errors change
// nothing: the entry is in place either way).
void SyncFolder(const std::string& folder);
// Whether `size` bytes will fit when written over the file open at `fd` from its start:
// the room is reserved (fallocate) where the file system keeps its promise; where it
// cannot reserve (EOPNOTSUPP) or copies on write (the old blocks do not count), its
// free space must hold what the bytes need beyond the file's own blocks. 0, or ENOSPC
// or EDQUOT with the file as it was (a reservation past its end given back).
int ReserveInPlace(int fd, off_t size);
// A rename that never replaces an existing name, also where the file system has no
// such rename and no hard links (FUSE ones): the name is then taken first by a
// placeholder created exclusively (a file, or an empty folder for a folder), which the
// rename replaces. 0 or an errno (EEXIST when the name is taken).
int RenameNoReplace(const std::string& from, const std::string& to);
// A failed write that some file systems report only as a descriptor is closed: the
// close of a duplicate tells it while `fd` stays open (and keeps its lock). 0 or an errno.
int LateWriteError(int fd);
}  // namespace staging

// Tests: false makes staging behave as on file systems without unnamed files.
void SetUnnamedStagingForTests(bool available);

}  // namespace win32
