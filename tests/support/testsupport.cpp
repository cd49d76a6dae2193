/*
 * Gives each test its own temporary program folder, waits on conditions while events run, and
 * installs a listener that resets seams and reports what a test left behind. Shared state lives in
 * two function-local statics: the test scope object, whose children die at each test end, and the
 * current folder, which SetUp creates and TearDown deletes. The remaining helpers set inode flags,
 * mount a tiny tmpfs, and replace the shell and message-box seams with recorders.
 */
#include "tests/support/testsupport.h"

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"
#include "platform/forms/msgbox.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/win32/shell.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <malloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// Core may not be linked into platform tests, so the release of the program-wide
// instances is looked up weakly.
namespace modFW {
// Being weak, the symbol's address is null when no definition is linked, so every caller tests it
// before calling.
void ReleaseAll() __attribute__((weak));
}

namespace testing_support {

namespace {
// Held in a static so that SetUp and TearDown share it; resetting it destroys the QTemporaryDir,
// which removes the folder.
std::unique_ptr<QTemporaryDir>& currentDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

// The condition is checked before the guard, so a condition that is already true returns true at
// once, and one that turns true on the last round still counts.
bool WaitUntil(const std::function<bool()>& condition, int guardMs) {
    QDeadlineTimer guard(guardMs);
    while (!condition()) {
        if (guard.hasExpired()) return false;
        forms::WaitForEvents(20);
    }
    return true;
}

// Created once and never deleted, so it outlives every test; only its children are deleted at each
// test end.
QObject* TestScope() {
    static QObject* scope = new QObject;
    return scope;
}

void WhenTrue(std::function<bool()> condition, std::function<void()> action) {
    // Parented to the test scope, so a timer whose condition never held is deleted as the test
    // ends.
    auto* poll = new QTimer(TestScope());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, condition = std::move(condition), action = std::move(action)] {
                         if (!condition()) return;
                         // Stopped before the action runs, so the action runs at most once.
                         poll->stop();
                         poll->deleteLater();
                         action();
                     });
    poll->start();
}

namespace {

// Single-shot timers still to fire: Qt parents them to the thread's event dispatcher.
int PendingSingleShots() {
    // With no event dispatcher yet, the count is 0.
    int pending = 0;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        for (QObject* child : dispatcher->children())
            if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0) ++pending;
    return pending;
}

class TestEndChecks : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        // These resets run whether or not an application exists; only the widget and form checks
        // below need one.
        qDeleteAll(TestScope()->children());
        forms::SetMsgBoxSeam({});
        forms::SetModalSeam({});
        forms::SetPopupMenuSeam({});
        forms::SetUnhandledErrorHandler({});
        win32::SetShellExecuteForTests({});
        rt::SetEndSeam({});
        forms::RemoveTerminationHandlers();
        if (!forms::HasApplication()) return;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "the test left a modal display open: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\"";
            // Closed after the failure is reported, so the next test does not start under it.
            modal->close();
        }
        // The loop walks this copy rather than the registry that Unload may change.
        const std::vector<forms::Form*> loaded = forms::Forms();
        for (forms::Form* form : loaded) {
            ADD_FAILURE() << "the test left the form " << form->Name().toStdString() << " loaded";
            forms::RunGuarded(QStringLiteral("TestEnd"), [form] { form->Unload(); });
        }
        if (const int timers = PendingSingleShots())
            ADD_FAILURE() << "the test left " << timers << " single-shot timer(s) to fire in the next test";
    }
};

}  // namespace

// Installing it twice would run every check twice; testmain calls this once per process.
void InstallTestEndChecks() { ::testing::UnitTest::GetInstance()->listeners().Append(new TestEndChecks); }

void ProgramFolderTest::SetUp() {
    // Releasing first keeps instances from an earlier test from seeing this test's folder.
    if (modFW::ReleaseAll) modFW::ReleaseAll();
    currentDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/opalrun-test-XXXXXX");
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(currentDir()->isValid());
    folder_ = currentDir()->path();
    savedAppPath_ = rt::App().Path;
    rt::App().Path = folder_;
    // Captures this; TearDown clears the seam before the fixture goes.
    rt::SetEndSeam([this](int) { ++endCalls_; });
}

void ProgramFolderTest::TearDown() {
    // Instances are released while App.Path still points into the folder, and only then is the
    // path restored and the folder removed.
    if (modFW::ReleaseAll) modFW::ReleaseAll();
    // A test that asked for a shutdown leaves neither the request nor the handlers.
    forms::RemoveTerminationHandlers();
    rt::SetEndSeam({});
    rt::App().Path = savedAppPath_;
    // Make everything removable again before the folder goes.
    QDir(folder_).removeRecursively();
    currentDir().reset();
}

