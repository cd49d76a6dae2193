// The shell's default action run for real: a recording xdg-open first on PATH, small
// scripts started directly, and checks of the arguments, the child's folder, that
// nothing waits and that no zombie is left.
#include "platform/forms/application.h"
#include "platform/runtime/ansi.h"
#include "platform/win32/children.h"
#include "platform/win32/drives.h"
#include "platform/win32/shell.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win32;

namespace {

struct Record {
    QString cwd;
    QStringList args;
    pid_t pid = 0;
};

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A script that appends its folder and arguments to a record file, then lingers as a
// real program would.
QByteArray recorder(const QString& recordFile, int lingerSeconds) {
    return "#!/bin/sh\n"
           "exec >/dev/null 2>&1\n"
           "{ printf 'pid=%s\\n' \"$$\"; printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
           "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
           "  printf 'end\\n'; } >> '" +
           QFile::encodeName(recordFile) + "'\n" + (lingerSeconds > 0 ? "exec sleep " + QByteArray::number(lingerSeconds) + "\n" : QByteArray());
}

std::vector<Record> parse(const QByteArray& bytes) {
    std::vector<Record> records;
    Record current;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith("cwd=")) current.cwd = line.mid(4);
        else if (line.startsWith("arg=")) current.args << line.mid(4);
        else if (line.startsWith("pid=")) current.pid = line.mid(4).toInt();
        else if (line == "end") records.push_back(std::exchange(current, Record{}));
    }
    return records;
}

// The records once `count` are complete (the children run on their own time).
std::vector<Record> waitForRecords(const QString& recordFile, size_t count) {
    QElapsedTimer timer;
    timer.start();
    std::vector<Record> records;
    while (timer.elapsed() < testing_support::kEventGuardMs) {
        QFile f(recordFile);
        if (f.open(QIODevice::ReadOnly)) records = parse(f.readAll());
        if (records.size() >= count) break;
        QThread::msleep(20);
    }
    return records;
}

// Children of this process that have ended and were never reaped.
int zombieChildren() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(e->d_name));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1].toLongLong() == ::getpid()) ++zombies;
    }
    ::closedir(proc);
    return zombies;
}

// Zombies left once the ended children have been reaped: none, or the reaper missed
// one. A child may end between a reap and the look at /proc, so a few rounds.
int zombiesAfterReaping() {
    int zombies = 0;
    for (int round = 0; round < 50; ++round) {
        ReapEndedChildren();
        zombies = zombieChildren();
        if (zombies == 0) break;
        QThread::msleep(10);
    }
    return zombies;
}

class Win32ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        root_ = QDir(temp_.path()).canonicalPath();
        ASSERT_TRUE(QDir(root_).mkpath("bin"));
        ASSERT_TRUE(QDir(root_).mkpath("work"));
        writeFile(root_ + "/bin/xdg-open", recorder(opened(), 0), 0755);
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(root_ + "/bin") + ":" + savedPath_);
        savedCwd_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root_ + "/work"));
        writeFile(root_ + "/mounts", "/dev/vda / ext4 rw 0 0\n");
        SetMountTableForTests(root_ + "/mounts");  // C: alone
    }
    void TearDown() override {
        SetMountTableForTests({});
        qputenv("PATH", savedPath_);
        QDir::setCurrent(savedCwd_);
    }

    QString opened() const { return root_ + "/opened.txt"; }
    QString started() const { return root_ + "/started.txt"; }
    QString at(const QString& relative) const { return root_ + "/" + relative; }
    QString folder(const QString& relative) const {
        QDir(root_).mkpath(relative);
        return at(relative);
    }
    // A program started directly: it records where and with what it ran.
    QString program(const QString& relative, int lingerSeconds = 0) {
        const QString p = at(relative);
        QDir(root_).mkpath(QFileInfo(p).path());
        writeFile(p, recorder(started(), lingerSeconds), 0755);
        return p;
    }

    static intptr_t open(const QString& file, const std::optional<QString>& directory = std::nullopt,
                         const std::optional<QString>& parameters = std::nullopt,
                         const std::optional<QString>& operation = std::nullopt) {
        return ShellExecuteA(1, operation, file, parameters, directory, SW_SHOWNORMAL);
    }

    QTemporaryDir temp_;
    QString root_;
    QByteArray savedPath_;
    QString savedCwd_;
};

