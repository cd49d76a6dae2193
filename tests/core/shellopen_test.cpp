// Opening items through the shell: the exact call each member makes, and a task's lines
// opened for real through a recording opener.
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"
#include "platform/win32/shell.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>

namespace {

// One recorded shell call, field by field. The defaulted == lets EXPECT_EQ compare a whole call at
// once, and the stream operators below print a mismatch readably.
struct Call {
    win32::HWND owner;
    std::optional<QString> operation;
    QString file;
    std::optional<QString> parameters;
    std::optional<QString> directory;
    int show;
    bool operator==(const Call&) const = default;
};

// Prints an absent value as null and a present one in quotes, so a missing argument and an empty
// one look different in a failure message.
std::ostream& operator<<(std::ostream& os, const std::optional<QString>& s) {
    return os << (s ? '"' + s->toStdString() + '"' : std::string("null"));
}
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{owner " << c.owner << ", op " << c.operation << ", file \"" << c.file.toStdString()
              << "\", params " << c.parameters << ", dir " << c.directory << ", show " << c.show << "}";
}

class ShellOpenTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Replaces the shell call for the whole test. Each call is recorded before anything else,
        // so a failing call still shows up in calls. Then a nonzero failWith is thrown as
        // rt::Error; otherwise answer is returned.
        win32::SetShellExecuteForTests([this](win32::HWND owner, const std::optional<QString>& op, const QString& file,
                                              const std::optional<QString>& params,
                                              const std::optional<QString>& dir, int show) -> intptr_t {
            calls.push_back({owner, op, file, params, dir, show});
            if (failWith) throw rt::Error(failWith);
            return answer;
        });
    }
    void TearDown() override {
        // Clears the replacement before the base teardown, so no later code reaches a lambda that
        // holds this destroyed fixture.
        win32::SetShellExecuteForTests({});
        ProgramFolderTest::TearDown();
    }
    // The number of queued log entries; a count of 0 shows that a successful call logged nothing.
    static int queued() { return testing_support::QueuedLogEntries(); }

    cSharedFileSubs files;
    std::vector<Call> calls;
    // The default is above 32, the bound the real-opener tests below use for success.
    intptr_t answer = 42;
    // 0 means the replacement succeeds; any other value is the error number it throws.
    int failWith = 0;
};

constexpr std::nullopt_t null = std::nullopt;

// Every case expects exactly one shell call with owner 1 and no operation. The item is wrapped in
// one more pair of quotes, even when it is already quoted or empty. An empty folder or empty
// parameters arrive as null, while a single blank folder is passed as it stands. Only the hidden
// forms change the show value, to SW_HIDE.
TEST_F(ShellOpenTest, EachMemberMakesOneCallWithItsArguments) {
    const struct {
        const char* what;
        std::function<void(cSharedFileSubs&)> run;
        Call call;
    } cases[] = {
        {"task line", [](cSharedFileSubs& f) { f.RunFile("C:\\x\\notes.txt", "C:\\x\\"); },
         {1, null, "\"C:\\x\\notes.txt\"", null, QString("C:\\x\\"), win32::SW_SHOWNORMAL}},
        {"already quoted", [](cSharedFileSubs& f) { f.RunFile("\"/tmp/my dir\"", "/tmp/"); },
         {1, null, "\"\"/tmp/my dir\"\"", null, QString("/tmp/"), 1}},
        {"program and document, one item", [](cSharedFileSubs& f) { f.RunFile("editor notes.txt", ""); },
         {1, null, "\"editor notes.txt\"", null, null, 1}},
        {"drive root", [](cSharedFileSubs& f) { f.RunFile("C:\\", ""); }, {1, null, "\"C:\\\"", null, null, 1}},
        {"a blank is a folder", [](cSharedFileSubs& f) { f.RunFile("x", " "); }, {1, null, "\"x\"", null, QString(" "), 1}},
        {"empty item", [](cSharedFileSubs& f) { f.RunFile("", ""); }, {1, null, "\"\"", null, null, 1}},
        {"no parameters, shown", [](cSharedFileSubs& f) { f.RunFileWithParam("a b", "", "", false); },
         {1, null, "\"a b\"", null, null, 1}},
        {"parameters, hidden", [](cSharedFileSubs& f) { f.RunFileWithParam("/bin/tool", "-x \"y z\"", "/w/", true); },
         {1, null, "\"/bin/tool\"", QString("-x \"y z\""), QString("/w/"), win32::SW_HIDE}},
        {"hidden", [](cSharedFileSubs& f) { f.RunFileHidden("/bin/tool", ""); },
         {1, null, "\"/bin/tool\"", null, null, win32::SW_HIDE}},
    };
    for (const auto& c : cases) {
        calls.clear();
        c.run(files);
        // ASSERT rather than EXPECT, so calls[0] is only read when exactly one call was made.
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0], c.call) << c.what;
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(ShellOpenTest, ShellsAnswerIsReturnedUnchangedAndNotLogged) {
    // 2, 31 and 0 are at or below 32, yet they come back unchanged and nothing is logged, so
    // judging the answer is left to the caller.
    for (const intptr_t value : {intptr_t(42), intptr_t(2), intptr_t(31), intptr_t(0)}) {
        answer = value;
        EXPECT_EQ(files.RunFile("x", ""), value);
        EXPECT_EQ(files.RunFileWithParam("x", "p", "", false), value);
    }
    EXPECT_EQ(queued(), 0);
}

