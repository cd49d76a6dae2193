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
// to be replaced, else renamed over it.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() { Abandon(); }

    // Prepares staging beside `destination` (a path as the system names it). Without
    // `replace`, Finish fails with EEXIST when the destination exists. 0 or an errno.
    // Never opens an existing path (so no link, pipe or device can be followed or block).
    int Open(const std::string& destination, bool replace);
    // Open for reading and writing (O_RDWR), so a writer can read back and check what it
    // wrote before it takes the destination's place. -1 when not open.
    int Descriptor() const { return fd_; }
    // Gives the file the permission bits `mode` less the process umask and the
    // modification time *mtime (nullptr: leave it as written), reports late write errors,
    // then puts it in place (linked, or renamed over the destination when replacing).
    // 0 or an errno; after a failure Abandon removes it.
    int Finish(mode_t mode, const struct timespec* mtime);
    // Removes a staging file that did not go into place.
    void Abandon();

private:
    enum class Kind { None, Unnamed, Named };
    int Place();

    Kind kind_ = Kind::None;
    int fd_ = -1;
    bool replace_ = false;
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
// modification time *mtime (nullptr: leave it as written). 0 or an errno.
int SetModeAndTime(int fd, mode_t mode, const struct timespec* mtime);
// A failed write that some file systems report only as a descriptor is closed: the
// close of a duplicate tells it while `fd` stays open (and keeps its lock). 0 or an errno.
int LateWriteError(int fd);
// The folder part of a path as the system names it ("." for a bare name) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
}  // namespace staging

// Tests: false makes staging behave as on file systems without unnamed files.
void SetUnnamedStagingForTests(bool available);

}  // namespace win32
