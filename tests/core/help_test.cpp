// The help page and help files: opened through the shell when they exist, otherwise a
// message that names the missing path.
#include "core/help.h"
#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/app.h"
#include "platform/win32/shell.h"
#include "tests/support/testsupport.h"

#include <QDir>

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
        // Through the file routines: in quotes, its own folder as working folder.
        {"help file there", true, [&] { modFW::Help().ShowHelpFile(manual); },
         ShellCall{1, std::nullopt, "\"" + manual + "\"", programFolder() + "/docs/"}, {}},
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

}  // namespace
