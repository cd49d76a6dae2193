// Files opened by handle where the path names a named pipe or a device: refused, never
// waited on, while writing may still go to a character device.
#include "platform/runtime/ansi.h"
#include "platform/win32/handles.h"
#include "platform/win32/types.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace win32;

namespace {

// Adds nothing to ProgramFolderTest; the test builds its own pipe.
class Win32HandlesTest : public testing_support::ProgramFolderTest {};

TEST_F(Win32HandlesTest, APipeOrADeviceIsNoFileToRead) {
    const QString pipe = path("pipe.txt");
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    struct Case {
        const char* what;
        QString path;
        DWORD access, disposition, error;
    } cases[] = {
        {"read a pipe", pipe, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"read and write a pipe", pipe, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"write a pipe", pipe, GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"truncate a pipe", pipe, GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
        {"make a pipe anew", pipe, GENERIC_WRITE, CREATE_NEW, 80},  // it exists
        {"read a device", "/dev/zero", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    };
    // Each open must come back without a writer or reader on the pipe's other end, fail with an
    // invalid handle, and set that case's error.
    for (const Case& c : cases) {
        HANDLE h = 0;
        EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(
            pipe, [&] { h = CreateFileA(c.path, c.access, FILE_SHARE_READ, nullptr, c.disposition, 0, 0); }))
            << c.what << " waited on the pipe";
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // Closes a handle only if a case wrongly opened one, so a failure leaks nothing.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }

    // Writing to a character device is still allowed, and all three bytes are reported as written.
    const HANDLE sink = CreateFileA("/dev/null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(sink, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_EQ(WriteFile(sink, "abc", 3, &written, nullptr), TRUE);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(CloseHandle(sink), TRUE);

    // A file reads as before.
    writeBytes(path("plain.txt"), "hello");
    // The file is opened as "PLAIN.TXT" without regard to case; the 8-byte buffer is larger than
    // the five bytes, so one read gets everything.
    const HANDLE file = CreateFileA(path("PLAIN.TXT"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    DWORD read = 0;
    EXPECT_EQ(ReadFile(file, buffer, sizeof buffer, &read, nullptr), TRUE);
    EXPECT_EQ(QByteArray(buffer, int(read)), QByteArray("hello"));
    CloseHandle(file);
}

}  // namespace