TEST(Win32ShellSplit, ParametersSplitByTheWindowsCommandLineRules) {
    const struct {
        QString text;
        QStringList args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\\\"a", {"\"a"}},
        {"\\\\\"a b\"", {"\\a b"}},
        {"\\\\\\\"x", {"\\\"x"}},
        {"a\\\\b c\\", {"a\\\\b", "c\\"}},
        {"-n \"/tmp/my dir\"", {"-n", "/tmp/my dir"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitParameters(c.text), c.args) << c.text.toStdString();
}

TEST_F(Win32ShellTest, DefaultHandlerGetsTheItemAndTheWorkingFolder) {
    const QString docs = folder("my docs ü");
    writeFile(docs + "/notes.txt", "x");
    writeFile(docs + "/-dash.txt", "x");
    writeFile(docs + "/Mixed.TXT", "x");
    writeFile(docs + "/fat-file.txt", "not a program", 0755);  // every file of a FAT volume has the bit
    const QString here = root_ + "/work";
    const struct {
        QString file;
        std::optional<QString> directory;
        QString arg;
        QString cwd;
    } cases[] = {
        {"\"https://example.org/a b\"", std::nullopt, "https://example.org/a b", here},
        {"\"https://example.org/x\"", QString("https://example.org/"), "https://example.org/x", here},
        {"mailto:me@example.org?subject=Hello World&body=a%0D%0Ab", std::nullopt,
         "mailto:me@example.org?subject=Hello%20World&body=a%0D%0Ab", here},
        {"\"" + docs + "\"", QString(root_ + "/"), docs, root_},
        {"\"\"" + docs + "/notes.txt\"\"", std::nullopt, docs + "/notes.txt", here},
        {"notes.txt", QString(docs + "/"), docs + "/notes.txt", docs},
        {"\"C:\\\"", std::nullopt, "/", here},
        {"-dash.txt", QString(docs), docs + "/-dash.txt", docs},
        {"mixed.txt", QString(docs), docs + "/Mixed.TXT", docs},
        {"fat-file.txt", QString(docs), docs + "/fat-file.txt", docs},
        {"\"" + docs + "/notes.txt\"", QString(" "), docs + "/notes.txt", here},  // no such folder: ignored
    };
    size_t done = 0;
    for (const auto& c : cases) {
        EXPECT_GT(open(c.file, c.directory), 32) << c.file.toStdString();
        // One at a time: the openers run on their own and would append in any order.
        const std::vector<Record> records = waitForRecords(opened(), ++done);
        ASSERT_EQ(records.size(), done) << c.file.toStdString();
        EXPECT_EQ(records.back().args, QStringList{c.arg}) << c.file.toStdString();
        EXPECT_EQ(records.back().cwd, c.cwd) << c.file.toStdString();
    }
}

TEST_F(Win32ShellTest, BytesKeptFromAFileReachTheOpenerUnchanged) {
    // A web address copied from a Latin-1 system: the byte E9 is no UTF-8 and is kept
    // as it was read.
    const QByteArray address = "https://example.org/caf\xe9?q=\xe0\xff";
    EXPECT_GT(open("\"" + rt::FromAnsi(address) + "\""), 32);
    ASSERT_EQ(waitForRecords(opened(), 1).size(), 1u);
    QFile record(opened());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().contains("\narg=" + address + "\nend\n"));
}

