// Copies, moves and staging on the file systems users plug in or format their disks
// with (loop-mounted xfs and btrfs, exFAT, FAT and NTFS through FUSE), and across a
// power cut. Each test skips, saying why, where the machine cannot mount.
#include "platform/win32/copy.h"
#include "platform/win32/staging.h"
#include "tests/support/mounts.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace win32;
using testing_support::MountedDisk;

constexpr uid_t kUser = 65534;  // nobody: a user who is not root

std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

QByteArray pattern(qsizetype size, char seed) {
    QByteArray block(4093, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 7 + seed);
    return block.repeated(size / block.size() + 1).left(size);
}

void writeFile(const QString& p, const QByteArray& bytes) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList names(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs `body` in a child as another user and gives its exit code (what `body` returned),
// or -1 when the child did not end by itself.
int asUser(uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A Windows error number as a child's exit code: 0 for success.
int copyResult(BOOL ok) { return ok ? 0 : static_cast<int>(GetLastError() & 0xff); }

class Win32FileSystemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);  // the other user's sources are here
    }
    void TearDown() override { SetUnnamedStagingForTests(true); }
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }
    // A disk of `kind` in a folder of its own; an empty text when mounted.
    QString mount(MountedDisk& disk, MountedDisk::Kind kind, const QString& options = QString(), int megabytes = 0) {
        const QString folder = path(QString::fromLatin1(MountedDisk::Name(kind)).section(' ', 0, 0) +
                                    QString::number(++mounts_));
        QDir().mkpath(folder);
        return disk.Mount(kind, folder, megabytes, options);
    }

    // Why a case could not run: the test then skips, once the others ran.
    QStringList unmounted;
    QTemporaryDir dir_;
    int mounts_ = 0;
};

// --- Every file system --------------------------------------------------------------

class Win32EveryFileSystemTest : public Win32FileSystemsTest,
                                 public ::testing::WithParamInterface<MountedDisk::Kind> {};

