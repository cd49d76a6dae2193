// The copy, move, temp-file and handle calls on real files.
#include "platform/win32/copy.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "tests/support/heldchild.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace win32;
using testing_support::ReturnsWithoutThePipesOtherEnd;

// Fixture whose tests each work in a fresh QTemporaryDir. TearDown runs before the members are
// destroyed, so the folder flags are released and any mount is removed before dir_ deletes the
// tree. Unnamed staging is also reset to true, because several tests switch it off.
class Win32CopyTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Tests turn unnamed staging off, and that setting is global, so without this reset one
        // test's choice would leak into the next.
        SetUnnamedStagingForTests(true);
        // Immutable or append-only flags left on a folder would stop QTemporaryDir from deleting
        // it, so they are cleared first.
        flags_.Release();
        if (!mounted_.isEmpty()) testing_support::UnmountDisk(mounted_);
    }
    // Only joins the name under the temporary folder; it neither checks nor creates anything.
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }
    // Creates or truncates the file and writes the bytes. An open failure is only EXPECTed,
    // because ASSERT can only return from a void function, so the caller still gets the path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    static QByteArray bytesOf(const QString& p) { return testing_support::ReadBytes(p); }
    // The result of stat is ignored. A missing file yields a zeroed struct, so it reads as size 0,
    // inode 0 and mode 0.
    static struct stat statOf(const QString& p) {
        struct stat st {};
        ::stat(QFile::encodeName(p).constData(), &st);
        return st;
    }
    // Builds a 251-byte block where byte i is i*7 truncated to char, repeats it enough times and
    // cuts it to size. For example, size 600 gives 600/251+1 = 3 blocks (753 bytes), cut to 600.
    static QByteArray pattern(qsizetype size) {
        QByteArray block(251, Qt::Uninitialized);
        for (int i = 0; i < 251; ++i) block[i] = char(i * 7);
        return block.repeated(size / 251 + 1).left(size);
    }
    // Only one mount is remembered for TearDown. A second call in the same test would overwrite
    // mounted_.
    bool mount(const QString& name) {
        if (!testing_support::MountSmallDisk(path(name))) return false;
        mounted_ = path(name);
        return true;
    }

    // Every name in a folder, hidden ones included (staging files would show here).
    static QStringList entries(const QString& folder) {
        // Sorted by name and case-sensitive, so the lists can be compared with fixed QStringList
        // literals; for example "C.TXT" sorts before "b.txt".
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // Keeps only the names beginning with a dot, which is where the tests look for staging files
    // and leftovers.
    static QStringList hidden(const QString& folder) {
        QStringList names;
        for (const QString& name : entries(folder))
            if (name.startsWith(u'.')) names << name;
        return names;
    }
    static void chmodTo(const QString& p, mode_t mode) {
        // A failed ASSERT here only returns from this helper; the calling test goes on running.
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    }
    static mode_t umaskNow() {
        // The umask can only be read by setting it, so it is set to 022 and the old value is put
        // straight back.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }

    // Per-test scratch folder; every path() is built under it.
    QTemporaryDir dir_;
    // Path of the small disk mounted by mount(), or empty when none is mounted.
    QString mounted_;
    // Keeps track of the folder and file flags set through Set or SetImmutable so that TearDown
    // can release them.
    testing_support::FlaggedFiles flags_;
};

// One progress callback: the total bytes, the bytes done so far, and the reason code passed to it.
struct Call {
    int64_t total, done;
    DWORD reason;
};
// A global, because Recorder is passed as a plain function pointer. Each test points it at its own
// vector before copying.
std::vector<Call>* calls = nullptr;
DWORD answerAfter = 0;  // PROGRESS_CANCEL after this many calls; 0: never

// Appends each call, counts it through the caller's int, and answers PROGRESS_CANCEL once the
// record count reaches answerAfter. With answerAfter 2, the first call continues and the second
// cancels.
DWORD Recorder(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD reason, HANDLE,
               HANDLE, void* data) {
    calls->push_back({total, done, reason});
    ++*static_cast<int*>(data);
    return answerAfter && calls->size() >= answerAfter ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

TEST_F(Win32CopyTest, CopyReportsEachChunkAndKeepsModeAndTime) {
    // The size is not a round number, so the last done value must equal it exactly rather than
    // land on a chunk multiple.
    const QByteArray bytes = pattern(20 * 1024 * 1024 + 3);
    const QString source = file("big.bin", bytes);
    ::chmod(QFile::encodeName(source).constData(), 0640);
    // times[0] sets the access time and times[1] the modification time. The copy must carry the
    // modification time over to the nanosecond.
    const struct timespec times[2] = {{1000000000, 0}, {1262347200, 123456789}};
    ::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0);

    std::vector<Call> seen;
    calls = &seen;
    answerAfter = 0;
    int data = 0;
    BOOL cancel = FALSE;
    ASSERT_TRUE(CopyFileExA(source, path("copy.bin"), Recorder, &data, &cancel, COPY_FILE_RESTARTABLE));
    EXPECT_EQ(bytesOf(path("copy.bin")), bytes);
    const struct stat st = statOf(path("copy.bin"));
    EXPECT_EQ(st.st_mtim.tv_sec, 1262347200);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // Same read-and-restore of the umask as umaskNow. The copy's mode is the source's 0640 less
    // the umask; with umask 077 that gives 0600.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0640) & ~mask);
    // At least the stream-switch call and two chunk calls.
    ASSERT_GE(seen.size(), 3u);
    // The first call announces the stream with nothing done. Every later call reports a finished
    // chunk, with done strictly rising and total equal to the source size.
    EXPECT_EQ(seen.front().reason, CALLBACK_STREAM_SWITCH);
    EXPECT_EQ(seen.front().done, 0);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].reason, CALLBACK_CHUNK_FINISHED);
        EXPECT_GT(seen[i].done, seen[i - 1].done);
        EXPECT_EQ(seen[i].total, bytes.size());
    }
    EXPECT_EQ(seen.back().done, bytes.size());
    EXPECT_EQ(data, int(seen.size()));  // the caller's data reaches the routine
}