TEST_F(Win32ShellTest, ANameHoldingANulOpensNothing) {
    // Cut at the NUL, each of these would name an item that exists.
    const QString docs = folder("docs");
    writeFile(docs + "/a.txt", "x");
    const QString nul(QChar(0));
    EXPECT_EQ(open(docs + nul + "/a.txt"), SE_ERR_FNF);
    EXPECT_EQ(open("\"" + docs + "/a.txt" + nul + "x\""), SE_ERR_FNF);
    EXPECT_EQ(open("https://example.org/" + nul + "x"), SE_ERR_FNF);
    EXPECT_EQ(open(program("tool.sh"), std::nullopt, "a" + nul + "b"), SE_ERR_FNF);
    // A working folder with a NUL is no folder: the item still opens where we are.
    EXPECT_GT(open(docs + "/a.txt", docs + nul + "x"), 32);
    const std::vector<Record> records = waitForRecords(opened(), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cwd, root_ + "/work");
    EXPECT_TRUE(waitForRecords(started(), 0).empty());
}

TEST_F(Win32ShellTest, VeryLongItemsAreDecidedWithoutDelay) {
    // Half a million quote pairs around a folder, and a path of half a million "./":
    // each once took minutes.
    const QString docs = folder("docs");
    const int pairs = 500000;
    EXPECT_GT(open(QString(pairs, u'"') + docs + QString(pairs, u'"')), 32);
    QString dots = docs + "/";
    for (int i = 0; i < pairs; ++i) dots += "./";
    EXPECT_EQ(open(dots + "missing.txt"), SE_ERR_PNF);  // no path that long can exist
    EXPECT_EQ(open(dots + "missing.txt", dots), SE_ERR_PNF);
    const std::vector<Record> records = waitForRecords(opened(), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, QStringList{docs});
}

TEST_F(Win32ShellTest, ExecutableStartsDirectlyWithItsArgumentsAndNothingWaits) {
    // The program lingers far longer than any start on a busy machine takes.
    const QString tool = program("tools/my tool.sh", 60);
    const QString work = folder("elsewhere");
    QElapsedTimer timer;
    timer.start();
    const intptr_t result = open("\"" + tool + "\"", work, QString("a \"b c\" d\\\"e"));
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_GT(result, 32);
    EXPECT_EQ(zombiesAfterReaping(), 0);
    const std::vector<Record> records = waitForRecords(started(), 1);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GT(records[0].pid, 0);
    EXPECT_EQ(::kill(records[0].pid, 0), 0) << "still running when the call returned";
    ::kill(records[0].pid, SIGKILL);
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(records[0].pid), &ended, WEXITED | WNOWAIT);  // left for the reaper
    EXPECT_EQ(zombiesAfterReaping(), 0);
    EXPECT_EQ(records[0].cwd, work);
    EXPECT_EQ(records[0].args, (QStringList{"a", "b c", "d\"e"}));
    EXPECT_TRUE(waitForRecords(opened(), 0).empty());  // never handed to the opener
}

// The program's own threads block the termination signals (the watchdog takes them):
// what it starts must block none, or a task's program would not hear the session's end.
TEST_F(Win32ShellTest, AStartedProgramInheritsNoBlockedSignal) {
    const QString record = at("mask.txt");
    const QString tool = at("mask.py");
    // Not a shell script: a shell sets its own mask as it starts.
    writeFile(tool,
              "#!/usr/bin/python3\nimport os, sys\n"
              "line = [l for l in open('/proc/self/status') if l.startswith('SigBlk')][0]\n"
              "open(sys.argv[1] + '.tmp', 'w').write(line)\nos.rename(sys.argv[1] + '.tmp', sys.argv[1])\n",
              0755);
    sigset_t termination, previous;
    sigemptyset(&termination);
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&termination, signalNumber);
    pthread_sigmask(SIG_BLOCK, &termination, &previous);
    const intptr_t result = open(tool, std::nullopt, record);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_GT(result, 32);
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(record) && timer.elapsed() < testing_support::kEventGuardMs) QThread::msleep(20);
    EXPECT_EQ(testing_support::ReadBytes(record).trimmed(), "SigBlk:\t0000000000000000");
}