TEST_P(Win32EveryFileSystemTest, CopiesAndMovesAreWholeAndReplaceOnlyWhenAsked) {
    MountedDisk disk;
    if (const QString why = mount(disk, GetParam()); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString root = disk.Root();
    const QByteArray bytes = pattern(3'000'000, 'e');
    const QString source = path(QStringLiteral("source.bin"));
    writeFile(source, bytes);
    const QString sparse = path(QStringLiteral("sparse.bin"));  // data, a hole, data, a hole at the end
    writeFile(sparse, "head");
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(1'000'000);
        f.write("middle");
        f.resize(2'000'000);
    }

    const QString copy = root + QStringLiteral("/copy.bin");
    EXPECT_TRUE(CopyFileA(source, copy, TRUE)) << GetLastError();
    EXPECT_TRUE(testing_support::ReadBytes(copy) == bytes);
    writeFile(source, "shorter");
    EXPECT_FALSE(CopyFileA(source, copy, TRUE));
    EXPECT_EQ(GetLastError(), 80u);
    EXPECT_TRUE(testing_support::ReadBytes(copy) == bytes);
    EXPECT_TRUE(CopyFileA(source, copy, FALSE)) << GetLastError();
    EXPECT_EQ(testing_support::ReadBytes(copy), QByteArray("shorter"));
    EXPECT_TRUE(CopyFileA(sparse, root + QStringLiteral("/sparse.bin"), FALSE)) << GetLastError();
    EXPECT_TRUE(testing_support::ReadBytes(root + QStringLiteral("/sparse.bin")) == testing_support::ReadBytes(sparse));

    // Moves on the disk and onto it.
    EXPECT_TRUE(MoveFileExA(copy, root + QStringLiteral("/moved.bin"), 0)) << GetLastError();
    EXPECT_FALSE(MoveFileExA(root + QStringLiteral("/moved.bin"), root + QStringLiteral("/sparse.bin"), 0));
    EXPECT_EQ(GetLastError(), 183u);
    EXPECT_TRUE(MoveFileExA(root + QStringLiteral("/moved.bin"), root + QStringLiteral("/sparse.bin"),
                            MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    EXPECT_EQ(testing_support::ReadBytes(root + QStringLiteral("/sparse.bin")), QByteArray("shorter"));
    writeFile(source, bytes);
    EXPECT_TRUE(MoveFileA(source, root + QStringLiteral("/arrived.bin"))) << GetLastError();
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(testing_support::ReadBytes(root + QStringLiteral("/arrived.bin")) == bytes);

    // A download that fails leaves nothing.
    {
        StagedFile staged;
        ASSERT_EQ(staged.Open(native(root + QStringLiteral("/arrived.bin")), true), 0);
        (void)!::write(staged.Descriptor(), "part", 4);
    }
    EXPECT_TRUE(testing_support::ReadBytes(root + QStringLiteral("/arrived.bin")) == bytes);
    EXPECT_EQ(names(root), (QStringList{"arrived.bin", "sparse.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Win32EveryFileSystemTest,
                         ::testing::Values(MountedDisk::Kind::Xfs, MountedDisk::Kind::Btrfs, MountedDisk::Kind::ExfatFuse,
                                           MountedDisk::Kind::FatFuse, MountedDisk::Kind::NtfsFuse,
                                           MountedDisk::Kind::NtfsIgnoreCase),
                         [](const auto& info) {
                             QString name = QString::fromLatin1(MountedDisk::Name(info.param));
                             name.replace(QLatin1Char('-'), QString()).replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

// --- A power cut --------------------------------------------------------------------

TEST_F(Win32FileSystemsTest, APowerCutLeavesTheWholeNewFileOnceTheCallReturned) {
    // xfs keeps what its journal says and loses what was still cached: a file that took
    // its name before its bytes were on the disk comes back empty or as zeros.
    MountedDisk disk;
    if (const QString why = mount(disk, MountedDisk::Kind::Xfs); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QByteArray oldBytes = pattern(5'000'000, 'o'), newBytes = pattern(5'000'000, 'n');
    const QString source = path(QStringLiteral("source.bin"));  // another file system
    const struct {
        const char* what;
        std::function<bool(const QString& dest)> run;
        bool sourceGoes;
    } cases[] = {
        {"a copy that replaces a file",
         [&](const QString& dest) { return CopyFileA(source, dest, FALSE) != 0; }, false},
        {"a move from another file system over a file",
         [&](const QString& dest) {
             return MoveFileExA(source, dest, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != 0;
         },
         true},
        {"a move from another file system onto a new name",
         [&](const QString& dest) {
             QFile::remove(dest);
             return MoveFileExA(source, dest, MOVEFILE_COPY_ALLOWED) != 0;
         },
         true},
        {"a download over the saved package (its staging)",
         [&](const QString& dest) {
             StagedFile staged;
             if (staged.Open(native(dest), true) != 0) return false;
             if (::write(staged.Descriptor(), newBytes.constData(), newBytes.size()) != newBytes.size())
                 return false;
             return staged.Finish(0666, nullptr) == 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dest = disk.Root() + QStringLiteral("/package.bin");
        writeFile(dest, oldBytes);
        writeFile(source, newBytes);
        disk.Sync();
        ASSERT_TRUE(c.run(dest));
        ASSERT_TRUE(disk.CutPowerAndRemount()) << "xfs_io shutdown";
        EXPECT_TRUE(testing_support::ReadBytes(dest) == newBytes)
            << "after the power cut: " << QFileInfo(dest).size() << " bytes";
        EXPECT_EQ(QFileInfo::exists(source), !c.sourceGoes);
    }
}

// --- Writing in place ---------------------------------------------------------------

// Fills a disk until `left` bytes are free, as the file system counts them.
void fillUntil(const QString& root, qint64 left) {
    const QString filler = root + QStringLiteral("/filler");
    const int fd = ::open(native(filler).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(1 << 20, 'f');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    ::fsync(fd);
    struct stat st {};
    ::fstat(fd, &st);
    ASSERT_EQ(::ftruncate(fd, std::max<qint64>(0, st.st_size - left)), 0);
    ::fsync(fd);
    ::close(fd);
    const int dirFd = ::open(native(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(dirFd);  // a file system that copies on write frees the cut blocks when it commits
    ::close(dirFd);
}

TEST_F(Win32FileSystemsTest, AnInPlaceCopyBeginsOnlyWhenTheWholeFileFits) {
    // A folder that lets nothing be renamed over gets the copy written into the old
    // file. Where the room cannot be reserved (btrfs copies every block anew, so the old
    // ones do not count; exFAT through FUSE has no fallocate) the old file was cut to
    // part of the new one when the disk filled.
    struct Case {
        MountedDisk::Kind kind;
        QString options;
        int megabytes;
        qint64 oldSize, newSize, left;
        bool asOtherUser;  // the folder is closed to that user by the mount's modes
    } cases[] = {
        {MountedDisk::Kind::Btrfs, QString(), 160, 20 << 20, 20 << 20, 8 << 20, false},
        {MountedDisk::Kind::ExfatFuse,
         QStringLiteral("uid=%1,gid=%1,dmask=0222,fmask=0").arg(kUser), 64, 10 << 20, 20 << 20, 5 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MountedDisk::Name(c.kind));
        MountedDisk disk;
        if (const QString why = mount(disk, c.kind, c.options, c.megabytes); !why.isEmpty()) {
            unmounted << why;  // the other cases still run
            continue;
        }
        const QString folder = disk.Root() + QStringLiteral("/closed");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString dest = folder + QStringLiteral("/big.bin");
        const QByteArray oldBytes = pattern(c.oldSize, 'o');
        writeFile(dest, oldBytes);
        const QString source = path(QStringLiteral("big-source.bin"));
        writeFile(source, pattern(c.newSize, 'n'));
        if (!c.asOtherUser) {
            const int fd = ::open(native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
            flags |= FS_APPEND_FL;
            ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
            ::close(fd);
        }
        fillUntil(disk.Root(), c.left);
        const auto copy = [&] { return copyResult(CopyFileA(source, dest, FALSE)); };
        EXPECT_EQ(c.asOtherUser ? asUser(kUser, copy) : copy(), 112) << "the disk-full answer";
        EXPECT_TRUE(testing_support::ReadBytes(dest) == oldBytes) << "the old file stays";
        // With room enough it is written.
        QFile::remove(disk.Root() + QStringLiteral("/filler"));
        disk.Sync();
        EXPECT_EQ(c.asOtherUser ? asUser(kUser, copy) : copy(), 0);
        EXPECT_TRUE(testing_support::ReadBytes(dest) == pattern(c.newSize, 'n'));
        if (!c.asOtherUser) {
            const int fd = ::open(native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_APPEND_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            ::close(fd);
        }
    }
    if (!unmounted.isEmpty()) GTEST_SKIP() << "not on every file system: " << unmounted.join("; ").toStdString();
}

// --- What FAT, exFAT and NTFS cannot do --------------------------------------------

TEST_F(Win32FileSystemsTest, AModeTheFileSystemCannotKeepIsNoFailure) {
    // exFAT mounted for everyone shows every file as root's, so another user's fchmod
    // fails (EPERM); FAT through FUSE has no chmod at all (ENOSYS) and grows no file by
    // ftruncate. The copies are whole all the same.
    const QByteArray bytes = pattern(300'000, 'm');
    const QString source = path(QStringLiteral("source.bin"));
    writeFile(source, bytes);
    const QString sparse = path(QStringLiteral("sparse.bin"));  // ends in a hole
    writeFile(sparse, "head");
    ASSERT_EQ(::truncate(native(sparse).c_str(), 100'000), 0);
    struct Case {
        MountedDisk::Kind kind;
        QString options;
        bool asOtherUser;
    } cases[] = {
        {MountedDisk::Kind::ExfatFuse, QStringLiteral("umask=0"), true},
        {MountedDisk::Kind::FatFuse, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MountedDisk::Name(c.kind));
        MountedDisk disk;
        if (const QString why = mount(disk, c.kind, c.options); !why.isEmpty()) {
            unmounted << why;  // the other cases still run
            continue;
        }
        const QString dest = disk.Root() + QStringLiteral("/copy.bin");
        const QString sparseDest = disk.Root() + QStringLiteral("/sparse.bin");
        const auto run = [&](const std::function<int()>& body) { return asUser(c.asOtherUser ? kUser : 0, body); };
        EXPECT_EQ(run([&] { return copyResult(CopyFileA(source, dest, TRUE)); }), 0);
        EXPECT_TRUE(testing_support::ReadBytes(dest) == bytes);
        EXPECT_EQ(run([&] { return copyResult(CopyFileA(source, dest, FALSE)); }), 0) << "over the copy";
        EXPECT_EQ(run([&] { return copyResult(CopyFileA(sparse, sparseDest, FALSE)); }), 0);
        EXPECT_TRUE(testing_support::ReadBytes(sparseDest) == testing_support::ReadBytes(sparse));

        // A copy killed part-way leaves its staging file; the next copy there takes it back.
        EXPECT_EQ(run([&] {
                      StagedFile staged;
                      if (staged.Open(native(dest), true) != 0) return 1;
                      (void)!::write(staged.Descriptor(), "part", 4);
                      ::_exit(0);  // killed: nothing is cleaned up
                      return 0;
                  }),
                  0);
        QStringList left = names(disk.Root()).filter(QStringLiteral(".~c"));
        ASSERT_EQ(left.size(), 1) << "a staging file to take back";
        EXPECT_EQ(run([&] { return copyResult(CopyFileA(source, dest, FALSE)); }), 0);
        EXPECT_TRUE(names(disk.Root()).filter(QStringLiteral(".~c")).isEmpty())
            << names(disk.Root()).join(' ').toStdString();
    }
    if (!unmounted.isEmpty()) GTEST_SKIP() << "not on every file system: " << unmounted.join("; ").toStdString();
}

TEST_F(Win32FileSystemsTest, WithoutTheNoReplaceRenameAndLinksNothingIsReplaced) {
    // exFAT through FUSE answers the no-replace rename with EINVAL and a hard link with
    // EPERM.
    MountedDisk disk;
    if (const QString why = mount(disk, MountedDisk::Kind::ExfatFuse); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString root = disk.Root();
    const QString other = path(QStringLiteral("elsewhere.txt"));  // another file system
    const struct {
        const char* what;
        std::function<BOOL(const QString& from, const QString& to)> call;
        bool fromElsewhere;
        DWORD refusal;  // when the name is taken
    } cases[] = {
        {"CopyFileA, fail if it exists", [](const QString& f, const QString& t) { return CopyFileA(f, t, TRUE); },
         false, 80},
        {"MoveFileExA without flags", [](const QString& f, const QString& t) { return MoveFileExA(f, t, 0); }, false,
         183},
        {"MoveFileExA, copy allowed, from another file system",
         [](const QString& f, const QString& t) { return MoveFileExA(f, t, MOVEFILE_COPY_ALLOWED); }, true, 183},
        {"MoveFileA, from another file system", [](const QString& f, const QString& t) { return MoveFileA(f, t); },
         true, 183},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString from = c.fromElsewhere ? other : root + QStringLiteral("/from.txt");
        writeFile(from, "new");
        const QString to = root + QStringLiteral("/to.txt");
        QFile::remove(to);
        EXPECT_TRUE(c.call(from, to)) << GetLastError();
        EXPECT_EQ(testing_support::ReadBytes(to), QByteArray("new"));

        writeFile(from, "newer");
        EXPECT_FALSE(c.call(from, to));
        EXPECT_EQ(GetLastError(), c.refusal);
        EXPECT_EQ(testing_support::ReadBytes(to), QByteArray("new")) << "the existing file stays";
        EXPECT_TRUE(QFileInfo::exists(from));
        EXPECT_TRUE(names(root).filter(QStringLiteral(".~c")).isEmpty());
        QFile::remove(from);
    }
    // A folder is moved the same way, never over one that exists.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a/inner")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/taken")));
    EXPECT_TRUE(MoveFileExA(root + QStringLiteral("/a"), root + QStringLiteral("/b"), 0)) << GetLastError();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/b/inner")).isDir());
    EXPECT_FALSE(MoveFileExA(root + QStringLiteral("/b"), root + QStringLiteral("/taken"), 0));
    EXPECT_EQ(GetLastError(), 183u);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/b/inner")).isDir());
}

TEST_F(Win32FileSystemsTest, ACaseOnlyRenameHappensOnCaseInsensitiveFileSystems) {
    // exFAT through FUSE gives each case of a name its own inode number, so the new name
    // looked taken (183). lowntfs-3g with ignore_case writes every new name in lower
    // case: the rename cannot happen there, and answered success.
    const struct {
        MountedDisk::Kind kind;
        bool keepsCase;
    } cases[] = {{MountedDisk::Kind::ExfatFuse, true}, {MountedDisk::Kind::NtfsIgnoreCase, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(MountedDisk::Name(c.kind));
        MountedDisk disk;
        if (const QString why = mount(disk, c.kind); !why.isEmpty()) {
            unmounted << why;  // the other cases still run
            continue;
        }
        const QString root = disk.Root();
        writeFile(root + QStringLiteral("/report.txt"), "report");
        for (const DWORD flags : {DWORD(0), DWORD(MOVEFILE_REPLACE_EXISTING)}) {
            const QString from = root + (flags && c.keepsCase ? QStringLiteral("/Report.TXT") : QStringLiteral("/report.txt"));
            const QString to = root + (flags && c.keepsCase ? QStringLiteral("/report.txt") : QStringLiteral("/Report.TXT"));
            EXPECT_EQ(MoveFileExA(from, to, flags) != 0, c.keepsCase) << GetLastError();
            EXPECT_EQ(names(root), QStringList{(c.keepsCase ? to : from).section('/', -1)});
            EXPECT_EQ(testing_support::ReadBytes(to), QByteArray("report"));
        }
    }
    if (!unmounted.isEmpty()) GTEST_SKIP() << "not on every file system: " << unmounted.join("; ").toStdString();
}

// --- A file system without locks -----------------------------------------------------

// From here on flock answers ENOLCK, as on NFS without its lock service.
bool refuseLocks() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(Win32FileSystemsTest, WhereLocksAreRefusedNothingIsLeftBehind) {
    const QString source = path(QStringLiteral("source.txt"));
    writeFile(source, "data");
    const QString folder = path(QStringLiteral("share"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const pid_t child = ::fork();
    if (child == 0) {
        SetUnnamedStagingForTests(false);  // a share has no unnamed files
        if (!refuseLocks()) ::_exit(100);
        const BOOL copied = CopyFileA(source, folder + QStringLiteral("/copy.txt"), FALSE);
        ::_exit(copied ? 0 : static_cast<int>(GetLastError() & 0xff));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 167) << "the lock failure, not 'file exists'";
    EXPECT_TRUE(names(folder).isEmpty()) << names(folder).join(' ').toStdString();
}

}  // namespace
