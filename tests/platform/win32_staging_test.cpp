// Files written aside that take their destination's name only when complete.
#include "platform/win32/staging.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace win32;

class Win32StagingTest : public ::testing::TestWithParam<bool> {
protected:
    // Each test runs twice, once with unnamed staging and once with named staging, as GetParam
    // chooses.
    void SetUp() override { SetUnnamedStagingForTests(GetParam()); }
    // Leaves the switch at true after every test, whatever the test set it to along the way.
    void TearDown() override { SetUnnamedStagingForTests(true); }

    QString path(const QString& name) const { return dir_.path() + u'/' + name; }
    // Converts to the local 8-bit file-name encoding that the POSIX-level Open expects.
    static std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }
    // Creates or truncates the file. The QFile closes and flushes when it goes out of scope, so
    // the bytes are on disk by the time the path is returned.
    QString file(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    // Includes hidden and system entries so that an entry whose name starts with a dot still
    // counts. The list is sorted by name, so tests can compare it with a fixed QStringList.
    QStringList entries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name);
    }
    // pwrite at offset 0 neither uses nor moves the descriptor's file offset. An ASSERT inside
    // this helper ends only the helper, not the calling test.
    static void write(const StagedFile& staged, const QByteArray& bytes) {
        ASSERT_EQ(::pwrite(staged.Descriptor(), bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    }
    // Uses lstat so that a symbolic link is described itself rather than its target. The return
    // value is ignored, so a missing path yields an all-zero struct.
    static struct stat statOf(const QString& p) {
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        return st;
    }

    // Each test gets a fresh directory, which is removed with its contents when the fixture is
    // destroyed.
    QTemporaryDir dir_;
};

TEST_P(Win32StagingTest, TheFileTakesItsNameOnlyWhenFinishedAndCanBeReadBack) {
    const QString dest = path("new.bin");
    StagedFile staged;
    // The second argument allows replacing an existing destination. With false, Finish reports
    // EEXIST when the name is taken, as the next test shows.
    ASSERT_EQ(staged.Open(native(dest), false), 0);
    write(staged, "fresh bytes");
    EXPECT_FALSE(QFileInfo::exists(dest));
    // The writer checks what it wrote through the same descriptor.
    char back[5] = {};
    ASSERT_EQ(::pread(staged.Descriptor(), back, 5, 0), 5);
    EXPECT_EQ(QByteArray(back, 5), QByteArray("fresh"));
    struct stat aside {};
    ASSERT_EQ(::fstat(staged.Descriptor(), &aside), 0);
    // While staged, the file has no group or other permission bits.
    EXPECT_EQ(aside.st_mode & 077, 0u);  // nobody else reads it meanwhile

    const struct timespec mtime = {1262347200, 123456789};
    // The mode given to Finish is filtered through the umask. For example, 0666 with umask 022
    // gives 0644.
    ASSERT_EQ(staged.Finish(0666, &mtime), 0);
    // Finish closes the descriptor and marks the object as holding none.
    EXPECT_EQ(staged.Descriptor(), -1);
    EXPECT_EQ(testing_support::ReadBytes(dest), QByteArray("fresh bytes"));
    const struct stat st = statOf(dest);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0666) & ~CurrentUmask());
    EXPECT_EQ(st.st_mtim.tv_sec, 1262347200);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // Only the destination is left in the directory, with no staging entry beside it.
    EXPECT_EQ(entries(), QStringList{"new.bin"});

    // Without a time the file keeps the one it was written at.
    StagedFile untimed;
    ASSERT_EQ(untimed.Open(native(path("untimed.bin")), false), 0);
    write(untimed, "x");
    const time_t before = ::time(nullptr);
    ASSERT_EQ(untimed.Finish(0600, nullptr), 0);
    // Five seconds of slack cover the file system's timestamp clock lagging time().
    EXPECT_GE(statOf(path("untimed.bin")).st_mtim.tv_sec, before - 5);
}

TEST_P(Win32StagingTest, AnExistingDestinationIsReplacedOnlyWhenAsked) {
    const QString dest = file("old.bin", "old");
    {
        StagedFile staged;
        ASSERT_EQ(staged.Open(native(dest), false), 0);
        write(staged, "new");
        // Without permission to replace, Finish refuses, and the staging file must still be
        // abandoned to remove it.
        EXPECT_EQ(staged.Finish(0644, nullptr), EEXIST);
        staged.Abandon();
    }
    EXPECT_EQ(testing_support::ReadBytes(dest), QByteArray("old"));
    // The refused attempt left neither new contents nor a stray staging entry.
    EXPECT_EQ(entries(), QStringList{"old.bin"});

    StagedFile staged;
    ASSERT_EQ(staged.Open(native(dest), true), 0);
    write(staged, "new");
    // Replacing is deferred: the old contents stay readable until Finish.
    EXPECT_EQ(testing_support::ReadBytes(dest), QByteArray("old"));
    ASSERT_EQ(staged.Finish(0644, nullptr), 0);
    EXPECT_EQ(testing_support::ReadBytes(dest), QByteArray("new"));
    // The destination was replaced in place, and no second entry remains.
    EXPECT_EQ(entries(), QStringList{"old.bin"});
}

