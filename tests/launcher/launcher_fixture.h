/*
 * Base fixture for the main window's tests, built on the program-folder fixture. SetUp replaces
 * each platform hook the window reaches (shell execution, message boxes, pop-up menus, the
 * unhandled-error handler, tray availability) with one that records into the public vectors.
 * answer picks the message box reply, and onPopup runs on each pop-up. TearDown unloads every
 * form, resets those hooks and the command line, and restores TaskVisible. It then fails the test
 * if any unhandled error was recorded.
 */
#pragma once
// The main window's tests: a private program folder, the shell, message boxes, pop-up
// menus and modal windows answered in place of a person, and the tray's availability
// chosen by the test.
#include <QWidget>

#include "launcher/frmmain.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/win32/shell.h"
#include "platform/win32/user/tray.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QMainWindow>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace launcher_test {

// One call that reached the shell.
struct ShellCall {
    QString file;
    std::optional<QString> directory;
    std::optional<QString> operation;
    // Defaulted equality compares file, directory and operation, so an expected call must also
    // give the operation, or nullopt.
    bool operator==(const ShellCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShellCall& c) {
    return os << '{' << c.file.toStdString() << " | " << (c.directory ? c.directory->toStdString() : "<none>")
              << '}';
}

class LauncherTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        rt::SetCommand(QString());
        savedTaskVisible_ = rt::App().TaskVisible;
        win32::SetSystemTrayAvailableForTests(true);
        // Shell requests are recorded instead of run and report 42; tests needing other behaviour
        // install their own hook after SetUp.
        win32::SetShellExecuteForTests([this](win32::HWND, const std::optional<QString>& operation, const QString& file,
                                              const std::optional<QString>&, const std::optional<QString>& directory,
                                              int) -> intptr_t {
            shellCalls.push_back({file, directory, operation});
            return 42;
        });
        testing_support::RecordMessageBoxes(boxes, &answer);
        forms::SetPopupMenuSeam([this](forms::Menu& menu) {
            popups.push_back(menu.Name());
            if (onPopup) onPopup(menu);
        });
        forms::SetUnhandledErrorHandler([this](const rt::Error& error, const QString& where) {
            unhandled.push_back(QStringLiteral("%1 (%2) at %3").arg(error.Description).arg(error.Number).arg(where));
        });
        // Created up front so every test scans an existing, empty Tasks folder.
        QDir(programFolder()).mkpath(QStringLiteral("Tasks"));
    }

    void TearDown() override {
        // Pending events are handled first; then every form unloads while the recording hooks are
        // still installed, and only after that are the hooks cleared.
        forms::DoEvents();
        for (forms::Form* form : forms::Forms()) form->Unload();
        forms::SetMsgBoxSeam({});
        forms::SetPopupMenuSeam({});
        forms::SetModalSeam({});
        forms::SetUnhandledErrorHandler({});
        forms::SetDpiOverride(0, 0);
        win32::SetShellExecuteForTests({});
        win32::SetSystemTrayAvailableForTests(std::nullopt);
        SetUpdaterFactory({});
        rt::SetCommand(QString());
        rt::App().TaskVisible = savedTaskVisible_;
        // gtest builds the streamed message only on failure, so front() is reached only when
        // unhandled holds an entry.
        EXPECT_TRUE(unhandled.empty()) << unhandled.front().toStdString();
        ProgramFolderTest::TearDown();
    }

    QString tasks() const { return programFolder() + QStringLiteral("/Tasks/"); }
    void task(const QString& name, const QByteArray& content = "\"/tmp\"\r\n") { writeBytes(tasks() + name, content); }
    QString settingsText() const { return QString::fromLatin1(readBytes(path(QStringLiteral("Opalrun.ini")))); }
    bool settingsWritten() const { return QFile::exists(path(QStringLiteral("Opalrun.ini"))); }
    // The log file as it stands after the queue has been written.
    QString logText();

    // The texts of the tray menu's entries, separators as "-".
    static QStringList TrayEntries(frmMain& form);
    static QStringList Rows(frmMain& form);

    std::vector<ShellCall> shellCalls;
    std::vector<forms::MsgBoxRequest> boxes;
    std::vector<QString> popups;
    std::function<void(forms::Menu&)> onPopup;
    std::vector<QString> unhandled;
    int answer = forms::vbOK;

private:
    // The app's TaskVisible as SetUp found it, put back in TearDown because the window changes
    // this shared value.
    bool savedTaskVisible_ = true;
};

}  // namespace launcher_test