// A thrown error is caught inside the member, which returns 0. It logs the description, the number
// in brackets, the member's name and module cFile. RunFileHidden's result is not checked; only its
// log line is.
TEST_F(ShellOpenTest, AnErrorIsLoggedUnderTheMembersNameAndGivesZero) {
    failWith = 5;
    EXPECT_EQ(files.RunFile("x", ""), 0);
    EXPECT_EQ(modFW::Logging().CurrentAction(),
              "Invalid procedure call or argument (5) in RunFile of module cFile");
    EXPECT_EQ(files.RunFileWithParam("x", "", "", true), 0);
    EXPECT_TRUE(modFW::Logging().CurrentAction().endsWith("in RunFileWithParam of module cFile"));
    files.RunFileHidden("x", "");
    EXPECT_TRUE(modFW::Logging().CurrentAction().endsWith("in RunFileHidden of module cFile"));
}

TEST_F(ShellOpenTest, ANameHoldingANulIsRefusedAndLogged) {
    // Cut at the NUL, each would name another item than it holds.
    const QString nul(QChar(0));
    EXPECT_EQ(files.RunFile("/tmp" + nul + "/x", "/tmp/"), 0);
    EXPECT_EQ(modFW::Logging().CurrentAction(), "Bad file name or number (52) in RunFile of module cFile");
    EXPECT_EQ(files.RunFile("/tmp/x", "/tmp" + nul + "/"), 0);
    EXPECT_EQ(files.RunFileWithParam("/tmp/x", "a" + nul, "", false), 0);
    EXPECT_EQ(modFW::Logging().CurrentAction(), "Bad file name or number (52) in RunFileWithParam of module cFile");
    files.RunFileHidden(nul, "");
    EXPECT_EQ(modFW::Logging().CurrentAction(), "Bad file name or number (52) in RunFileHidden of module cFile");
    // No call was recorded, so each NUL is refused before the shell is reached, whether it sits in
    // the item, the folder or the parameters.
    EXPECT_TRUE(calls.empty());
}

// The launcher's way: every line with its folder part as working folder, through the
// real shell stand-in and a recording opener first on PATH.
class ShellOpenRealTest : public testing_support::RecordingOpenerTest {};

// Each line is opened the way the launcher does it: PathOnly gives the folder part and its quotes
// are stripped. The record line holds the working folder, then the item, separated by bars. For
// root, the working folder is its parent. The address runs in the current folder. The quoted line
// reaches the opener without its quotes.
TEST_F(ShellOpenRealTest, TaskLinesOpenWithTheirFolders) {
    cSharedFileSubs files;
    QDir(root).mkpath("my dir");
    const QString quoted = "\"" + root + "/my dir\"";
    const struct {
        QString line;
        QString expected;
    } cases[] = {
        {root, root.left(root.lastIndexOf('/')) + "|" + root + "|"},
        {"https://example.org/x", QDir::current().canonicalPath() + "|https://example.org/x|"},
        {quoted, root + "|" + root + "/my dir|"},
    };
    int done = 0;
    for (const auto& c : cases) {
        QString folder = files.PathOnly(c.line);
        folder.remove('"');
        EXPECT_GT(files.RunFile(c.line, folder), 32) << c.line.toStdString();
        // Waits until the record holds done lines, so each case is checked against its own line.
        const QStringList lines = waitForLines(++done);  // one at a time: the openers run on their own
        ASSERT_EQ(lines.size(), done);
        EXPECT_EQ(lines.back(), c.expected);
    }
}

// The two high bytes are not valid UTF-8. LoadTextFile and SplitLines must keep them, and
// SplitLines drops the CRLF. The record must then hold exactly the same bytes between the bars, so
// no step re-encodes the line.
TEST_F(ShellOpenRealTest, ALatin1AddressFromATaskFileReachesTheOpenerByteForByte) {
    // Task files copied from an older system hold such bytes; they are no UTF-8.
    writeBytes(root + "/old.txt", "https://example.org/caf\xE9/men\xFC\r\n");
    cSharedFileSubs files;
    QString text;
    ASSERT_TRUE(files.LoadTextFile(root + "/old.txt", text));
    const QString line = rt::SplitLines(text).front();
    QString folder = files.PathOnly(line);
    folder.remove('"');
    EXPECT_GT(files.RunFile(line, folder), 32);
    ASSERT_EQ(waitForLines(1).size(), 1);
    EXPECT_TRUE(readBytes(record).contains("|https://example.org/caf\xE9/men\xFC|\n"));
}

}  // namespace