TEST_P(Win32StagingTest, AnAbandonedFileLeavesNothing) {
    {
        StagedFile dropped;  // the destructor abandons
        ASSERT_EQ(dropped.Open(native(path("a.bin")), true), 0);
        write(dropped, "part");
    }
    StagedFile abandoned;
    ASSERT_EQ(abandoned.Open(native(path("b.bin")), true), 0);
    write(abandoned, "part");
    abandoned.Abandon();
    // Abandon closes the descriptor as Finish does.
    EXPECT_EQ(abandoned.Descriptor(), -1);
    EXPECT_EQ(entries(), QStringList());
}

// What others may put where a staging file would go is never opened: a link is not
// followed, a pipe is not waited on, and neither is changed.
TEST_P(Win32StagingTest, NothingPlantedAtAStagingNameIsOpened) {
    // Named mode exposes the name a staging file for target.bin takes. The test relies on that
    // name being the same on the next Open for the same destination.
    SetUnnamedStagingForTests(false);  // the names to plant at
    QString slot;
    {
        StagedFile probe;
        ASSERT_EQ(probe.Open(native(path("target.bin")), true), 0);
        ASSERT_EQ(entries().size(), 1);
        // The probe's destructor abandons it, freeing the slot for the planted item.
        slot = entries().first();
    }
    SetUnnamedStagingForTests(GetParam());
    const QString victim = file("victim.txt", "victim");
    for (const bool pipe : {false, true}) {
        // Clears the item planted in the previous iteration before planting the next kind.
        QFile::remove(path(slot));
        if (pipe)
            ASSERT_TRUE(testing_support::MakePipe(path(slot)));
        else
            ASSERT_TRUE(QFile::link(victim, path(slot)));
        int opened = -1, finished = -1;
        // The results are captured in opened and finished so they can be checked after the lambda
        // has run.
        EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(path(slot), [&] {
            StagedFile staged;
            opened = staged.Open(native(path("target.bin")), true);
            // Skips writing when Open failed, leaving finished at -1 so the check below reports
            // it.
            if (opened != 0) return;
            write(staged, "download");
            finished = staged.Finish(0644, nullptr);
        }));
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(testing_support::ReadBytes(path("target.bin")), QByteArray("download"));
        // The link was not followed: its target keeps its contents.
        EXPECT_EQ(testing_support::ReadBytes(victim), QByteArray("victim"));
        // The planted link or FIFO is still there and of the same kind, so staging went to another
        // name.
        EXPECT_EQ(pipe ? S_ISFIFO(statOf(path(slot)).st_mode) : S_ISLNK(statOf(path(slot)).st_mode), true);
    }
}

TEST_P(Win32StagingTest, AKilledWritersSlotIsTakenBackAlsoWhenItWasMadeReadOnly) {
    // A writer killed after Finish gave the file a read-only mode and before the file
    // took its name leaves the slot 0444; one killed earlier leaves it 0600.
    SetUnnamedStagingForTests(false);
    QString slot;
    {
        StagedFile probe;
        ASSERT_EQ(probe.Open(native(path("target.bin")), true), 0);
        slot = entries().first();
    }
    SetUnnamedStagingForTests(GetParam());
    // Not as root, who may open anything.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    // The directory is handed to the unprivileged user so that the child can create and remove
    // entries in it.
    ASSERT_EQ(::chown(QFile::encodeName(dir_.path()).constData(), user, user), 0);
    for (const mode_t mode : {mode_t(0444), mode_t(0600)}) {
        SCOPED_TRACE(mode);
        // Plants a stale file at the staging name, owned by the user and given the mode under
        // test.
        file(slot, "stale");
        ASSERT_EQ(::chown(QFile::encodeName(path(slot)).constData(), user, user), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path(slot)).constData(), mode), 0);
        // Works in a child so that dropping privileges does not affect the test process.
        const pid_t child = ::fork();
        if (child == 0) {
            // setgid runs before setuid because, once the user ID is dropped, the group can no
            // longer be changed. Exit code 100 marks a failed identity switch.
            if (::geteuid() != user && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(100);
            StagedFile staged;
            if (staged.Open(native(path("target.bin")), true) != 0) ::_exit(1);
            ::_exit(staged.Finish(0644, nullptr) == 0 ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit codes 1 and 2 would mean that Open or Finish, respectively, failed against the
        // stale slot.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The stale file has been removed, and only the finished destination remains.
        EXPECT_EQ(entries(), QStringList{"target.bin"});
    }
}

// The name generator gives each instance an "Unnamed" or "Named" suffix instead of a numeric
// index.
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, Win32StagingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