TEST_F(Win32ShellTest, BareProgramNameIsFoundOnPath) {
    program("bin/opal-probe-tool");
    EXPECT_GT(open("opal-probe-tool", std::nullopt, QString("--flag")), 32);
    const std::vector<Record> records = waitForRecords(started(), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, QStringList{"--flag"});
    EXPECT_EQ(records[0].cwd, root_ + "/work");
}

// Without PATH a bare name is looked up where execvp looks then (the system's default
// path), so task lines naming a program still open; the recording opener is not found.
TEST_F(Win32ShellTest, WithoutPathBareNamesAreLookedUpInTheDefaultPath) {
    const QString ran = at("ran.txt");
    ::unsetenv("PATH");
    const intptr_t result = open("sh", std::nullopt, "-c \"pwd > '" + ran + "'\"");
    qputenv("PATH", savedPath_);
    ASSERT_GT(result, 32) << "sh of /bin or /usr/bin";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return QFileInfo(ran).size() > 0; })) << "it ran";
    EXPECT_EQ(zombiesAfterReaping(), 0);
}

// The current folder (here "work") is not on PATH: a program lying there is not started
// by its bare name, whether or not PATH has one of that name; a document there opens.
TEST_F(Win32ShellTest, ABareNameStartsOnlyAProgramOfPath) {
    const QString stray = root_ + "/stray.txt";
    writeFile(at("work/opal-probe-tool"), recorder(stray, 0), 0755);
    writeFile(at("work/only-here"), recorder(stray, 0), 0755);
    writeFile(at("work/notes.txt"), "x");
    program("bin/opal-probe-tool");
    EXPECT_EQ(open("only-here"), SE_ERR_FNF);
    EXPECT_GT(open("opal-probe-tool"), 32);
    EXPECT_GT(open("notes.txt"), 32);
    const std::vector<Record> records = waitForRecords(started(), 1);
    ASSERT_EQ(records.size(), 1u) << "the program of PATH";
    EXPECT_EQ(records[0].cwd, root_ + "/work");
    const std::vector<Record> documents = waitForRecords(opened(), 1);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].args, QStringList{root_ + "/work/notes.txt"});
    EXPECT_FALSE(QFile::exists(stray)) << "nothing of the current folder ran";
}

// A task line "sub/doc.txt" comes with its folder part "sub/" as the working folder:
// the item is the current folder's sub/doc.txt, opened in sub.
TEST_F(Win32ShellTest, ARelativePathWithAFolderPartIsTheCurrentFolders) {
    const QString sub = folder("work/sub");
    writeFile(sub + "/doc.txt", "x");
    size_t done = 0;
    for (const QString& file : {QString("sub/doc.txt"), QString("\"sub/doc.txt\""), QString("sub\\doc.txt")}) {
        EXPECT_GT(open(file, QString("sub/")), 32) << file.toStdString();
        const std::vector<Record> records = waitForRecords(opened(), ++done);
        ASSERT_EQ(records.size(), done) << file.toStdString();
        EXPECT_EQ(records.back().args, QStringList{sub + "/doc.txt"}) << file.toStdString();
        EXPECT_EQ(records.back().cwd, sub) << file.toStdString();
    }
}

// "\" is a character of Linux file names: a name holding one that exists as written is
// that file (as a listing gives it), whether named in full or from the current folder.
TEST_F(Win32ShellTest, ANameHoldingABackslashThatExistsIsThatFile) {
    const QString file = at("work/back\\slash.txt");
    writeFile(file, "x");
    size_t done = 0;
    for (const QString& item : {"\"" + file + "\"", QString("back\\slash.txt")}) {
        EXPECT_GT(open(item), 32) << item.toStdString();
        const std::vector<Record> records = waitForRecords(opened(), ++done);
        ASSERT_EQ(records.size(), done) << item.toStdString();
        EXPECT_EQ(records.back().args, QStringList{file}) << item.toStdString();
    }
}

