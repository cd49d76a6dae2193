// The copy, move, temp-file and handle calls on real files.
#include "platform/win32/copy.h"
#include "platform/win32/handles.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace win32;

class Win32CopyTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (!mounted_.isEmpty()) testing_support::UnmountDisk(mounted_);
    }
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    static QByteArray bytesOf(const QString& p) { return testing_support::ReadBytes(p); }
    static struct stat statOf(const QString& p) {
        struct stat st {};
        ::stat(QFile::encodeName(p).constData(), &st);
        return st;
    }
    static QByteArray pattern(qsizetype size) {
        QByteArray block(251, Qt::Uninitialized);
        for (int i = 0; i < 251; ++i) block[i] = char(i * 7);
        return block.repeated(size / 251 + 1).left(size);
    }
    bool mount(const QString& name) {
        if (!testing_support::MountSmallDisk(path(name))) return false;
        mounted_ = path(name);
        return true;
    }

    QTemporaryDir dir_;
    QString mounted_;
};

struct Call {
    int64_t total, done;
    DWORD reason;
};
std::vector<Call>* calls = nullptr;
DWORD answerAfter = 0;  // PROGRESS_CANCEL after this many calls; 0: never

DWORD Recorder(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD reason, HANDLE,
               HANDLE, void* data) {
    calls->push_back({total, done, reason});
    ++*static_cast<int*>(data);
    return answerAfter && calls->size() >= answerAfter ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

TEST_F(Win32CopyTest, CopyReportsEachChunkAndKeepsModeAndTime) {
    const QByteArray bytes = pattern(20 * 1024 * 1024 + 3);
    const QString source = file("big.bin", bytes);
    ::chmod(QFile::encodeName(source).constData(), 0640);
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
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0640) & ~mask);
    ASSERT_GE(seen.size(), 3u);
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
    answerAfter = 2;
    int data = 0;
    EXPECT_FALSE(CopyFileExA(source, path("a.bin"), Recorder, &data, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(QFileInfo::exists(path("a.bin")));

    BOOL cancel = TRUE;
    EXPECT_FALSE(CopyFileExA(source, path("b.bin"), nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(QFileInfo::exists(path("b.bin")));

    const QString kept = file("kept.bin", "kept");
    EXPECT_FALSE(CopyFileA(source, kept, TRUE));
    EXPECT_EQ(GetLastError(), 80u);
    ::chmod(QFile::encodeName(kept).constData(), 0444);
    EXPECT_FALSE(CopyFileA(source, kept, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(bytesOf(kept), QByteArray("kept"));

    EXPECT_FALSE(CopyFileA(source, source, FALSE));  // onto itself: the file stays whole
    EXPECT_EQ(bytesOf(source).size(), 20 * 1024 * 1024);
    EXPECT_FALSE(CopyFileA(path("missing"), path("c.bin"), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32CopyTest, HolesOfASparseFileStayHoles) {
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
    EXPECT_LT(st.st_blocks * 512, 4 * 1024 * 1024);
    QFile copy(path("sparse.copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.read(4), QByteArray("head"));
    copy.seek(128 * 1024 * 1024);
    EXPECT_EQ(copy.read(4), QByteArray(4, '\0'));
    copy.seek(256 * 1024 * 1024);
    EXPECT_EQ(copy.read(4), QByteArray("tail"));
}

TEST_F(Win32CopyTest, MovesNeverReplaceAndCrossFileSystemsByCopying) {
    const QString from = file("from.txt", "from");
    file("to.txt", "to");
    EXPECT_FALSE(MoveFileA(from, path("to.txt")));
    EXPECT_EQ(GetLastError(), 183u);
    EXPECT_FALSE(MoveFileA(from, path("TO.TXT")));  // another case of an existing name
    EXPECT_EQ(bytesOf(path("to.txt")), QByteArray("to"));
    EXPECT_TRUE(MoveFileA(from, path("From.txt")));  // only the case of its own name
    EXPECT_EQ(bytesOf(path("From.txt")), QByteArray("from"));
    EXPECT_TRUE(MoveFileExA(path("From.txt"), path("to.txt"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(bytesOf(path("to.txt")), QByteArray("from"));

    if (!mount("other")) GTEST_SKIP() << "no second file system can be mounted here";
    EXPECT_TRUE(MoveFileA(path("to.txt"), path("other/moved.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("to.txt")));
    EXPECT_EQ(bytesOf(path("other/moved.txt")), QByteArray("from"));
    QDir().mkpath(path("folder"));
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
    ASSERT_NE(GetTempFileNameA(dir_.path(), QStringLiteral(".~copy"), 0, &first), 0u);
    ASSERT_NE(GetTempFileNameA(dir_.path() + u'/', QStringLiteral(".~c"), 0, &second), 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(".~c"));
    EXPECT_TRUE(first.endsWith(".tmp"));
    EXPECT_EQ(QFileInfo(first).size(), 0);
    EXPECT_EQ(GetTempFileNameA(path("none"), QStringLiteral("x"), 0, &first), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(Win32CopyTest, HandlesOpenPositionAndSize) {
    EXPECT_EQ(CreateFileA(path("none"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileA(dir_.path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    const HANDLE h = CreateFileA(path("new.bin"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(path("new.bin"), GENERIC_READ, 0, nullptr, CREATE_NEW, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 80u);
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);  // 4 GiB + 16
    EXPECT_EQ(high, 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "xy", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 18u);
    EXPECT_EQ(sizeHigh, 1u);
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 16u);
    char back[4] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, back, 4, &read, nullptr));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(QByteArray(back, 2), QByteArray("xy"));
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
