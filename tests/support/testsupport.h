#pragma once
// Test helpers: a private program folder per test, the End seam and the singletons reset.
#include "platform/forms/msgbox.h"
#include "platform/win32/types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

class QObject;

// Texts in failure messages read as text, not as a list of 16-bit units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace testing_support {

// How long a test waits for an event before it gives up. Only a fault gets there: a
// busy machine may take its time, so it is generous (CTest stops a test at 120 s).
constexpr int kEventGuardMs = 60000;

// The bound for a wait that an event must end where the fault would wait out a minute
// (the transfer window's watchdog, a program that lingers): half of it.
constexpr int kWellBeforeAMinuteMs = 30000;

// Processes events until the condition holds; false once `guardMs` have passed without.
bool WaitUntil(const std::function<bool()>& condition, int guardMs = kEventGuardMs);

// Runs the action once the condition holds, from the event loop (looked at every 20 ms):
// for what a test does while a wait of the code under test is under way, however long
// its set-up took. The timer belongs to the test scope.
void WhenTrue(std::function<bool()> condition, std::function<void()> action);

// The parent for what a helper starts that must not outlive its test (a timer that
// answers the next dialog): whatever it holds is deleted as the test ends.
QObject* TestScope();

// The end of every test (testmain installs it): the test scope is emptied, the seams and
// the shutdown state are reset, and a test fails that left a form loaded, a modal
// display open or a single-shot timer pending (it would fire in the next test).
void InstallTestEndChecks();

// A fresh temporary program folder for each test: App.Path points there, the
// program-wide instances are released before and after, and End is recorded instead
// of leaving.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString programFolder() const { return folder_; }
    QString path(const QString& relative) const;  // programFolder + "/" + relative
    int endCalls() const { return endCalls_; }

    static QByteArray readBytes(const QString& file);
    static void writeBytes(const QString& file, const QByteArray& bytes);

private:
    QString folder_;
    QString savedAppPath_;
    int endCalls_ = 0;
};

// A program folder with a recording opener: an xdg-open first on PATH that appends
// "<its working folder>|<argument>|...|" as one line to `record` for every call.
// `root` is the program folder's real path; PATH is restored after the test.
class RecordingOpenerTest : public ProgramFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The recorded lines once `count` are there (the openers run on their own); what
    // there is once the guard has passed otherwise.
    QStringList waitForLines(int count) const;

    QString root, record;

private:
    QByteArray savedPath_;
};

// The file's bytes; none when it cannot be read.
QByteArray ReadBytes(const QString& file);

// True when the process runs as root (permission tests then cannot see a refusal).
bool RunningAsRoot();

// The bytes the process has allocated now (the heap's and the mapped blocks').
double AllocatedBytes();

// Runs code and gives the number of the run-time error it raised (0 for none).
int ErrorOf(const std::function<void()>& code);

// Sets or clears an inode flag (immutable, append-only), which even root cannot write
// through; false when the file system does not keep it.
bool SetInodeFlag(const QString& path, int flag, bool on);
bool SetImmutable(const QString& path, bool on);

// The files a test gave inode flags; Release clears the flags again (before the
// program folder goes, or it could not be removed).
class FlaggedFiles {
public:
    bool Set(const QString& path, int flag);  // false when the file system keeps no such flag
    bool SetImmutable(const QString& path);
    void Release();

private:
    std::vector<std::pair<QString, int>> flagged_;
};

// A file system of 64 KiB of its own on `dir` (made when missing); false, with errno
// from the mount, when mounting is not permitted.
bool MountSmallDisk(const QString& dir);
void UnmountDisk(const QString& dir);

// One call that reached the shell: who asked, the operation, the item and its folder.
struct ShellCall {
    win32::HWND owner;
    std::optional<QString> operation;
    QString file;
    std::optional<QString> directory;
};
// Every shell call is recorded in `calls` and handed on; the real shell comes back
// with win32::SetShellExecuteForTests({}).
void RecordShellCalls(std::vector<ShellCall>& calls);

// Every message box is recorded in `boxes` and answered with *answer, read at each box
// (point at a member to change the answer during a test); the real boxes come back
// with forms::SetMsgBoxSeam({}).
void RecordMessageBoxes(std::vector<forms::MsgBoxRequest>& boxes, const int* answer);

}  // namespace testing_support