TEST_F(Win32ShellTest, FailuresGiveTheShellsCodes) {
    folder("there");
    writeFile(at("there/no-interpreter"), "#!/nonexistent/interpreter\n", 0755);
    writeFile(at("there/broken-program"), QByteArray("\x7f" "ELF", 4) + QByteArray(60, '\0'), 0755);
    const struct {
        QString file;
        std::optional<QString> operation;
        intptr_t code;
    } cases[] = {
        {at("there/missing.txt"), std::nullopt, SE_ERR_FNF},
        {at("gone/missing.txt"), std::nullopt, SE_ERR_PNF},
        {"\"Q:\\data\\x.txt\"", std::nullopt, SE_ERR_PNF},  // no volume behind the letter
        {"\"\"", std::nullopt, SE_ERR_FNF},
        {"no-such-program-anywhere", std::nullopt, SE_ERR_FNF},
        {at("there/no-interpreter"), std::nullopt, SE_ERR_FNF},
        {at("there/broken-program"), std::nullopt, SE_ERR_BADFORMAT},
        {at("there"), QString("print"), SE_ERR_NOASSOC},
    };
    for (const auto& c : cases) EXPECT_EQ(open(c.file, std::nullopt, std::nullopt, c.operation), c.code) << c.file.toStdString();
    EXPECT_EQ(zombiesAfterReaping(), 0);
    EXPECT_TRUE(waitForRecords(opened(), 0).empty());
}

TEST_F(Win32ShellTest, AFolderThatCannotBeEnteredIsAPathProblem) {
    if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
    const QString closed = folder("closed");
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0600), 0);
    const intptr_t result = open(program("tool.sh"), closed);
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    EXPECT_EQ(result, SE_ERR_PNF);
}

TEST_F(Win32ShellTest, WithoutAnOpenerOnlyProgramsStart) {
    QFile::remove(root_ + "/bin/xdg-open");
    qputenv("PATH", QFile::encodeName(root_ + "/bin"));
    writeFile(at("doc.txt"), "x");
    EXPECT_EQ(open(at("doc.txt")), SE_ERR_NOASSOC);
    EXPECT_EQ(open("https://example.org/"), SE_ERR_NOASSOC);
    EXPECT_GT(open(program("run.sh")), 32);
    EXPECT_EQ(waitForRecords(started(), 1).size(), 1u);
}

// A started item that goes on running (an editor open for hours) does not keep the
// program awake: the event loop sleeps while it runs, and it is reaped when it ends,
// with no one asking for it.
TEST_F(Win32ShellTest, ARunningChildWakesNothingAndIsReapedWhenItEnds) {
    forms::EnsureApplication();
    const QString fifo = at("hold");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString tool = at("held.sh");
    const QString pidFile = at("held.pid");
    writeFile(tool, "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + ".tmp'; mv '" + QFile::encodeName(pidFile) +
                        ".tmp' '" + QFile::encodeName(pidFile) + "'\nread line < '" + QFile::encodeName(fifo) + "'\n",
              0755);
    ASSERT_GT(open(tool), 32);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return QFile::exists(pidFile); }));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString proc = "/proc/" + QString::fromUtf8(pid.readAll().trimmed());

    // Each time the loop is about to sleep it has woken once before.
    int sleeps = 0;
    QEventLoop loop;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    EXPECT_LT(sleeps, 5) << "wake-ups in a second while the child runs";

    // The child ends once the pipe has had a writer.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !QFileInfo::exists(proc); })) << "reaped";
}

TEST_F(Win32ShellTest, ManyStartsLeaveNoZombie) {
    const QString tool = program("quick.sh");
    for (int i = 0; i < 25; ++i) ASSERT_GT(open(tool, std::nullopt, QString::number(i)), 32);
    EXPECT_EQ(waitForRecords(started(), 25).size(), 25u);
    EXPECT_EQ(zombiesAfterReaping(), 0);
}

}  // namespace