TEST_F(Win32CopyTest, CancelledOrRefusedCopiesLeaveNothingBehind) {
    const QString source = file("src.bin", pattern(20 * 1024 * 1024));
    std::vector<Call> seen;
    calls = &seen;
    // Recorder cancels on its second call, that is, on the first finished chunk after the stream
    // switch.
    answerAfter = 2;
    int data = 0;
    // A null cancel pointer is accepted; the routine's answer alone stops the copy, and the partly
    // written copy must not remain.
    EXPECT_FALSE(CopyFileExA(source, path("a.bin"), Recorder, &data, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(QFileInfo::exists(path("a.bin")));

    // A cancel flag already TRUE stops the copy even with no progress routine.
    BOOL cancel = TRUE;
    EXPECT_FALSE(CopyFileExA(source, path("b.bin"), nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(QFileInfo::exists(path("b.bin")));

    const QString kept = file("kept.bin", "kept");
    // With fail-if-exists set and the destination present, the copy fails with code 80 and nothing
    // is written.
    EXPECT_FALSE(CopyFileA(source, kept, TRUE));
    EXPECT_EQ(GetLastError(), 80u);
    ::chmod(QFile::encodeName(kept).constData(), 0444);
    // The destination was made 0444. Replacing it is refused with access denied, and its bytes
    // stay "kept".
    EXPECT_FALSE(CopyFileA(source, kept, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(bytesOf(kept), QByteArray("kept"));

    EXPECT_FALSE(CopyFileA(source, source, FALSE));  // onto itself: the file stays whole
    EXPECT_EQ(bytesOf(source).size(), 20 * 1024 * 1024);
    // A missing source reports file-not-found, not a path error.
    EXPECT_FALSE(CopyFileA(path("missing"), path("c.bin"), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32CopyTest, HolesOfASparseFileStayHoles) {
    // Writes four bytes, seeks 256 MiB ahead and writes four more, leaving a hole in between.
    const QString source = path("sparse.bin");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("head");
        f.seek(256 * 1024 * 1024);
        f.write("tail");
    }
    ASSERT_TRUE(CopyFileA(source, path("sparse.copy"), FALSE));
    const struct stat st = statOf(path("sparse.copy"));
    EXPECT_EQ(st.st_size, 256 * 1024 * 1024 + 4);
    // st_blocks counts 512-byte units. Under 4 MiB allocated for a file of over 256 MiB means the
    // hole was not filled with written zeros.
    EXPECT_LT(st.st_blocks * 512, 4 * 1024 * 1024);
    QFile copy(path("sparse.copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.read(4), QByteArray("head"));
    // Reading the middle of the hole gives zeros.
    copy.seek(128 * 1024 * 1024);
    EXPECT_EQ(copy.read(4), QByteArray(4, '\0'));
    copy.seek(256 * 1024 * 1024);
    EXPECT_EQ(copy.read(4), QByteArray("tail"));
}

TEST_F(Win32CopyTest, MovesNeverReplaceAndCrossFileSystemsByCopying) {
    const QString from = file("from.txt", "from");
    file("to.txt", "to");
    // A plain move never replaces an existing file; it fails with code 183.
    EXPECT_FALSE(MoveFileA(from, path("to.txt")));
    EXPECT_EQ(GetLastError(), 183u);
    // The name differs only in case from an existing file, so it counts as that file and the move
    // is refused.
    EXPECT_FALSE(MoveFileA(from, path("TO.TXT")));  // another case of an existing name
    EXPECT_EQ(bytesOf(path("to.txt")), QByteArray("to"));
    // Changing only the case of the file's own name is allowed.
    EXPECT_TRUE(MoveFileA(from, path("From.txt")));  // only the case of its own name
    EXPECT_EQ(bytesOf(path("From.txt")), QByteArray("from"));
    // With MOVEFILE_REPLACE_EXISTING the move replaces to.txt.
    EXPECT_TRUE(MoveFileExA(path("From.txt"), path("to.txt"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(bytesOf(path("to.txt")), QByteArray("from"));

    // The rest needs a second file system; without one, only the checks above count.
    if (!mount("other")) GTEST_SKIP() << "no second file system can be mounted here";
    // Across file systems even a plain MoveFileA succeeds. The source is gone afterwards and its
    // bytes are on the other disk.
    EXPECT_TRUE(MoveFileA(path("to.txt"), path("other/moved.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("to.txt")));
    EXPECT_EQ(bytesOf(path("other/moved.txt")), QByteArray("from"));
    QDir().mkpath(path("folder"));
    // A folder is not moved across file systems; the call fails with code 17.
    EXPECT_FALSE(MoveFileA(path("folder"), path("other/folder")));
    EXPECT_EQ(GetLastError(), 17u);
    // Too big for the small disk: nothing half-moved stays, the original is kept.
    const QString big = file("big.bin", pattern(200000));
    EXPECT_FALSE(MoveFileA(big, path("other/big.bin")));
    EXPECT_TRUE(QFileInfo::exists(big));
    EXPECT_FALSE(QFileInfo::exists(path("other/big.bin")));
}

TEST_F(Win32CopyTest, TempFileNamesAreNewFiles) {
    QString first, second;
    // Each call creates a new empty file. A trailing slash on the folder is accepted too.
    ASSERT_NE(GetTempFileNameA(dir_.path(), QStringLiteral(".~copy"), 0, &first), 0u);
    ASSERT_NE(GetTempFileNameA(dir_.path() + u'/', QStringLiteral(".~c"), 0, &second), 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(".~c"));
    EXPECT_TRUE(first.endsWith(".tmp"));
    EXPECT_EQ(QFileInfo(first).size(), 0);
    // A folder that does not exist returns 0 with path-not-found.
    EXPECT_EQ(GetTempFileNameA(path("none"), QStringLiteral("x"), 0, &first), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(Win32CopyTest, HandlesOpenPositionAndSize) {
    EXPECT_EQ(CreateFileA(path("none"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A directory is refused as a file with access denied.
    EXPECT_EQ(CreateFileA(dir_.path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // CREATE_NEW creates the file exclusively, so the second CREATE_NEW below fails with code 80.
    const HANDLE h = CreateFileA(path("new.bin"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(path("new.bin"), GENERIC_READ, 0, nullptr, CREATE_NEW, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 80u);
    // The high part 1 together with the low part 16 asks for offset 2^32+16. The return value is
    // the low part, and high keeps 1.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);  // 4 GiB + 16
    EXPECT_EQ(high, 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "xy", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    DWORD sizeHigh = 0;
    // Writing two bytes there makes the size 2^32+18, which is returned as low 18 and high 1.
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 18u);
    EXPECT_EQ(sizeHigh, 1u);
    // Moves back two bytes from 2^32+18 with no high pointer. Only the low part, 16, comes back.
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 16u);
    char back[4] = {};
    DWORD read = 0;
    // Four bytes are asked for but only two remain before the end, so read is 2.
    ASSERT_TRUE(ReadFile(h, back, 4, &read, nullptr));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(QByteArray(back, 2), QByteArray("xy"));
    // A negative absolute offset fails with INVALID_SET_FILE_POINTER.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    // Setting the end at offset 3 truncates the file from over 4 GiB to 3 bytes, with high part 0.
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(CloseHandle(h));
    // Closing the same handle a second time fails with invalid-handle.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// --- Files that are not regular files -----------------------------------------------

bool makeSocket(const QString& p) {
    // Binding a UNIX socket creates a socket file at p. The socket is closed at once, so the file
    // stays with no listener behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(p);
    // sun_path needs room for a terminating zero, so a name as long as the field or longer is
    // refused.
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

TEST_F(Win32CopyTest, OnlyRegularFilesAreCopiedAndNothingWaitsForAReader) {
    // A FIFO, a socket and /dev/null all serve as non-regular sources. The FIFO is also used as a
    // destination.
    ASSERT_TRUE(testing_support::MakePipe(path("pipe")));
    ASSERT_TRUE(makeSocket(path("socket")));
    const QString regular = file("regular.txt", "regular");
    const struct {
        QString source, dest;
    } cases[] = {
        {path("pipe"), path("from-pipe")},
        {QStringLiteral("/dev/null"), path("from-null")},
        {path("socket"), path("from-socket")},
        {regular, path("pipe")},  // the pipe stays a pipe, and nobody waits for its reader
    };
    // Opening a FIFO blocks until its other end opens, so each copy runs through
    // ReturnsWithoutThePipesOtherEnd, whose result must be true.
    for (const auto& c : cases) {
        BOOL copied = TRUE;
        EXPECT_TRUE(ReturnsWithoutThePipesOtherEnd(path("pipe"), [&] { copied = CopyFileA(c.source, c.dest, FALSE); }))
            << c.source.toStdString();
        // Every case fails with access denied.
        EXPECT_FALSE(copied) << c.source.toStdString();
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.source.toStdString();
    }
    // Copying onto the pipe left it a FIFO rather than replacing it with a regular file.
    EXPECT_TRUE(S_ISFIFO(statOf(path("pipe")).st_mode));
    // No destination file and no staging leftover was made for any case.
    EXPECT_EQ(entries(dir_.path()), QStringList({"pipe", "regular.txt", "socket"}));

    // A move across file systems copies: a pipe is no file to copy there either.
    QTemporaryDir shm(QStringLiteral("/dev/shm/opalrun-copy-XXXXXX"));
    // /dev/shm counts as another file system only when it exists and its st_dev differs from the
    // scratch folder's.
    if (!shm.isValid() || statOf(shm.path()).st_dev == statOf(dir_.path()).st_dev)
        GTEST_SKIP() << "no second file system in /dev/shm";
    BOOL moved = TRUE;
    EXPECT_TRUE(
        ReturnsWithoutThePipesOtherEnd(path("pipe"), [&] { moved = MoveFileA(path("pipe"), shm.path() + "/pipe"); }));
    EXPECT_FALSE(moved);
    EXPECT_TRUE(entries(shm.path()).isEmpty());
}

// --- Staging ---------------------------------------------------------------------------

struct Seen {
    // Mode bits of the file being written, taken at the first finished chunk.
    mode_t mode = 0;
    // Whether the destination name existed while the copy was still running.
    bool destinationThere = false;
    QByteArray destinationBytes;
};
// Globals, because Watcher is a plain function pointer. They are set before each copy.
Seen* seenWhileCopying = nullptr;
QString watchedDestination;

// Looks at the file being written and at the destination's name after the first chunk.
DWORD Watcher(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD reason, HANDLE,
              HANDLE destination, void*) {
    // Records only once: on the first chunk with bytes done, while mode is still unset.
    if (reason != CALLBACK_CHUNK_FINISHED || done == 0 || seenWhileCopying->mode != 0) return PROGRESS_CONTINUE;
    // The destination handle is cast to int and passed to fstat, so here it is used as a file
    // descriptor.
    struct stat st {};
    ::fstat(static_cast<int>(destination), &st);
    seenWhileCopying->mode = st.st_mode & 07777;
    seenWhileCopying->destinationThere = QFileInfo::exists(watchedDestination);
    seenWhileCopying->destinationBytes = testing_support::ReadBytes(watchedDestination);
    return PROGRESS_CONTINUE;
}

// Runs every combination of unnamed or named staging with a new or replaced destination.
TEST_F(Win32CopyTest, ACopyIsWrittenAsideForItsOwnerAloneAndAppearsWhole) {
    const QByteArray bytes = pattern(20 * 1024 * 1024);
    const QString source = file("secret.bin", bytes);
    chmodTo(source, 0640);
    for (bool unnamed : {true, false}) {
        SetUnnamedStagingForTests(unnamed);
        for (bool replacing : {false, true}) {
            // Gives each combination its own destination name, so none reuses another's file.
            const QString dest = path(QStringLiteral("copy-%1-%2.bin").arg(unnamed).arg(replacing));
            // The replacing cases start with a three-byte old file at the destination.
            if (replacing) file(QFileInfo(dest).fileName(), "old");
            Seen seen;
            seenWhileCopying = &seen;
            watchedDestination = dest;
            ASSERT_TRUE(CopyFileExA(source, dest, Watcher, nullptr, nullptr, 0)) << dest.toStdString();
            EXPECT_EQ(seen.mode & 077, 0u) << dest.toStdString();  // nobody else may read it meanwhile
            // While the copy runs, a new destination does not exist yet and a replaced one still
            // exists. The bytes go elsewhere and appear under the name only at the end.
            EXPECT_EQ(seen.destinationThere, replacing) << dest.toStdString();
            if (replacing) {
                EXPECT_EQ(seen.destinationBytes, QByteArray("old"));
            }
            EXPECT_EQ(bytesOf(dest), bytes);
            // The finished file takes the source's 0640 less the umask, not the narrow mode used
            // while writing.
            EXPECT_EQ(statOf(dest).st_mode & 0777, mode_t(0640) & ~umaskNow());
            // After a successful copy no dot-named staging file is left beside the destination.
            EXPECT_TRUE(hidden(dir_.path()).isEmpty()) << hidden(dir_.path()).join(' ').toStdString();
        }
    }
}

// --- Killed copies ----------------------------------------------------------------------

// In the child: once the first chunk is written, hold there.
DWORD HoldAfterFirstChunk(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD reason,
                          HANDLE, HANDLE, void*) {
    // Calls HoldHere at the first finished chunk that has bytes done. Chunks reported afterwards
    // continue without holding.
    if (reason == CALLBACK_CHUNK_FINISHED && done > 0) testing_support::HoldHere();
    return PROGRESS_CONTINUE;
}

using testing_support::KilledWhenHeld;

TEST_F(Win32CopyTest, AKilledCopyLeavesNoStagingFileAndTheRetryWorks) {
    const QByteArray bytes = pattern(24 * 1024 * 1024);
    const QString source = file("big.bin", bytes);
    for (bool unnamed : {true, false}) {
        SetUnnamedStagingForTests(unnamed);
        for (bool replacing : {false, true}) {
            // Each case gets its own out folder, so the entries checks see only that case.
            QTemporaryDir out(dir_.path() + "/out-XXXXXX");
            const QString dest = out.path() + "/copy.bin";
            if (replacing) {
                QFile old(dest);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            // Snapshot taken before the copy; in the replacing cases it already contains copy.bin.
            const QStringList before = entries(out.path());
            // The first lambda starts the held copy. The second runs while it is held, before the
            // copy is killed.
            ASSERT_TRUE(KilledWhenHeld([&] { CopyFileExA(source, dest, HoldAfterFirstChunk, nullptr, nullptr, 0); },
                                      [&] {
                                          // Only a staging file of the owner's may show meanwhile.
                                          for (const QString& name : hidden(out.path()))
                                              EXPECT_EQ(statOf(out.path() + "/" + name).st_mode & 077, 0u);
                                          // With unnamed staging, not even a hidden name appears
                                          // while the copy runs.
                                          if (unnamed) {
                                              EXPECT_EQ(entries(out.path()), before);
                                          }
                                      }));
            // After the kill, unnamed staging leaves the folder exactly as it was. Named staging
            // leaves one hidden file behind.
            if (unnamed) {
                EXPECT_EQ(entries(out.path()), before);
            } else {
                EXPECT_EQ(hidden(out.path()).size(), 1);  // the killed copy's, for the retry to remove
            }
            // A killed copy never touched the old destination.
            if (replacing) {
                EXPECT_EQ(bytesOf(dest), QByteArray("old"));
            }
            // The retry copies, and takes away what a killed copy of a folder without
            // unnamed files left there.
            ASSERT_TRUE(CopyFileA(source, dest, FALSE));
            EXPECT_EQ(bytesOf(dest), bytes);
            // Only copy.bin remains.
            EXPECT_EQ(entries(out.path()), QStringList{"copy.bin"}) << unnamed << replacing;
        }
    }
}

TEST_F(Win32CopyTest, AStagingFileOfARunningCopyIsNotTakenAway) {
    // Named staging, so the staging files of running and killed copies show as hidden names.
    SetUnnamedStagingForTests(false);
    const QByteArray bytes = pattern(24 * 1024 * 1024);
    const QString source = file("big.bin", bytes);
    QTemporaryDir out(dir_.path() + "/out-XXXXXX");
    const QString dest = out.path() + "/a.bin";
    // A dot file that is not a staging file, and it must survive every cleanup.
    QFile(out.path() + "/.other").open(QIODevice::WriteOnly);
    QStringList running;
    ASSERT_TRUE(KilledWhenHeld([&] { CopyFileExA(source, dest, HoldAfterFirstChunk, nullptr, nullptr, 0); },
                              [&] {
                                  // While the copy is held, the hidden names are .other and the
                                  // running copy's staging file; the size check below expects
                                  // exactly 2.
                                  running = hidden(out.path());
                                  // A second copy onto the same file meanwhile stages beside it.
                                  EXPECT_TRUE(CopyFileA(source, dest, FALSE));
                                  EXPECT_EQ(hidden(out.path()), running);
                              }));
    ASSERT_EQ(running.size(), 2) << running.join(' ').toStdString();
    EXPECT_EQ(bytesOf(dest), bytes);
    // Once the held copy is killed, the next copy removes its staging file but keeps .other.
    ASSERT_TRUE(CopyFileA(source, dest, FALSE));
    EXPECT_EQ(entries(out.path()), QStringList({".other", "a.bin"}));
}

TEST_F(Win32CopyTest, AKilledCopysStagingFileGoesWhenAnyCopyNextWritesTheFolder) {
    SetUnnamedStagingForTests(false);
    const QString source = file("big.bin", pattern(24 * 1024 * 1024));
    const QString small = file("small.bin", "small");
    QTemporaryDir out(dir_.path() + "/out-XXXXXX");
    // Runs a copy to the given name that is held after its first chunk and then killed.
    const auto copyHeld = [&](const QString& name) {
        // The copy to name inside out is held at its first chunk and then killed by
        // KilledWhenHeld.
        return KilledWhenHeld([&] { CopyFileExA(source, out.path() + "/" + name, HoldAfterFirstChunk, nullptr, nullptr, 0); });
    };
    ASSERT_TRUE(copyHeld("a.bin"));
    // The killed copy of a.bin left one staging file.
    ASSERT_EQ(hidden(out.path()).size(), 1);
    // A copy to a different name in the same folder removes that leftover.
    ASSERT_TRUE(CopyFileA(small, out.path() + "/b.bin", FALSE));
    EXPECT_EQ(entries(out.path()), QStringList({"b.bin"}));

    // Read once, this folder is looked at again when another has changed it: here a
    // copy killed after this process last wrote there.
    ASSERT_TRUE(copyHeld("c.bin"));
    ASSERT_TRUE(CopyFileA(small, out.path() + "/d.bin", FALSE));
    // The copy of d.bin still finds and removes the leftover from c.bin.
    EXPECT_EQ(entries(out.path()), QStringList({"b.bin", "d.bin"}));

    // A running copy's file stays while others write the folder, and goes once it is
    // killed, with the next copy.
    QStringList running;
    // The held copy's staging file survives the f.bin copy made meanwhile.
    ASSERT_TRUE(KilledWhenHeld([&] { CopyFileExA(source, out.path() + "/e.bin", HoldAfterFirstChunk, nullptr, nullptr, 0); },
                              [&] {
                                  running = hidden(out.path());
                                  EXPECT_TRUE(CopyFileA(small, out.path() + "/f.bin", FALSE));
                                  EXPECT_EQ(hidden(out.path()), running);
                              }));
    ASSERT_EQ(running.size(), 1);
    // After the kill, the copy of g.bin removes the staging file of the killed e.bin copy.
    ASSERT_TRUE(CopyFileA(small, out.path() + "/g.bin", FALSE));
    EXPECT_EQ(entries(out.path()), QStringList({"b.bin", "d.bin", "f.bin", "g.bin"}));
}

TEST_F(Win32CopyTest, AMoveToAnotherFileSystemKilledPartWayLeavesNothingThereAndTheRetryMoves) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/opalrun-move-XXXXXX"));
    if (!shm.isValid() || statOf(shm.path()).st_dev == statOf(dir_.path()).st_dev)
        GTEST_SKIP() << "no second file system in /dev/shm";
    const QByteArray bytes = pattern(24 * 1024 * 1024);
    for (bool unnamed : {true, false}) {
        SetUnnamedStagingForTests(unnamed);
        // The source is recreated on each loop pass, because the previous pass moved it away.
        const QString source = file("moving.bin", bytes);
        const QString dest = shm.path() + "/moved.bin";
        ASSERT_TRUE(KilledWhenHeld(
            [&] { MoveFileWithProgressA(source, dest, HoldAfterFirstChunk, nullptr, MOVEFILE_COPY_ALLOWED); }));
        // The destination must not exist after the kill, and the source must be whole.
        EXPECT_FALSE(QFileInfo::exists(dest));
        if (unnamed) {
            EXPECT_TRUE(entries(shm.path()).isEmpty());
        }
        EXPECT_EQ(bytesOf(source), bytes);

        // The retry moves, leaving only moved.bin on the other side.
        ASSERT_TRUE(MoveFileA(source, dest)) << GetLastError();
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(bytesOf(dest), bytes);
        EXPECT_EQ(entries(shm.path()), QStringList{"moved.bin"});
        // Never onto an existing file, also across file systems.
        file("moving.bin", "again");
        // Even across file systems, a move without replace fails with code 183. Both files stay as
        // they were and no staging file is left.
        EXPECT_FALSE(MoveFileA(source, dest));
        EXPECT_EQ(GetLastError(), 183u);
        EXPECT_EQ(bytesOf(dest), bytes);
        EXPECT_EQ(bytesOf(source), QByteArray("again"));
        EXPECT_EQ(entries(shm.path()), QStringList{"moved.bin"});
        // With both flags, the move replaces the destination with the new source.
        ASSERT_TRUE(MoveFileExA(source, dest, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(bytesOf(dest), QByteArray("again"));
        EXPECT_EQ(entries(shm.path()), QStringList{"moved.bin"});
        // Removed so the next pass starts with an empty /dev/shm folder.
        QFile::remove(dest);
    }
}

// --- Where no staging file can be made --------------------------------------------------

TEST_F(Win32CopyTest, AFolderThatTakesNoNewFileGetsTheUsersOwnFileWrittenInPlace) {
    // The source is 3 MiB plus 5 bytes, and the existing destination below is 7 MiB, so the
    // in-place copy must also shorten the file.
    const QByteArray bytes = pattern(3 * 1024 * 1024 + 5);
    const QString source = file("new.bin", bytes);
    chmodTo(source, 0600);
    // UTIME_OMIT leaves the access time alone. Only the modification time is set, with
    // nanoseconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1262347200, 987654321}};
    ::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0);
    // An immutable folder takes no new name; an append-only one takes one but lets
    // nothing be renamed over.
    for (int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        // A separate folder for each flag.
        const QString folder = path(QStringLiteral("locked%1").arg(flag));
        QDir().mkpath(folder);
        const QString dest = folder + "/mine.bin";
        {
            QFile old(dest);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(pattern(7 * 1024 * 1024));  // longer: the copy is cut to its size
        }
        chmodTo(dest, 0644);
        // Inode of the old file, used to prove the copy went into that same file.
        const ino_t inode = statOf(dest).st_ino;
        // Set after the old file exists, because a locked folder could no longer take it.
        if (!flags_.Set(folder, flag)) GTEST_SKIP() << "the file system keeps no such flag";

        Seen seen;
        seenWhileCopying = &seen;
        watchedDestination = dest;
        ASSERT_TRUE(CopyFileExA(source, dest, Watcher, nullptr, nullptr, 0)) << flag << " " << GetLastError();
        EXPECT_EQ(seen.mode & 077, 0u);  // narrowed while the source's data goes in
        EXPECT_EQ(bytesOf(dest), bytes);
        const struct stat st = statOf(dest);
        // Same inode: written in place, not staged and renamed.
        EXPECT_EQ(st.st_ino, inode);
        // Exactly the source's 0600, not masked by the umask, with the source's modification time.
        EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
        EXPECT_EQ(st.st_mtim.tv_sec, 1262347200);
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
        // The folder holds only the destination; no staging file was made.
        EXPECT_EQ(entries(folder), QStringList{"mine.bin"});

        // Never where the copy may not replace; a new file only where the folder takes one.
        EXPECT_FALSE(CopyFileA(source, dest, TRUE));
        // Fail-if-exists still refuses in place, with code 80.
        EXPECT_EQ(GetLastError(), 80u);
        // A new name succeeds only in the append-only folder; the immutable folder refuses it.
        EXPECT_EQ(CopyFileA(source, folder + "/new.bin", FALSE) != 0, flag == FS_APPEND_FL);
        EXPECT_EQ(hidden(folder), QStringList());
    }
}

// The small disk holds kept.bin, the user's own 4000-byte file, and others.bin, owned by another
// uid.
TEST_F(Win32CopyTest, InPlaceOnlyIntoTheUsersOwnFileAndOnlyWhenTheSourceFits) {
    const QString disk = path("small");
    if (!mount("small")) GTEST_SKIP() << "no small file system can be mounted here";
    const QString kept = disk + "/kept.bin";
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(pattern(4000));
    }
    const QString others = disk + "/others.bin";
    {
        QFile old(others);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("theirs");
    }
    ::chmod(QFile::encodeName(others).constData(), 0666);
    // Giving a file to another uid needs privilege. If that or locking the disk fails, the test is
    // skipped.
    if (::chown(QFile::encodeName(others).constData(), 65534, 65534) != 0 || !flags_.SetImmutable(disk))
        GTEST_SKIP() << "cannot give a file away or lock the folder here";
    // 200000 bytes cannot fit, so the in-place copy fails before touching the old file; both its
    // bytes and its size stay.
    EXPECT_FALSE(CopyFileA(file("large.bin", pattern(200000)), kept, FALSE));  // 64 kB disk
    EXPECT_EQ(GetLastError(), 112u);  // disk full
    EXPECT_EQ(bytesOf(kept), pattern(4000));
    EXPECT_EQ(statOf(kept).st_size, 4000);
    // others.bin is mode 0666, so it is writable, but it belongs to another uid and is not written
    // in place.
    EXPECT_FALSE(CopyFileA(file("small.txt", "mine"), others, FALSE));
    EXPECT_EQ(bytesOf(others), QByteArray("theirs"));
}

// --- Symbolic links ---------------------------------------------------------------------

TEST_F(Win32CopyTest, ACopyOntoALinkReplacesTheLinkAndLeavesItsTarget) {
    const QString target = file("target.txt", "target");
    chmodTo(target, 0644);
    // Runs with the link's target writable and with it read-only.
    for (mode_t mode : {mode_t(0644), mode_t(0444)}) {
        chmodTo(target, mode);
        const QString link = path("link.txt");
        // Removes the link left by the previous pass, so QFile::link can create it again.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        ASSERT_TRUE(CopyFileA(file("new.txt", "new"), link, FALSE)) << GetLastError();
        struct stat st {};
        // lstat shows a regular file where the link was: the link itself was replaced.
        ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(bytesOf(link), QByteArray("new"));
        EXPECT_EQ(bytesOf(target), QByteArray("target"));
        // The target keeps its bytes and its mode, read-only included.
        EXPECT_EQ(statOf(target).st_mode & 0777, mode);
    }
}

// --- Copies written in place ------------------------------------------------------------

TEST_F(Win32CopyTest, AnInPlaceCopyReservesRoomForTheWholeSourceHolesOfTheOldFileIncluded) {
    // The tested numbers need the small disk. The tests here treat it as 64 KiB.
    if (!mount("small")) GTEST_SKIP() << "no small file system can be mounted here";
    const QString disk = path("small");
    {  // of the 64 KiB: 36 taken by another file, 4 by the old file's data in 48 of holes
        // The filler takes 36 KiB of the disk.
        QFile filler(disk + "/filler.bin");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        filler.write(QByteArray(36 * 1024, 'f'));
    }
    const QString dest = disk + "/mine.bin";
    QByteArray old(4096, 'o');
    {
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        // The old file has 4 KiB of data but a size of 48 KiB; the rest is a hole.
        ASSERT_TRUE(f.resize(48 * 1024));
    }
    // Holes read as zeros, so the expected old contents are the 4 KiB of 'o' padded with zeros to
    // 48 KiB.
    old.resize(48 * 1024, '\0');
    // Locking the disk's folder forces an in-place copy.
    if (!flags_.SetImmutable(disk)) GTEST_SKIP() << "the file system keeps no such flag";
    // Smaller than the old file, larger than the room left.
    EXPECT_FALSE(CopyFileA(file("new.bin", pattern(32 * 1024)), dest, FALSE));
    // The 32 KiB source is smaller than the old file, but only about 24 KiB is left (64-36-4), and
    // the hole is not counted as room. So the copy fails with code 112 and the old bytes stay.
    EXPECT_EQ(GetLastError(), 112u);
    EXPECT_EQ(bytesOf(dest), old);
}

TEST_F(Win32CopyTest, AnInPlaceCopyIsCancelledOnlyBeforeItsFirstByteAndGivesTheModeBack) {
    const QByteArray bytes = pattern(20 * 1024 * 1024);
    const QString source = file("new.bin", bytes);
    chmodTo(source, 0600);
    const QString folder = path("locked");
    QDir().mkpath(folder);
    const QString dest = folder + "/mine.bin";
    const QByteArray old(6 * 1024 * 1024, 'o');
    {
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    chmodTo(dest, 0644);
    // The modification time before any copy, to show that a cancelled copy leaves it unchanged.
    const struct timespec oldTime = statOf(dest).st_mtim;
    if (!flags_.SetImmutable(folder)) GTEST_SKIP() << "the file system keeps no such flag";

    std::vector<Call> seen;
    calls = &seen;
    int data = 0;
    // Cancelled as the stream begins, by the routine or the flag: the old file as it was.
    for (const bool byFlag : {false, true}) {
        seen.clear();
        // Recorder answers cancel on its very first call, the stream switch, before any byte goes
        // in.
        answerAfter = 1;
        // On the flag pass the cancel flag is already TRUE and no routine is given.
        BOOL cancel = byFlag;
        EXPECT_FALSE(CopyFileExA(source, dest, byFlag ? nullptr : Recorder, &data, &cancel, 0));
        EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
        EXPECT_EQ(bytesOf(dest), old);
        const struct stat st = statOf(dest);
        // Cancelled this early, the old file keeps its 0644 mode, its bytes and its modification
        // time.
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
        EXPECT_EQ(st.st_mtim.tv_sec, oldTime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, oldTime.tv_nsec);
    }
    // Once bytes went in, stopping would leave neither file: the copy ends whole, and
    // the routine is not asked again after it said stop.
    seen.clear();
    // Here the routine says stop on its second call, the first finished chunk, after bytes have
    // already gone in.
    answerAfter = 2;
    EXPECT_TRUE(CopyFileExA(source, dest, Recorder, &data, nullptr, 0)) << GetLastError();
    // Exactly two calls: the copy went on to the end and the routine was not called again.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(bytesOf(dest), bytes);
    // The finished in-place copy takes the source's 0600.
    EXPECT_EQ(statOf(dest).st_mode & 07777, mode_t(0600));
}

TEST_F(Win32CopyTest, AnInPlaceCopyThatFailsPartWayLeavesOnlyTheNewBytesAndTheOldMode) {
    const QByteArray bytes = pattern(20 * 1024 * 1024);
    const QString source = file("new.bin", bytes);
    const QString folder = path("locked");
    QDir().mkpath(folder);
    const QString dest = folder + "/mine.bin";
    {
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(16 * 1024 * 1024, 'o'));
    }
    chmodTo(dest, 0644);
    if (!flags_.SetImmutable(folder)) GTEST_SKIP() << "the file system keeps no such flag";
    // A file size limit in a child: its writes fail beyond 12 MiB (EFBIG).
    constexpr rlim_t limit = 12 * 1024 * 1024;
    // The copy runs in a child, so the file size limit applies only there.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond 12 MiB fails with EFBIG instead of killing the
        // child.
        const struct rlimit fsize = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        ::_exit(CopyFileA(source, dest, FALSE) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits 1 because CopyFileA failed.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The old bytes are gone whatever is done; what is left is the new file's beginning.
    EXPECT_EQ(bytesOf(dest), bytes.left(qsizetype(limit)));
    // The mode goes back to the old 0644.
    EXPECT_EQ(statOf(dest).st_mode & 07777, mode_t(0644));
}

// --- Moves, links and folders -----------------------------------------------------------

TEST_F(Win32CopyTest, AMoveAcrossFileSystemsWhoseOriginalCannotGoReplacesNothing) {
    // Needs /dev/shm on a file system different from the scratch folder's; otherwise the test is
    // skipped.
    QTemporaryDir shm(QStringLiteral("/dev/shm/opalrun-move-XXXXXX"));
    if (!shm.isValid() || statOf(shm.path()).st_dev == statOf(dir_.path()).st_dev)
        GTEST_SKIP() << "no second file system in /dev/shm";
    const struct {
        int flag;
        bool onFolder;
    } cases[] = {{FS_IMMUTABLE_FL, true}, {FS_APPEND_FL, true}, {FS_IMMUTABLE_FL, false}};
    // Counter that gives each case its own folder (from1, from2, from3) and labels its failures.
    int n = 0;
    // The cases are: the source's folder immutable, the source's folder append-only (no name can
    // be removed from it), and the source file itself immutable.
    for (const auto& c : cases) {
        const QString folder = path(QStringLiteral("from%1").arg(++n));
        QDir().mkpath(folder);
        const QString source = folder + "/moving.bin";
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("new");
        }
        const QString dest = shm.path() + "/moved.bin";
        {
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // The flag is set only after both files exist, so the locked folder or file was already
        // filled.
        if (!flags_.Set(c.onFolder ? folder : source, c.flag)) GTEST_SKIP() << "the file system keeps no such flag";
        // A move would have to delete the original, which cannot happen here, so it fails with
        // access denied before the destination is replaced.
        EXPECT_FALSE(MoveFileExA(source, dest, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) << n;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << n;
        EXPECT_EQ(bytesOf(dest), QByteArray("old")) << n;
        EXPECT_EQ(bytesOf(source), QByteArray("new")) << n;
        // No staging file was left in /dev/shm.
        EXPECT_EQ(entries(shm.path()), QStringList{"moved.bin"}) << n;
    }
}

TEST_F(Win32CopyTest, AMoveOntoAnotherHardLinkOfTheFileMovesIt) {
    QDir().mkpath(path("sub"));
    // The second link is placed once in the same folder and once in a subfolder.
    for (const QString& other : {path("b.txt"), path("sub/a.txt")}) {
        const QString a = file("a.txt", "same");
        ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(other).constData()), 0);
        // Both names are the same file, yet a move without replace still fails with code 183 and
        // keeps a.txt.
        EXPECT_FALSE(MoveFileA(a, other)) << other.toStdString();
        EXPECT_EQ(GetLastError(), 183u);
        EXPECT_TRUE(QFileInfo::exists(a));
        // POSIX rename does nothing when both names refer to the same file. Here a.txt must still
        // disappear, leaving the other name with a link count of 1.
        EXPECT_TRUE(MoveFileExA(a, other, MOVEFILE_REPLACE_EXISTING)) << other.toStdString();
        EXPECT_FALSE(QFileInfo::exists(a)) << other.toStdString();
        EXPECT_EQ(bytesOf(other), QByteArray("same"));
        EXPECT_EQ(statOf(other).st_nlink, 1u);
    }
    // A file with other links still takes another case of its own name.
    ASSERT_EQ(::link(QFile::encodeName(path("b.txt")).constData(), QFile::encodeName(path("c.txt")).constData()), 0);
    // c.txt has another link, b.txt, and may still take the uppercase form of its own name.
    EXPECT_TRUE(MoveFileA(path("c.txt"), path("C.TXT")));
    EXPECT_EQ(entries(dir_.path()), QStringList({"C.TXT", "b.txt", "sub"}));
}

TEST_F(Win32CopyTest, ALinkToAFolderIsRefusedAsTheFolderIs) {
    QDir().mkpath(path("folder"));
    ASSERT_TRUE(QFile::link(path("folder"), path("link")));
    const QString source = file("new.txt", "new");
    // A link pointing to a folder is refused like the folder itself, with access denied.
    EXPECT_FALSE(CopyFileA(source, path("link"), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The move, even allowed to replace and copy, also fails, and leaves the link and the source
    // as they were.
    EXPECT_FALSE(MoveFileExA(source, path("link"), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path("link")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(bytesOf(source), QByteArray("new"));
}

// --- Attributes -------------------------------------------------------------------------

QByteArray dosAttributes(const QString& p) {
    // Reads the user.DOSATTRIB extended attribute, up to 256 bytes. Any error, including a missing
    // attribute, gives an empty array.
    char blob[256];
    const ssize_t n = ::getxattr(QFile::encodeName(p).constData(), "user.DOSATTRIB", blob, sizeof blob);
    return n < 0 ? QByteArray() : QByteArray(blob, n);
}
// Writes the blob as the user.DOSATTRIB attribute and reports whether setxattr succeeded.
bool setDosAttributes(const QString& p, const QByteArray& blob) {
    return ::setxattr(QFile::encodeName(p).constData(), "user.DOSATTRIB", blob.constData(), size_t(blob.size()),
                      0) == 0;
}

TEST_F(Win32CopyTest, CopiesAndMovesKeepTheHiddenAndSystemAttributes) {
    const QString source = file("marked.bin", "marked");
    // If the scratch folder's file system keeps no user attributes, the test is skipped.
    if (!setDosAttributes(source, "0x6")) GTEST_SKIP() << "the file system keeps no user attributes";
    const QString plain = file("plain.bin", "plain");
    const QString folder = path("locked");
    QDir().mkpath(folder);
    const QString inPlace = folder + "/mine.bin";
    {
        QFile f(inPlace);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // The in-place destination starts with an attribute text of its own.
    ASSERT_TRUE(setDosAttributes(inPlace, "0x20"));
    // If the folder cannot be locked, only the in-place checks are skipped.
    const bool locked = flags_.SetImmutable(folder);
    // Both staging modes must carry the source's attribute text over to a new copy.
    for (const bool unnamed : {true, false}) {
        SetUnnamedStagingForTests(unnamed);
        const QString dest = path(QStringLiteral("copy%1.bin").arg(unnamed));
        ASSERT_TRUE(CopyFileA(source, dest, FALSE));
        EXPECT_EQ(dosAttributes(dest), QByteArray("0x6")) << unnamed;
    }
    if (locked) {  // written in place: the source's attributes, none when it has none
        ASSERT_TRUE(CopyFileA(source, inPlace, FALSE));
        EXPECT_EQ(dosAttributes(inPlace), QByteArray("0x6"));
        // A source without the attribute leaves the in-place file with none at all, rather than
        // keeping the old text.
        ASSERT_TRUE(CopyFileA(plain, inPlace, FALSE));
        EXPECT_EQ(bytesOf(inPlace), QByteArray("plain"));
        EXPECT_EQ(dosAttributes(inPlace), QByteArray());
    }
    // Across file systems a move is a copy too.
    QTemporaryDir shm(QStringLiteral("/dev/shm/opalrun-move-XXXXXX"));
    // Here the test passes rather than skips when /dev/shm cannot serve.
    if (!shm.isValid() || statOf(shm.path()).st_dev == statOf(dir_.path()).st_dev) return;
    QFile(shm.path() + "/probe").open(QIODevice::WriteOnly);
    // The probe checks that /dev/shm keeps user attributes before the move is checked.
    if (!setDosAttributes(shm.path() + "/probe", "0x2")) return;
    ASSERT_TRUE(MoveFileA(source, shm.path() + "/moved.bin"));
    EXPECT_EQ(dosAttributes(shm.path() + "/moved.bin"), QByteArray("0x6"));
}

// A read-only source makes the file written in place read-only, and then a user other
// than root could no longer change its attributes: they go on before the mode.
TEST_F(Win32CopyTest, AnInPlaceCopyOfAReadOnlyFileByAnOrdinaryUserTakesTheSourcesAttributes) {
    // folder is handed to the other uid. locked is created inside it by the child and made 0555 so
    // that copies go in place.
    const QString folder = path("user");
    const QString locked = folder + "/locked";  // takes no new name: copies into it go in place
    ASSERT_TRUE(QDir().mkpath(folder));
    // As root, the scratch folder is made traversable (0711) and folder is given to uid 65534, so
    // the child can run as that user.
    const bool root = testing_support::RunningAsRoot();
    if (root && (::chmod(QFile::encodeName(dir_.path()).constData(), 0711) != 0 ||
                 ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0))
        GTEST_SKIP() << "cannot hand a folder to another user here";
    // Attributes of each source and of the old destination before the copy.
    const struct Case {
        DWORD source, old;
    } cases[] = {
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    // Filled in by the child and sent back raw through the pipe. Parent and child are the same
    // program, so the layout matches.
    struct Result {
        BOOL copied;
        DWORD error, attributes;
        bool sameFile;
    } results[std::size(cases)] {};
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child reports failures by exit code: 2 when it cannot change user, 3 when attributes do
    // not stick, 4 for any other setup or pipe failure.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // the copies run as an ordinary user; the results come back by the pipe
        ::close(out[0]);
        // Groups, gid and uid are dropped in that order; once the uid changes, the group calls
        // would no longer be permitted.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const auto make = [](const QString& p, const QByteArray& bytes) {
            QFile f(p);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        if (!QDir().mkpath(locked)) ::_exit(4);
        QStringList sources, dests;
        for (const Case& c : cases) {
            sources << folder + QStringLiteral("/source%1.bin").arg(sources.size());
            dests << locked + QStringLiteral("/mine%1.bin").arg(dests.size());
            if (!make(sources.back(), "new") || !make(dests.back(), "old")) ::_exit(4);
            // The read-only attribute is left out here. The source becomes read-only through chmod
            // 0444 afterwards, which GetFileAttributesA must then report as part of c.source.
            SetFileAttributesA(sources.back(), c.source & ~FILE_ATTRIBUTE_READONLY);
            SetFileAttributesA(dests.back(), c.old);
            if (::chmod(QFile::encodeName(sources.back()).constData(), 0444) != 0) ::_exit(4);
            // Exit 3 means the attributes read back differ from those set, which the parent treats
            // as having no user attributes.
            if (GetFileAttributesA(sources.back()) != c.source || GetFileAttributesA(dests.back()) != c.old)
                ::_exit(3);
        }
        // With locked at 0555, no new name can be made in it, so each copy goes into the old file.
        if (::chmod(QFile::encodeName(locked).constData(), 0555) != 0) ::_exit(4);
        for (qsizetype i = 0; i < dests.size(); ++i) {
            const ino_t inode = statOf(dests[i]).st_ino;
            results[i].copied = CopyFileA(sources[i], dests[i], FALSE);
            results[i].error = GetLastError();
            results[i].attributes = GetFileAttributesA(dests[i]);
            // The inode is unchanged, so the copy went into the same file.
            results[i].sameFile = statOf(dests[i]).st_ino == inode;
        }
        // The whole results array travels in one write; a short write counts as failure.
        const bool sent = ::write(out[1], results, sizeof results) == ssize_t(sizeof results);
        ::_exit(sent ? 0 : 4);
    }
    ::close(out[1]);
    size_t got = 0;
    // Reads until the full array arrives or the pipe ends, since a pipe read may return fewer
    // bytes than asked.
    while (got < sizeof results) {
        const ssize_t n = ::read(out[0], reinterpret_cast<char*>(results) + got, sizeof results - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(out[0]);
    int status = 0;
    // Before the assertions, locked is set back to 0755 so TearDown can delete its files.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become another user here";
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the file system keeps no user attributes";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A short read means the results were not all received.
    ASSERT_EQ(got, sizeof results);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(results[i].copied) << i << " " << results[i].error;
        EXPECT_TRUE(results[i].sameFile) << i;
        // Each destination takes exactly the source's attributes, read-only included, whatever the
        // old file had.
        EXPECT_EQ(results[i].attributes, cases[i].source) << i;
    }
}

}  // namespace

namespace {

// A folder shown again through bindfs, reading no faster than `bytesPerSecond`, as a
// stick or a share does; unmounted as the object goes, also when the test failed.
class SlowMount {
public:
    // On failure it stores the reason in why_ and leaves mounted_ false, so the destructor does
    // nothing.
    SlowMount(const QString& from, const QString& at, int bytesPerSecond) : at_(at) {
        if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) {
            why_ = "bindfs is not installed";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse here";
            return;
        }
        QDir().mkpath(at);
        QProcess bindfs;
        bindfs.start(QStringLiteral("bindfs"),
                     {QStringLiteral("--read-rate=%1").arg(bytesPerSecond), from, at});
        // The test expects bindfs to return with exit code 0 once the mount is in place, and waits
        // at most 30 s.
        if (!bindfs.waitForFinished(30000) || bindfs.exitCode() != 0) {
            bindfs.kill();
            why_ = "bindfs could not mount: " + bindfs.readAllStandardError().trimmed().toStdString();
            return;
        }
        mounted_ = true;
    }
    ~SlowMount() {
        // MNT_DETACH unmounts even while files there are still in use. Where umount2 is not
        // permitted, fusermount -uz does the same.
        if (!mounted_) return;
        if (::umount2(QFile::encodeName(at_).constData(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-uz"), at_});
    }
    // Not copyable, so only one object ever unmounts the folder.
    SlowMount(const SlowMount&) = delete;
    SlowMount& operator=(const SlowMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    QString at_;
    bool mounted_ = false;
    std::string why_;
};

// Milliseconds elapsed on the monotonic clock since start.
int64_t msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A medium that gives 1 MB a second: the progress routine still hears of the copy
// several times a second, and a cancel set meanwhile ends it at once, not at the next
// 8 MiB.
TEST_F(Win32CopyTest, ProgressAndCancelKeepComingFromASlowMedium) {
    QDir().mkpath(path("fast"));
    // 3000000 bytes read at 1000000 bytes per second take about 3 s, so the cancel at 1.2 s lands
    // mid-copy.
    file("fast/big.bin", pattern(3000000));
    const SlowMount slow(path("fast"), path("slow"), 1000000);
    if (!slow.mounted()) GTEST_SKIP() << slow.why();

    // Static, so the captureless lambda below can reach them; only a lambda without captures
    // converts to the routine's function pointer type.
    static std::vector<int64_t>* heard;
    static std::chrono::steady_clock::time_point start;
    std::vector<int64_t> times;
    heard = &times;
    const auto routine = [](LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                            void*) -> DWORD {
        heard->push_back(msSince(start));
        return PROGRESS_CONTINUE;
    };
    BOOL cancel = FALSE;
    std::atomic<int64_t> cancelledAt{-1};
    // start is set just before the canceller thread, so the times it and the routine record share
    // one origin.
    start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        cancelledAt = msSince(start);
        // The copy reads cancel while this thread writes it, so the store goes through atomic_ref.
        std::atomic_ref<BOOL>(cancel).store(TRUE);
    });
    const BOOL copied = CopyFileExA(path("slow/big.bin"), path("copy.bin"), routine, nullptr, &cancel, 0);
    const DWORD error = GetLastError();
    const int64_t returnedAt = msSince(start);
    canceller.join();

    EXPECT_FALSE(copied);
    EXPECT_EQ(error, DWORD(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(QFileInfo::exists(path("copy.bin")));
    // The copy must return within 500 ms of the flag being set.
    EXPECT_LT(returnedAt - cancelledAt, 500) << "the cancel waited for the copy";
    ASSERT_GE(times.size(), 3u);
    // The first gap counts from start, so a slow first call fails the check too.
    int64_t longest = times.front();
    for (size_t i = 1; i < times.size(); ++i) longest = std::max(longest, times[i] - times[i - 1]);
    EXPECT_LT(longest, 500) << "ms without a progress call";
}