// For example, "/tmp/opalrun-test-ab12" and "a.txt" give "/tmp/opalrun-test-ab12/a.txt"; slashes
// are not normalised.
QString ProgramFolderTest::path(const QString& relative) const { return folder_ + "/" + relative; }

QByteArray ProgramFolderTest::readBytes(const QString& file) { return ReadBytes(file); }

void ProgramFolderTest::writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(bytes);
}

void RecordingOpenerTest::SetUp() {
    ProgramFolderTest::SetUp();
    // Symlinks in the temp path are resolved so that root matches the "pwd -P" the script records.
    root = QDir(programFolder()).canonicalPath();
    QDir(root).mkpath("bin");
    record = root + "/opened.txt";
    // For a call from /r with the argument "a b", the script appends "/r|a b|"; its own output
    // goes to /dev/null.
    const QByteArray script = "#!/bin/sh\nexec >/dev/null 2>&1\n"
                              "{ printf '%s|' \"$(pwd -P)\"; printf '%s|' \"$@\"; printf '\\n'; } >> '" +
                              QFile::encodeName(record) + "'\n";
    writeBytes(root + "/bin/xdg-open", script);
    ::chmod(QFile::encodeName(root + "/bin/xdg-open").constData(), 0755);
    savedPath_ = qgetenv("PATH");
    // Prepended, so this xdg-open is found before any other.
    qputenv("PATH", QFile::encodeName(root + "/bin") + ":" + savedPath_);
}

void RecordingOpenerTest::TearDown() {
    // PATH comes back before the base class removes the folder that held the opener.
    qputenv("PATH", savedPath_);
    ProgramFolderTest::TearDown();
}

QStringList RecordingOpenerTest::waitForLines(int count) const {
    QDeadlineTimer guard(kEventGuardMs);
    QStringList lines;
    for (;;) {
        // The whole file is reread on each round; a missing file reads as no lines.
        lines = QString::fromUtf8(readBytes(record)).split('\n', Qt::SkipEmptyParts);
        if (lines.size() >= count || guard.hasExpired()) break;
        // It sleeps instead of processing events, because the openers are separate processes.
        QThread::msleep(20);
    }
    return lines;
}

QByteArray ReadBytes(const QString& file) {
    QFile f(file);
    // An unreadable or missing file gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool RunningAsRoot() { return geteuid() == 0; }

double AllocatedBytes() {
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts bytes in use from the heap and hblkhd bytes in mapped blocks; a double makes
    // before/after differences easy.
    return static_cast<double>(info.uordblks + info.hblkhd);
}

int ErrorOf(const std::function<void()>& code) {
    try {
        code();
    } catch (const rt::Error& error) {
        return error.Number;
    }
    return 0;
}

bool SetInodeFlag(const QString& path, int flag, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // Reading the flags first lets only the requested bit change, leaving the others as they were.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | flag) : (flags & ~flag);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // The descriptor is closed on every path after a successful open.
    return ok;
}

bool SetImmutable(const QString& path, bool on) { return SetInodeFlag(path, FS_IMMUTABLE_FL, on); }

bool FlaggedFiles::Set(const QString& path, int flag) {
    if (!SetInodeFlag(path, flag, true)) return false;
    // A path is recorded only after success, so Release never touches a file it did not flag; a
    // path set twice is recorded twice.
    flagged_.emplace_back(path, flag);
    return true;
}

bool FlaggedFiles::SetImmutable(const QString& path) { return Set(path, FS_IMMUTABLE_FL); }

void FlaggedFiles::Release() {
    // Failures to clear are ignored and the list is emptied, so a second Release does nothing.
    for (const auto& [path, flag] : flagged_) SetInodeFlag(path, flag, false);
    flagged_.clear();
}

bool MountSmallDisk(const QString& dir) {
    if (!QDir().mkpath(dir)) return false;
    // Mounting needs privilege; it is otherwise refused and errno holds the reason.
    return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k") == 0;
}

// MNT_DETACH unmounts even while the mount is busy; the result is ignored.
void UnmountDisk(const QString& dir) { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); }

void RecordShellCalls(std::vector<ShellCall>& calls) {
    // The vector is captured by reference, so it must outlive the seam, which the test end resets.
    win32::SetShellExecuteForTests([&calls](win32::HWND owner, const std::optional<QString>& op,
                                            const QString& file, const std::optional<QString>&,
                                            const std::optional<QString>& dir, int) -> intptr_t {
        calls.push_back({owner, op, file, dir});
        // Every call gets 42.
        return 42;
    });
}

void RecordMessageBoxes(std::vector<forms::MsgBoxRequest>& boxes, const int* answer) {
    // Both boxes and *answer must stay valid until the seam is reset; the answer is read afresh
    // for each box.
    forms::SetMsgBoxSeam([&boxes, answer](const forms::MsgBoxRequest& request) {
        boxes.push_back(request);
        return *answer;
    });
}

}  // namespace testing_support
