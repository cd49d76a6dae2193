// The help page and help files: opened through the shell when they exist, otherwise a
// message that names the missing path.
#include "core/help.h"
#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/app.h"
#include "platform/win32/help.h"
#include "platform/win32/shell.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using testing_support::ShellCall;

class HelpTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        testing_support::RecordShellCalls(calls);
        testing_support::RecordMessageBoxes(boxes, &forms::vbOK);
    }
    void TearDown() override {
        win32::SetShellExecuteForTests({});
        forms::SetMsgBoxSeam({});
        ProgramFolderTest::TearDown();
    }
    void makeFile(const QString& relative) {
        QDir(programFolder()).mkpath(relative.section('/', 0, -2));
        writeBytes(path(relative), "<html></html>");
    }

    std::vector<ShellCall> calls;
    std::vector<forms::MsgBoxRequest> boxes;
};

TEST_F(HelpTest, AnExistingPageOpensAndAMissingOneIsNamedInAMessage) {
    const QString page = programFolder() + "/Help/Index.htm";
    const QString manual = programFolder() + "/docs/manual.htm";
    const struct {
        const char* what;
        bool present;
        std::function<void()> call;
        std::optional<ShellCall> opened;
        QString message;
    } cases[] = {
        {"help page missing", false, [] { modFW::Help().ShowHelp(7, "topic"); }, std::nullopt,
         "Cannot find help file " + page},
        {"help page there", true, [] { modFW::Help().ShowHelp(7, "topic"); },
         ShellCall{0, QString("open"), page, QString("/")}, {}},
        {"help file missing", false, [&] { modFW::Help().ShowHelpFile(manual); }, std::nullopt,
         "Cannot find help file " + manual},
        // Its own folder as working folder.
        {"help file there", true, [&] { modFW::Help().ShowHelpFile(manual); },
         ShellCall{0, QString("open"), manual, programFolder() + "/docs/"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(programFolder()).removeRecursively();
        QDir().mkpath(programFolder());
        if (c.present) {
            makeFile("Help/Index.htm");
            makeFile("docs/manual.htm");
        }
        calls.clear();
        boxes.clear();
        c.call();
        if (c.opened) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].owner, c.opened->owner);
            EXPECT_EQ(calls[0].operation, c.opened->operation);
            EXPECT_EQ(calls[0].file, c.opened->file);
            EXPECT_EQ(calls[0].directory, c.opened->directory);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_TRUE(calls.empty());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Prompt, c.message);
            EXPECT_EQ(boxes[0].ButtonSet(), forms::vbOKOnly);
            EXPECT_EQ(boxes[0].Title, rt::App().Title);
        }
    }
}

// Help files reach the desktop's opener (a recording xdg-open first on PATH) and are
// never started, also when they could be: every file on a FAT or NTFS stick carries the
// execute bit, and a page may begin with "#!". Each file, if it ran, would leave a mark.
class HelpOpenerTest : public testing_support::RecordingOpenerTest {
protected:
    void SetUp() override {
        RecordingOpenerTest::SetUp();
        testing_support::RecordMessageBoxes(boxes, &forms::vbOK);
    }
    void TearDown() override {
        forms::SetMsgBoxSeam({});
        RecordingOpenerTest::TearDown();
    }
    // A help file that is also a script: run, it writes the mark.
    QString runnable(const QString& relative) {
        const QString file = programFolder() + "/" + relative;
        QDir().mkpath(file.section('/', 0, -2));
        writeBytes(file, "#!/bin/sh\ntouch '" + QFile::encodeName(mark()) + "'\n<html></html>\n");
        EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0755), 0);
        return file;
    }
    QString mark() const { return root + "/ran"; }

    std::vector<forms::MsgBoxRequest> boxes;
};

TEST_F(HelpOpenerTest, AHelpFileThatCouldRunIsOpenedNeverRun) {
    const struct {
        const char* what;
        QString file;
        std::function<void(const QString&)> show;
        QString folder;  // the opener's working folder; "" when it is not the call's to say
    } cases[] = {
        {"the help page", runnable("Help/Index.htm"), [](const QString&) { modFW::Help().ShowHelp(0, "topic"); }, "/"},
        {"a help file", runnable("docs/Help.txt"), [](const QString& f) { modFW::Help().ShowHelpFile(f); },
         root + "/docs"},
        {"the dialogs' help viewer", runnable("guide/guide.html"),
         [](const QString& f) { EXPECT_TRUE(win32::WinHelpA(0, f, win32::HELP_CONTENTS, 0)); }, ""},
    };
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show(c.file);
        const QStringList lines = waitForLines(++opened);
        ASSERT_EQ(lines.size(), opened) << "the opener was asked";
        const QString expected = "|" + c.file + "|";
        EXPECT_TRUE(lines.last().endsWith(expected)) << lines.last().toStdString();
        if (!c.folder.isEmpty()) {
            EXPECT_EQ(lines.last(), c.folder + expected);
        }
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(mark())) << "a help file was started as a program";
}

}  // namespace
