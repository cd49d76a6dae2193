// The built program run as a user runs it: a program folder of its own, a recording
// xdg-open first on PATH, and what the run leaves behind.
#include "tests/e2e/xdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <functional>

namespace {

// The shared harness: files, X tools, the display with its tray.
using namespace e2e;

// Presses the first button at (x, y), moves by (dx, dy) in a few quick steps, releases.
// A drag that must change nothing has no event to wait for: the window manager and the
// program get a moment to answer it.
void Drag(int x, int y, int dx, int dy, const QString& display) {
    const auto at = [&](int px, int py) { Output("xdotool", {"mousemove", QString::number(px), QString::number(py)}, display); };
    at(x, y);
    QThread::msleep(100);
    Output("xdotool", {"mousedown", "1"}, display);
    QThread::msleep(100);
    for (int i = 1; i <= 4; ++i) at(x + dx * i / 4, y + dy * i / 4);
    QThread::msleep(100);
    Output("xdotool", {"mouseup", "1"}, display);
    QThread::msleep(400);
}


class LauncherEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        root = QFileInfo(root_.path()).canonicalFilePath();
        for (const char* folder : {"Opalrun/Tasks", "bin", "home", "runtime", "docs", "My Folder", "scripts"})
            ASSERT_TRUE(QDir(root).mkpath(folder));
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // App.Path is the binary's own folder: the program goes into the test's folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(OPALRUN_BINARY), program()));
        QFile::setPermissions(program(), QFile::permissions(program()) | QFile::ExeOwner);
        record = root + "/opened.txt";
        WriteAll(root + "/bin/xdg-open", "#!/bin/sh\nprintf '%s|xdg-open|%s\\n' \"$(pwd -P)\" \"$*\" >> \"$OPENED\"\n",
                 true);
    }

    QString folder() const { return root + "/Opalrun"; }
    QString program() const { return folder() + "/opalrun"; }

    QProcessEnvironment Environment(bool offscreen) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (offscreen) env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PATH", root + "/bin:" + env.value("PATH"));
        env.insert("HOME", root + "/home");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("OPENED", record);
        return env;
    }

    // The lines recorded by the openers of a run that RunToTheEnd saw end.
    QSet<QString> Recorded() const {
        const QStringList lines = QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts);
        return QSet<QString>(lines.begin(), lines.end());
    }

    // Starts the program with `arguments` under a wrapper that ends once the program and
    // every process it started (the openers, which it leaves running on their own) have
    // ended: the wrapper is their subreaper, so they become its children when the
    // program ends, and it waits for each. So once the wrapper has ended, the record
    // holds all that the run opened. The wrapper writes the program's process number to
    // the record's ".pid" file, forwards termination signals to it, ends with its exit
    // status (128 + the signal when one killed it) and takes it along when killed.
    void Start(QProcess& run, const QStringList& arguments, const QProcessEnvironment& env) {
        static const char* const kWrapper = R"py(
import ctypes, os, signal, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
child = os.fork()
if child == 0:
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG: it goes with the wrapper
    # Ctrl+C reaches a terminal's foreground job: a harness running the tests in the
    # background may have left SIGINT ignored, and the program keeps an inherited ignore.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(s, lambda number, frame: os.kill(child, number))
with open(os.environ["OPENED"] + ".tmp", "w") as f: f.write(str(child))
os.rename(os.environ["OPENED"] + ".tmp", os.environ["OPENED"] + ".pid")
def bus_daemons():
    # A session bus started on demand (dbus-launch) lives on after the program and never
    # ends by itself: it is no opener, and it is stopped rather than waited for.
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/" + entry + "/stat") as f: stat = f.read()
        except (OSError, ValueError):
            continue
        name, rest = stat[stat.find("(") + 1:stat.rfind(")")], stat[stat.rfind(")") + 2:].split()
        if rest[1] == str(os.getpid()) and name in ("dbus-daemon", "dbus-launch"): found.append(int(entry))
    return found
status = 0
while True:
    try:
        pid, waited = os.wait()
    except ChildProcessError:
        break
    if pid == child:
        status = waited
        for daemon in bus_daemons(): os.kill(daemon, signal.SIGTERM)
sys.exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))
)py";
        run.setProcessEnvironment(env);
        run.start("/usr/bin/python3", QStringList{"-c", kWrapper, program()} + arguments);
    }
    // Start, then the end of the run and of all it opened (false when that did not come
    // within the guard: the run is killed).
    bool RunToTheEnd(QProcess& run, const QStringList& arguments, const QProcessEnvironment& env) {
        Start(run, arguments, env);
        if (run.waitForFinished(kGuardMs)) return true;
        run.kill();
        run.waitForFinished();
        return false;
    }

    // An opener that records its item and, at its first call, sends `signal` to the
    // launcher (whose process number the test writes to pidFile()): the signal then
    // arrives while the task run is under way, whatever the machine's speed.
    void SignallingOpener(int signal) {
        WriteAll(root + "/bin/xdg-open",
                 "#!/bin/sh\n"
                 "printf '%s|xdg-open|%s\\n' \"$(pwd -P)\" \"$*\" >> \"$OPENED\"\n"
                 "if mkdir \"$OPENED.signalled\" 2>/dev/null; then\n"
                 "  n=0; while [ ! -s \"$OPENED.pid\" ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done\n"
                 "  kill -" + QByteArray::number(signal) + " \"$(cat \"$OPENED.pid\")\"\n"
                 "fi\n",
                 true);
    }
    // Starts the launcher with `env` and its start-up trace; what it wrote to its error
    // output until its start-up ended ("opalrun: start-up-done" when it did).
    QByteArray StartUntilStartedUp(QProcess& launcher, QProcessEnvironment env) {
        env.insert("OPALRUN_TRACE_STARTUP", "1");
        Start(launcher, {}, env);
        if (!launcher.waitForStarted(kGuardMs)) return {};
        return ErrorsUntilStartedUp(launcher);
    }
    // A task of `count` web addresses, far more than a run opens before a signal stops it.
    static QByteArray ManyLines(int count) {
        QByteArray lines;
        for (int i = 1; i <= count; ++i) lines += "https://example.org/item/" + QByteArray::number(i) + "\r\n";
        return lines;
    }
    // The number of items opened by a run that has ended (its openers with it).
    int OpenedCount() const { return QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts).size(); }

    QTemporaryDir root_;
    QString root;
    QString record;
};

// Where the icon sits in the tray: the centre of the program's small docked window.
QPoint TrayIconPosition(const QString& display) {
    QPoint centre(-1, -1);
    for (const QString& id : Output("xdotool", {"search", "--class", "opalrun"}, display).split('\n', Qt::SkipEmptyParts)) {
        QMap<QString, int> g;
        for (const QString& line : Output("xdotool", {"getwindowgeometry", "--shell", id}, display).split('\n'))
            if (line.contains('=')) g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        if (g.value("WIDTH") > 0 && g.value("WIDTH") <= 64 && g.value("HEIGHT") <= 64)
            centre = QPoint(g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] / 2);
    }
    return centre;
}

// The icon's place once it has docked (the tray may take it after the start-up's end).
QPoint IconInTheTray(const QString& display) {
    QPoint icon(-1, -1);
    Eventually([&] {
        icon = TrayIconPosition(display);
        return icon.x() >= 0;
    });
    return icon;
}

// A right click on the icon, and the keys go to its menu once it shows (a window of its own).
void OpenTrayMenu(const QPoint& icon, const QString& display) {
    const qsizetype shown = VisibleWindows(display).size();
    Output("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"}, display);
    Eventually([&] { return VisibleWindows(display).size() > shown; });
    QThread::msleep(100);
}

TEST_F(LauncherEndToEnd, ACommandLineRunOpensEveryLineAndEndsWithoutTraces) {
    WriteAll(root + "/docs/My Report.txt", "report");
    WriteAll(root + "/scripts/hello.sh", "#!/bin/sh\nprintf '%s|script|%s\\n' \"$(pwd -P)\" \"$*\" >> \"$OPENED\"\n",
             true);
    const QByteArray lines = "https://example.org/news/today\r\n"
                             "\"" + (root + "/docs/My Report.txt").toUtf8() + "\"\r\n"
                             + (root + "/My Folder").toUtf8() + "\r\n"
                             + (root + "/scripts/hello.sh").toUtf8() + "\r\n"
                             "\r\n"
                             "   \r\n";
    WriteAll(folder() + "/Tasks/morning.txt", lines);

    QProcess run;
    run.setWorkingDirectory(root + "/home");
    ASSERT_TRUE(RunToTheEnd(run, {folder() + "/Tasks/morning.txt"}, Environment(false)))  // no display at all
        << "the run ends by itself";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    const QSet<QString> expected{
        root + "/home|xdg-open|https://example.org/news/today",  // a web address keeps the current folder
        root + "/docs|xdg-open|" + root + "/docs/My Report.txt",
        root + "|xdg-open|" + root + "/My Folder",
        root + "/scripts|script|",
    };
    EXPECT_EQ(Recorded(), expected);
    EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini")) << "a command-line run writes no settings";
}

// The run shows nothing, so it makes no application and loads no display platform: one
// that cannot be loaded at all does not stop it.
TEST_F(LauncherEndToEnd, ACommandLineRunNeedsNoDisplayPlatform) {
    WriteAll(folder() + "/Tasks/one.txt", "https://example.org/a\r\nhttps://example.org/b\r\n");
    QProcessEnvironment env = Environment(false);
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    QProcess run;
    run.setWorkingDirectory(root + "/home");
    ASSERT_TRUE(RunToTheEnd(run, {folder() + "/Tasks/one.txt"}, env));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QSet<QString> expected{root + "/home|xdg-open|https://example.org/a", root + "/home|xdg-open|https://example.org/b"};
    EXPECT_EQ(Recorded(), expected);
}

// The command line is the path as given: in quotes it names no file.
TEST_F(LauncherEndToEnd, AQuotedCommandLineOpensNothing) {
    WriteAll(folder() + "/Tasks/one.txt", "https://example.org/\r\n");
    QProcess run;
    ASSERT_TRUE(RunToTheEnd(run, {"\"" + folder() + "/Tasks/one.txt\""}, Environment(false)));
    EXPECT_NE(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardError().contains("cannot open the task file \"" + folder().toUtf8()));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini"));
}

// A task file that cannot be read: the run says which and why on its error output,
// and its exit status says it failed; a named pipe is refused, never waited on.
TEST_F(LauncherEndToEnd, ACommandLineRunSaysWhatItCouldNotOpenAndFails) {
    ASSERT_TRUE(QDir(folder()).mkpath("Tasks/a folder.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder() + "/Tasks/pipe.txt").constData(), 0600), 0);
    const struct {
        QStringList arguments;
        QString path;  // as the run names it
        QByteArray why;
    } cases[] = {
        {{folder() + "/Tasks/missing.txt"}, folder() + "/Tasks/missing.txt", "there is no such file"},
        {{folder() + "/Tasks/a", "folder.txt"}, folder() + "/Tasks/a folder.txt", "it is a folder"},
        {{folder() + "/Tasks/pipe.txt"}, folder() + "/Tasks/pipe.txt", "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QProcess run;
        ASSERT_TRUE(RunToTheEnd(run, c.arguments, Environment(false))) << "the run ends by itself";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 1);
        const QByteArray errors = run.readAllStandardError();
        EXPECT_TRUE(errors.contains("opalrun: cannot open the task file " + c.path.toUtf8() + ": " + c.why))
            << errors.toStdString();
    }
    EXPECT_FALSE(QFile::exists(record)) << "nothing was opened";
    EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini"));
}

// With no display at all the window and the icon could only be drawn where nobody sees
// them: a normal run says that it needs a display and ends, before it reads or writes
// anything.
TEST_F(LauncherEndToEnd, WithoutAnyDisplayANormalRunSaysItNeedsOneAndEnds) {
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, Environment(false));
    ASSERT_FALSE(errors.contains("opalrun: start-up-done")) << "it started up invisibly";
    ASSERT_TRUE(launcher.state() == QProcess::NotRunning || launcher.waitForFinished(kGuardMs));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 1);
    EXPECT_TRUE((errors + launcher.readAllStandardError()).contains("opalrun: no display")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini"));
    EXPECT_FALSE(QFile::exists(folder() + "/log.txt"));
}

// DISPLAY naming an X display that takes no connection (a stale variable, a server not up
// yet, no X authority): a normal run says so and ends with 1, as without any display; a
// command-line run, which shows nothing, still opens its lines.
TEST_F(LauncherEndToEnd, ADisplayThatDoesNotAnswerIsSaidAndACommandLineRunStillWorks) {
    if (!Installed("Xvfb") || !Installed("xauth")) GTEST_SKIP() << "needs Xvfb and xauth";
    // A display number with no server behind it.
    QString nobody;
    for (int n = 1000; n < 1100 && nobody.isEmpty(); ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            nobody = QStringLiteral(":%1").arg(n);
    ASSERT_FALSE(nobody.isEmpty());
    // A server that lets in only those holding its cookie, which the program lacks.
    WriteAll(root + "/empty-authority", "");
    QProcess xauth;
    xauth.start("xauth", {"-f", root + "/server-authority", "add", ":0", ".", "0123456789abcdef0123456789abcdef"});
    ASSERT_TRUE(xauth.waitForFinished(kGuardMs) && xauth.exitCode() == 0);
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-auth", root + "/server-authority", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(kGuardMs));
    QByteArray number;
    ASSERT_TRUE(Eventually([&] {
        xvfb.waitForReadyRead(100);
        number += xvfb.readAllStandardOutput();
        return number.contains('\n');
    }));
    const QString refusing = ":" + QString::fromLatin1(number.trimmed());
    WriteAll(folder() + "/Tasks/one.txt", "https://example.org/a\r\n");

    for (const QString& display : {nobody, refusing}) {
        SCOPED_TRACE(display.toStdString());
        QProcessEnvironment env = Environment(false);
        env.insert("DISPLAY", display);
        env.insert("XAUTHORITY", root + "/empty-authority");
        QProcess launcher;
        const QByteArray errors = StartUntilStartedUp(launcher, env);
        ASSERT_TRUE(launcher.state() == QProcess::NotRunning || launcher.waitForFinished(kGuardMs));
        EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launcher.exitCode(), 1);
        const QByteArray said = errors + launcher.readAllStandardError();
        EXPECT_TRUE(said.contains("opalrun: DISPLAY=" + display.toUtf8() + " names an X display that does not answer"))
            << said.toStdString();
        EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini"));

        QFile::remove(record);
        QProcess run;
        run.setWorkingDirectory(root + "/home");
        ASSERT_TRUE(RunToTheEnd(run, {folder() + "/Tasks/one.txt"}, env));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_EQ(Recorded(), QSet<QString>{root + "/home|xdg-open|https://example.org/a"});
    }
    xvfb.terminate();
    xvfb.waitForFinished(kGuardMs);
}

TEST_F(LauncherEndToEnd, ACommandLineRunOpensWhatUsersWriteInOtherEditors) {
    // A byte-order mark first, an address with a Latin-1 byte, a line holding a NUL, a
    // line of a megabyte (a folder in half a million pairs of quotes) and a last line.
    const QByteArray folderPath = (root + "/My Folder").toUtf8();
    const QByteArray quotes(500000, '"');
    QByteArray lines = "\xEF\xBB\xBF" + folderPath + "\r\n"
                       "https://example.org/caf\xE9\r\n" +
                       QByteArray("/tmp\0/x\r\n", 9) + quotes + folderPath + quotes + "\r\n"
                       "https://example.org/last\r\n";
    WriteAll(folder() + "/Tasks/edited.txt", lines);

    QProcess run;
    run.setWorkingDirectory(root + "/home");
    ASSERT_TRUE(RunToTheEnd(run, {folder() + "/Tasks/edited.txt"}, Environment(false))) << "the run ends by itself";
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    const QSet<QString> recorded = Recorded();
    EXPECT_TRUE(recorded.contains(root + "/home|xdg-open|https://example.org/last"));
    const QByteArray bytes = ReadAll(record);
    EXPECT_EQ(bytes.count('\n'), 4) << bytes.toStdString();
    // The first line and the long one.
    EXPECT_EQ(bytes.count(root.toUtf8() + "|xdg-open|" + folderPath + "\n"), 2) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("|xdg-open|https://example.org/caf\xE9\n"));
    EXPECT_FALSE(bytes.contains("/tmp\n")) << "the NUL line opens nothing";
}

TEST_F(LauncherEndToEnd, TheLauncherRunsUntilATerminationSignalAndSavesOnItsWay) {
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    QProcessEnvironment env = Environment(true);
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, env);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();
    EXPECT_FALSE(launcher.waitForFinished(1000)) << "the launcher keeps running";
    ASSERT_EQ(launcher.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs));
    // The clean end leaves by the signal, as its sender expects (the wrapper says 128 + it).
    const QByteArray rest = launcher.readAllStandardError();
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << rest.toStdString();
    EXPECT_FALSE(rest.contains("did not begin its shutdown")) << "no watchdog on the way";
    EXPECT_EQ(ReadAll(folder() + "/Opalrun.ini"), "WINHEIGHT, 2376 \r\n");
    // Without a tray (offscreen) the start-up queued a note; the normal end wrote it.
    EXPECT_TRUE(ReadAll(folder() + "/log.txt").contains("No system tray took the icon"))
        << ReadAll(folder() + "/log.txt").toStdString();
    EXPECT_FALSE(QFile::exists(record)) << "starting opens no task";
}

TEST_F(LauncherEndToEnd, UnderARealTrayTheIconsMenuQuitsTheProgram) {
    if (!Installed("Xvfb") || !Installed("trayer") || !Installed("xdotool"))
        GTEST_SKIP() << "needs Xvfb, trayer and xdotool";
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    TrayDisplay x;
    ASSERT_TRUE(x.Start()) << x.failure.toStdString();

    QProcessEnvironment env = Environment(false);
    OnDisplay(env, x.display);
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, env);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();

    // The icon is the program's small window docked in the tray.
    const QPoint icon = IconInTheTray(x.display);
    ASSERT_GE(icon.x(), 0) << "the icon is in the tray";
    OpenTrayMenu(icon, x.display);
    Output("xdotool", {"key", "Down", "Return"}, x.display);  // the menu's first entry: Quit

    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "Quit in the tray menu ends the program";
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0);
    EXPECT_TRUE(ReadAll(folder() + "/Opalrun.ini").startsWith("WINHEIGHT, "));
    EXPECT_FALSE(ReadAll(folder() + "/log.txt").contains("No system tray")) << "the tray took the icon";
}

TEST_F(LauncherEndToEnd, ASignalDuringATrayMenuTaskStopsTheRunThenEndsCleanly) {
    if (!Installed("Xvfb") || !Installed("trayer") || !Installed("xdotool"))
        GTEST_SKIP() << "needs Xvfb, trayer and xdotool";
    constexpr int kLines = 2000;
    // Two names that differ only in case: the scan keeps one and queues a log entry,
    // which only a normal end writes.
    WriteAll(folder() + "/Tasks/many.txt", ManyLines(kLines));
    WriteAll(folder() + "/Tasks/MANY.txt", ManyLines(kLines));
    SignallingOpener(SIGTERM);
    TrayDisplay x;
    ASSERT_TRUE(x.Start()) << x.failure.toStdString();

    QProcessEnvironment env = Environment(false);
    OnDisplay(env, x.display);
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, env);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();

    const QPoint icon = IconInTheTray(x.display);
    ASSERT_GE(icon.x(), 0) << "the icon is in the tray";
    OpenTrayMenu(icon, x.display);
    Output("xdotool", {"key", "Down", "Down", "Return"}, x.display);  // Quit, then the task

    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "the signal ends the program";
    const QByteArray rest = launcher.readAllStandardError();
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << rest.toStdString();
    EXPECT_FALSE(rest.contains("did not begin its shutdown")) << rest.toStdString();
    EXPECT_TRUE(QFile::exists(record + ".signalled")) << "the task ran from the tray menu";
    const int opened = OpenedCount();
    EXPECT_GE(opened, 1);
    EXPECT_LT(opened, kLines) << "the run stopped at the signal";
    EXPECT_TRUE(ReadAll(folder() + "/Opalrun.ini").startsWith("WINHEIGHT, ")) << "the settings were saved";
    EXPECT_TRUE(ReadAll(folder() + "/log.txt").contains("skipping")) << "the queued log entry was written";
}

TEST_F(LauncherEndToEnd, ASignalWhileTheFirstStartsMessageIsOpenClosesItAndEndsCleanly) {
    if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    // No tray host: the start-up queues its note, and the empty Tasks folder brings the
    // message, the only window shown until it is closed.
    TrayDisplay x;
    ASSERT_TRUE(x.Start(false)) << x.failure.toStdString();
    QProcessEnvironment env = Environment(false);
    OnDisplay(env, x.display);
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, env);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();
    const QString box =
        Output("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Opalrun$"}, x.display).trimmed();
    ASSERT_FALSE(box.isEmpty()) << "the message is open";

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "the signal does not wait for the message to be closed";
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.readAllStandardError().toStdString();
    EXPECT_EQ(ReadAll(folder() + "/Opalrun.ini"), "WINHEIGHT, 2376 \r\n");
    EXPECT_TRUE(ReadAll(folder() + "/log.txt").contains("No system tray took the icon"));
}

TEST_F(LauncherEndToEnd, CtrlCOrKillEndsACommandLineRunBetweenItems) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QFile::remove(record);
        QDir().rmdir(record + ".signalled");
        QFile::remove(record + ".pid");
        constexpr int kLines = 2000;
        WriteAll(folder() + "/Tasks/many.txt", ManyLines(kLines));
        SignallingOpener(signal);
        QProcess run;
        ASSERT_TRUE(RunToTheEnd(run, {folder() + "/Tasks/many.txt"}, Environment(false)));
        // Stopped between items, then ended by the signal: a script that ran it stops too.
        const QByteArray errors = run.readAllStandardError();
        EXPECT_EQ(run.exitCode(), 128 + signal) << errors.toStdString();
        EXPECT_FALSE(errors.contains("did not begin its shutdown")) << errors.toStdString();
        const int opened = OpenedCount();
        EXPECT_GE(opened, 1);
        EXPECT_LT(opened, kLines) << "the run stopped at the signal";
        EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini"));
    }
}

// At twice the scale, under a window manager: the window has the height its twips ask
// for, a drag of its frame cannot take it below the layout's least height, a click on
// the icon brings it back from minimized, and the stored height is the one it has.
TEST_F(LauncherEndToEnd, UnderAWindowManagerTheFrameKeepsTheLayoutsLimits) {
    if (!Installed("Xvfb") || !Installed("trayer") || !Installed("xdotool") || !Installed("openbox") ||
        !Installed("xwininfo"))
        GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool and xwininfo";
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    TrayDisplay x;
    ASSERT_TRUE(x.Start(true, true)) << x.failure.toStdString();

    QProcessEnvironment env = Environment(false);
    OnDisplay(env, x.display);
    env.insert("QT_SCALE_FACTOR", "2");
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, env);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();

    QString icon;
    // The tray docks the icon on its own time.
    Eventually([&] {
        for (const QString& id : VisibleWindows(x.display))
            if (WindowGeometry(id, x.display).value("HEIGHT") <= 64) icon = id;
        return !icon.isEmpty();
    });
    ASSERT_FALSE(icon.isEmpty()) << "the icon is in the tray";
    const QMap<QString, int> i = WindowGeometry(icon, x.display);
    const auto clickIcon = [&] {
        Output("xdotool", {"mousemove", QString::number(i["X"] + i["WIDTH"] / 2), QString::number(i["Y"] + i["HEIGHT"] / 2),
                           "click", "1"},
               x.display);
    };
    const auto mainWindow = [&] {
        for (const QString& id : VisibleWindows(x.display))
            if (WindowGeometry(id, x.display).value("HEIGHT") > 64) return id;
        return QString();
    };
    clickIcon();
    ASSERT_TRUE(Eventually([&] { return !mainWindow().isEmpty(); })) << "a left click shows the window";
    const QString window = mainWindow();
    // The window manager's frame arrives after the window.
    ASSERT_TRUE(Eventually([&] {
        return Output("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}, x.display).contains("=");
    })) << "the window manager framed the window";
    QMap<QString, int> g = WindowGeometry(window, x.display);
    // 3156 x 2376 twips are 210 x 158 device-independent pixels, 420 x 316 device pixels
    // less the frame, which the window manager draws a few pixels thick.
    EXPECT_EQ(g["WIDTH"], 416);
    EXPECT_GE(g["HEIGHT"], 280) << "the frame is counted once";
    EXPECT_LE(g["HEIGHT"], 300);
    const int least = g["HEIGHT"];

    // A quick drag of the bottom edge upwards, and of a lower corner inwards.
    Drag(g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] + 2, 0, -200, x.display);
    g = WindowGeometry(window, x.display);
    EXPECT_EQ(g["HEIGHT"], least) << "no drag goes below the least height";
    Drag(g["X"] + 2, g["Y"] + g["HEIGHT"] + 2, 150, -100, x.display);
    g = WindowGeometry(window, x.display);
    EXPECT_EQ(g["WIDTH"], 416) << "the width stays";
    EXPECT_EQ(g["HEIGHT"], least);
    // Taller by 200 device pixels, 100 device-independent ones (1500 twips), once the
    // window has room below it.
    Output("xdotool", {"windowmove", window, "100", "100"}, x.display);
    ASSERT_TRUE(Eventually([&] { return WindowGeometry(window, x.display).value("X") < 200; }));
    g = WindowGeometry(window, x.display);
    Drag(g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] + 2, 0, 200, x.display);
    EXPECT_TRUE(Eventually([&] { return WindowGeometry(window, x.display).value("HEIGHT") == least + 200; }))
        << WindowGeometry(window, x.display).value("HEIGHT");

    Output("xdotool", {"windowminimize", window}, x.display);
    EXPECT_TRUE(Eventually([&] { return mainWindow().isEmpty(); })) << "minimized";
    clickIcon();
    EXPECT_TRUE(Eventually([&] { return mainWindow() == window; })) << "a left click restores a minimized window";

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs));
    const QByteArray settings = ReadAll(folder() + "/Opalrun.ini");
    ASSERT_TRUE(settings.startsWith("WINHEIGHT, ")) << settings.toStdString();
    const double stored = settings.mid(11).trimmed().toDouble();
    EXPECT_NEAR(stored, 2376 + 1500, 30) << "the height the window has";
}


class TrayEndToEnd : public LauncherEndToEnd {
protected:
    // The launcher under openbox and a tray on a 1280 x 800 screen at this scale; what
    // went wrong ("" when it came up with its icon docked in the tray).
    std::string StartInTray(const QString& scale) {
        if (!display.Start(true, true, "1280x800x24")) return "no display with a window manager and a tray: " + display.failure.toStdString();
        QProcessEnvironment env = Environment(false);
        OnDisplay(env, display.display);
        env.insert("QT_SCALE_FACTOR", scale);
        const QByteArray errors = StartUntilStartedUp(launcher, env);
        if (!errors.contains("opalrun: start-up-done")) return "no start-up: " + errors.toStdString();
        // Until the tray docks the icon its window may show elsewhere.
        icon = DockedIcon(display.display, 800);
        return icon.isEmpty() ? "the icon is not in the tray" : "";
    }
    void TearDown() override {
        if (launcher.state() == QProcess::NotRunning) return;
        launcher.kill();
        launcher.waitForFinished(5000);
    }
    QString ClickIconUntilShown(const char* button, const QString& except = {}) {
        return e2e::ClickIconUntilShown(icon, button, display.display, except);
    }
    QString ShownWindow(const QString& except = {}) const { return e2e::ShownWindow(display.display, except); }
    bool Skipped() {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "openbox", "xwininfo", "xprop"})
            if (!Installed(tool)) return true;
        return false;
    }

    TrayDisplay display;
    QProcess launcher;
    QMap<QString, int> icon;
};

// The start-up reads the splash picture and draws the menu bar without loading any of
// Qt's image-format plug-ins (and the libraries they pull in), which asking them about
// every picture read would: the splash, the window and the icon come up all the same.
TEST_F(TrayEndToEnd, TheStartUpLoadsNoImagePlugIn) {
    if (Skipped()) GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool, xwininfo and xprop";
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    ASSERT_EQ(StartInTray("1"), "");
    const QByteArray pid = ReadAll(record + ".pid");
    ASSERT_FALSE(pid.isEmpty());
    const QByteArray maps = ReadAll("/proc/" + QString::fromLatin1(pid) + "/maps");
    ASSERT_TRUE(maps.contains("libQt6Gui")) << "the launcher's own map";
    EXPECT_FALSE(maps.contains("/imageformats/")) << maps.toStdString();
    // The window is whole: its menu bar and list are there when it shows.
    EXPECT_FALSE(ClickIconUntilShown("1").isEmpty()) << "a left click shows the window";
    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    EXPECT_TRUE(launcher.waitForFinished(kGuardMs));
}

// Left clicks on the icon, each followed by Run (which hides the window), under a window
// manager: the window comes back at the same place and size every time, whole on the
// screen, with Run where it was.
class RepeatedTrayShows : public TrayEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(RepeatedTrayShows, EveryLeftClickShowsTheWindowAtOnePlaceInsideTheScreen) {
    if (Skipped()) GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool, xwininfo and xprop";
    const QString address = "https://example.org/";
    WriteAll(folder() + "/Tasks/daily.txt", address.toUtf8() + "\r\n");
    ASSERT_EQ(StartInTray(GetParam()), "");
    const double scale = QString(GetParam()).toDouble();

    QMap<QString, int> first;
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const QString window = ClickIconUntilShown("1");
        ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
        const QMap<QString, int> g = SettledGeometry(window, display.display);
        const QList<int> frame = FrameExtents(window, display.display);
        ASSERT_EQ(frame.size(), 4);
        if (n == 1) first = g;
        EXPECT_EQ(GeometryText(g), GeometryText(first));
        EXPECT_GE(g["X"] - frame[0], 0);
        EXPECT_LE(g["X"] + g["WIDTH"] + frame[1], 1280) << "the frame's right edge";
        EXPECT_GE(g["Y"] - frame[2], 0);
        EXPECT_LE(g["Y"] + g["HEIGHT"] + frame[3], 800) << "the frame's bottom edge";

        // Run: 2646 twips from the inner left edge, 13 pixels below a menu bar of about 22.
        Output("xdotool",
               {"mousemove", QString::number(g["X"] + qRound(2646 / 15.0 * scale)),
                QString::number(g["Y"] + qRound(35 * scale)), "click", "1"},
               display.display);
        ASSERT_TRUE(Eventually([&] { return ShownWindow().isEmpty(); })) << "Run hides the window";
        ASSERT_TRUE(Eventually([&] {
            return QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts).size() >= n;
        })) << "Run opened the task";
    }
    const QStringList opened = QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(opened.size(), 8);
    for (const QString& line : opened) EXPECT_TRUE(line.endsWith("|xdg-open|" + address)) << line.toStdString();

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    EXPECT_TRUE(launcher.waitForFinished(kGuardMs));
}

INSTANTIATE_TEST_SUITE_P(Scales, RepeatedTrayShows, ::testing::Values("1", "1.25", "2"));

// A tray menu of many tasks on a 1280 x 800 screen: it lies inside the screen, and the
// keys reach its last entries (Show Main, Dismiss Menu) and, back at its top, Quit.
class LargeTrayMenus : public TrayEndToEnd, public ::testing::WithParamInterface<std::tuple<int, const char*>> {};

TEST_P(LargeTrayMenus, TheMenuLiesOnTheScreenAndTheKeysReachEveryEnd) {
    if (Skipped()) GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool, xwininfo and xprop";
    const auto [tasks, scale] = GetParam();
    for (int i = 0; i < tasks; ++i)
        WriteAll(folder() + QStringLiteral("/Tasks/task %1.txt").arg(i, 5, 10, QChar(u'0')), "https://example.org/\r\n");
    ASSERT_EQ(StartInTray(scale), "");

    // The menu's window, beside the main window when that is shown.
    const auto openMenu = [&](const QString& mainWindow) {
        const QString menu = ClickIconUntilShown("3", mainWindow);
        EXPECT_FALSE(menu.isEmpty()) << "a right click opens the menu";
        return menu;
    };
    const QString menu = openMenu({});
    ASSERT_FALSE(menu.isEmpty());
    const QMap<QString, int> g = WindowGeometry(menu, display.display);
    EXPECT_GE(g["X"], 0);
    EXPECT_GE(g["Y"], 0);
    EXPECT_LE(g["X"] + g["WIDTH"], 1280) << GeometryText(g);
    EXPECT_LE(g["Y"] + g["HEIGHT"], 800) << GeometryText(g);
    EXPECT_LT(g["WIDTH"], 640) << "one column: " << GeometryText(g);

    // End, then Up: Show Main.
    Output("xdotool", {"key", "End", "Up", "Return"}, display.display);
    QString window;
    ASSERT_TRUE(Eventually([&] { return !(window = ShownWindow(menu)).isEmpty(); })) << "Show Main shows the window";
    // Once the window manager has framed it and it stands still: a right click in the
    // moment the manager is still mapping it may open no menu.
    SettledGeometry(window, display.display);

    // End, then Home: Quit, the first entry.
    ASSERT_FALSE(openMenu(window).isEmpty());
    Output("xdotool", {"key", "End", "Home", "Return"}, display.display);
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "Quit ends the program";
    EXPECT_EQ(launcher.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(record)) << "no task was chosen on the way";
}

INSTANTIATE_TEST_SUITE_P(TasksAndScales, LargeTrayMenus,
                         ::testing::Combine(::testing::Values(200, 1000, 10000), ::testing::Values("1", "2")));

// The update service on 127.0.0.1: tests/online/testserver.py serving a folder of its
// own; "/versions/NAME" gives a file of it, "/stalled/..." never answers.
class UpdateServer {
public:
    bool Start() {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start("/usr/bin/python3", {ONLINE_TEST_SERVER, dir_.path()});
        if (!server_.waitForStarted(kGuardMs)) return false;
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && clock.elapsed() < kGuardMs) {
            server_.waitForReadyRead(100);
            line += server_.readAllStandardOutput();
        }
        port_ = line.mid(line.indexOf(' ') + 1).trimmed().toInt();
        return port_ > 0;
    }
    ~UpdateServer() {
        server_.terminate();
        if (!server_.waitForFinished(kGuardMs)) server_.kill();
        server_.waitForFinished(1000);
    }
    void Put(const QString& name, const QByteArray& bytes) const { WriteAll(dir_.path() + "/" + name, bytes); }
    QString Host(const QString& prefix = {}) const { return "http://127.0.0.1:" + QString::number(port_) + prefix; }

private:
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
};

// The updater window once it shows ("" once the guard has passed).
QString UpdaterWindow(const QString& display) {
    QString id;
    Eventually([&] {
        id = Output("xdotool", {"search", "--onlyvisible", "--name", "^Opalrun Updater$"}, display).trimmed();
        return !id.isEmpty();
    });
    return id.section('\n', 0, 0);
}

// Opens a menu of the main window's menu bar as a user does: a click on File, then Right
// for each menu further along; then `downs` times Down and Return.
void ChooseFromMenu(const QMap<QString, int>& window, int rights, int downs, const QString& display) {
    const qsizetype shown = VisibleWindows(display).size();
    Output("xdotool", {"mousemove", QString::number(window["X"] + 18), QString::number(window["Y"] + 8), "click", "1"},
           display);
    // The keys go to the menu once it is there (a window of its own).
    Eventually([&] { return VisibleWindows(display).size() > shown; });
    QThread::msleep(100);
    QStringList keys{"key"};
    for (int i = 0; i < rights; ++i) keys << "Right";
    for (int i = 0; i < downs; ++i) keys << "Down";
    keys << "Return";
    Output("xdotool", keys, display);
}

class UpdateEndToEnd : public LauncherEndToEnd {
protected:
    // The launcher on its own X display (no tray, so its window shows) with the update
    // host at `host`; false when it did not come up.
    bool StartLauncher(const QString& host) {
        if (!display_.Start(false)) {
            startFailure = "no display: " + display_.failure;
            return false;
        }
        QProcessEnvironment env = Environment(false);
        OnDisplay(env, display_.display);
        env.insert("OPALRUN_MAKER_HOST", host);
        const QByteArray errors = StartUntilStartedUp(launcher, env);
        if (!errors.contains("opalrun: start-up-done")) {
            startFailure = "no start-up: " + errors + launcher.readAllStandardError();
            return false;
        }
        startFailure = "no window";
        return Eventually([&] {
            for (const QString& id : VisibleWindows(display_.display)) {
                main = WindowGeometry(id, display_.display);
                if (main.value("HEIGHT") > 64) return true;
            }
            return false;
        });
    }
    void CheckForUpdate() { ChooseFromMenu(main, 1, 2, display_.display); }  // Help: About, Quick start, Check
    void FileQuit() { ChooseFromMenu(main, 0, 2, display_.display); }        // File: Rescan, Quit
    QString display() const { return display_.display; }
    void QuitDuringAWaitingCheck(bool bySignal);

    QProcess launcher;
    QMap<QString, int> main;
    QByteArray startFailure;  // why StartLauncher gave false

private:
    TrayDisplay display_;
};

TEST_F(UpdateEndToEnd, HelpCheckForUpdateAsksTheUpdateHostAndFileQuitEnds) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("xwininfo"))
        GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    server.Put("Opalrun_current.txt", "0.0.1\r\n" + server.Host("/file/OpalrunUpd@@@.exe").toUtf8() + "\r\n");
    ASSERT_TRUE(StartLauncher(server.Host())) << startFailure.constData();

    CheckForUpdate();
    ASSERT_FALSE(UpdaterWindow(display()).isEmpty()) << "the update window shows";
    // The outcome is logged at once, as the check ends.
    ASSERT_TRUE(Eventually([&] {
        return ReadAll(folder() + "/log.txt").contains("Already up to date (Available version is 0.0.1)");
    })) << ReadAll(folder() + "/log.txt").toStdString();

    FileQuit();
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "File > Quit ends the program";
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0);
    const QByteArray log = ReadAll(folder() + "/log.txt");
    EXPECT_TRUE(log.contains("Proxy set to: 1")) << "the queued entries of the check were written at the end";
    EXPECT_TRUE(log.contains("DBG: Latest available version is 0.0.1")) << log.toStdString();
    const QByteArray settings = ReadAll(folder() + "/Opalrun.ini");
    EXPECT_TRUE(settings.startsWith("LASTUPDATECHECK,")) << settings.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + "/OpalrunUpd.exe")) << "a check downloads nothing";
}

// File > Quit (by the menu) or SIGTERM while the version file does not come: the
// program ends at once, normally, with its settings saved.
void UpdateEndToEnd::QuitDuringAWaitingCheck(bool bySignal) {
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(StartLauncher(server.Host("/stalled"))) << startFailure.constData();
    CheckForUpdate();
    ASSERT_FALSE(UpdaterWindow(display()).isEmpty()) << "the check waits with its window shown";
    QElapsedTimer clock;
    clock.start();
    if (bySignal)
        ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    else
        FileQuit();
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "the program does not wait for the server";
    EXPECT_LT(clock.elapsed(), 30000) << "long before the transfer's one-minute watchdog";
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), bySignal ? 128 + SIGTERM : 0);
    EXPECT_TRUE(ReadAll(folder() + "/Opalrun.ini").contains("WINHEIGHT, ")) << "the settings were saved";
    EXPECT_FALSE(ReadAll(folder() + "/log.txt").contains("Could not retrieve information"));
}

TEST_F(UpdateEndToEnd, FileQuitEndsTheProgramWhileACheckWaits) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("xwininfo"))
        GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
    QuitDuringAWaitingCheck(false);
}

TEST_F(UpdateEndToEnd, ATerminationSignalEndsTheProgramWhileACheckWaits) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("xwininfo"))
        GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
    QuitDuringAWaitingCheck(true);
}

// --- Ends that nothing may hold or cut short ----------------------------------------

// A share that stops answering, as an NFS or SMB server that went away: bindfs over a
// folder, its daemon stopped once mounted, so every call that reaches it waits where
// only a fatal signal gets through. The daemon is killed and the mount detached with
// the object, whatever happened (a hung mount left behind would hang the machine).
class HungShare {
public:
    bool Mount(const QString& source, const QString& mountPoint) {
        if (!Installed("bindfs") || !QFileInfo::exists("/dev/fuse")) return Fail("needs bindfs and /dev/fuse");
        mountPoint_ = mountPoint;
        daemon_.start("bindfs", {"-f", source, mountPoint});
        if (!daemon_.waitForStarted(kGuardMs)) return Fail("bindfs did not start");
        if (!Eventually([&] { return Mounted() || daemon_.state() == QProcess::NotRunning; }) || !Mounted())
            return Fail("bindfs could not mount here: " + daemon_.readAllStandardError());
        return true;
    }
    void Hang() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }
    ~HungShare() {
        if (daemon_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(daemon_.processId()), SIGKILL);  // ends a stopped one too
            daemon_.waitForFinished(kGuardMs);
        }
        if (Mounted()) {
            if (Installed("fusermount3")) QProcess::execute("fusermount3", {"-u", "-z", mountPoint_});
            if (Mounted()) QProcess::execute("umount", {"-l", mountPoint_});
        }
    }
    QByteArray failure;

private:
    bool Fail(const QByteArray& why) {
        failure = why;
        return false;
    }
    // From the mount table: nothing here may touch the mount itself.
    bool Mounted() const {
        if (mountPoint_.isEmpty()) return false;
        for (const QByteArray& line : ReadAll("/proc/self/mountinfo").split('\n'))
            if (line.split(' ').value(4) == QFile::encodeName(mountPoint_)) return true;
        return false;
    }
    QString mountPoint_;
    QProcess daemon_;
};

// What the process's main thread waits in (the kernel's name for the wait).
QByteArray MainThreadWait(qint64 pid) {
    return ReadAll(QStringLiteral("/proc/%1/task/%1/wchan").arg(pid)).trimmed();
}

// The user-interface thread waits on the hung share (a command-line run whose task file
// lies there, a start-up whose Tasks is a link into it): a termination signal still ends
// the program, the watchdog's way, within its grace.
TEST_F(LauncherEndToEnd, ATerminationSignalEndsTheProgramWaitingOnAHungShare) {
    const QString source = root + "/share", mountPoint = root + "/mnt";
    ASSERT_TRUE(QDir(root).mkpath("share/Tasks") && QDir(root).mkpath("mnt"));
    WriteAll(source + "/task.txt", "https://example.org/\r\n");
    WriteAll(source + "/Tasks/daily.txt", "https://example.org/\r\n");
    for (bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "a command-line run" : "a start-up whose Tasks is a link");
        HungShare share;
        if (!share.Mount(source, mountPoint)) GTEST_SKIP() << share.failure.toStdString();
        QStringList arguments;
        if (commandLine) {
            arguments << mountPoint + "/task.txt";
        } else {
            ASSERT_TRUE(QDir(folder() + "/Tasks").removeRecursively());
            ASSERT_TRUE(QFile::link(mountPoint + "/Tasks", folder() + "/Tasks"));
        }
        share.Hang();
        QProcess run;
        run.setProcessEnvironment(Environment(true));
        run.start(program(), arguments);
        ASSERT_TRUE(run.waitForStarted(kGuardMs));
        const qint64 pid = run.processId();
        ASSERT_TRUE(Eventually([&] { return MainThreadWait(pid) == "request_wait_answer"; }))
            << "waits in " << MainThreadWait(pid).toStdString();
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        const bool ended = run.waitForFinished(15000);
        const qint64 took = clock.elapsed();
        if (!ended) {
            run.kill();
            run.waitForFinished(kGuardMs);
        }
        const QByteArray errors = run.readAllStandardError();
        ASSERT_TRUE(ended) << "still running 15 s after the signal: " << errors.toStdString();
        EXPECT_GE(took, 4900) << "the top of the loop had its grace";
        EXPECT_LT(took, 8000);
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(run.exitCode(), SIGTERM) << "ended by the signal";
        EXPECT_TRUE(errors.contains("did not begin its shutdown within 5 s")) << errors.toStdString();
        std::printf("[ measured ] ended %lld ms after SIGTERM\n", static_cast<long long>(took));
    }
}

// The process a tracer started: its only child.
qint64 Traced(qint64 tracer) {
    return ReadAll(QStringLiteral("/proc/%1/task/%1/children").arg(tracer)).trimmed().split(' ').value(0).toLongLong();
}

// A logout right after Quit in the tray menu, while the settings file's save waits on a
// slow disk (each sync of its thread 7 s): the signal waits for the Quit, the whole save goes in, and
// the watchdog never speaks.
TEST_F(LauncherEndToEnd, ASignalRightAfterQuitWaitsForTheSlowSave) {
    if (!Installed("Xvfb") || !Installed("trayer") || !Installed("xdotool") || !Installed("strace"))
        GTEST_SKIP() << "needs Xvfb, trayer, xdotool and strace";
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    WriteAll(folder() + "/Opalrun.ini", "WINHEIGHT, 0 \r\n");  // the save writes the default
    TrayDisplay x;
    ASSERT_TRUE(x.Start()) << x.failure.toStdString();
    QProcessEnvironment env = Environment(false);
    env.insert("DISPLAY", x.display);
    env.insert("OPALRUN_TRACE_STARTUP", "1");
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.start("strace", {"-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                              "inject=fsync,fdatasync:delay_enter=7000000", program()});
    ASSERT_TRUE(launcher.waitForStarted(kGuardMs));
    const QByteArray errors = ErrorsUntilStartedUp(launcher);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();
    const qint64 pid = Traced(launcher.processId());
    ASSERT_GT(pid, 0);

    const QPoint icon = IconInTheTray(x.display);
    ASSERT_GE(icon.x(), 0) << "the icon is in the tray";
    OpenTrayMenu(icon, x.display);
    Output("xdotool", {"key", "Down", "Return"}, x.display);  // Quit
    // Once the save waits in its sync (a traced call's entry), a second on: the logout.
    const QByteArray fsync = QByteArray::number(SYS_fsync) + " ", fdatasync = QByteArray::number(SYS_fdatasync) + " ";
    ASSERT_TRUE(Eventually([&] {
        const QByteArray call = ReadAll(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid));
        return call.startsWith(fsync) || call.startsWith(fdatasync);
    })) << "the save never synced";
    QThread::msleep(1000);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs));
    const QByteArray rest = launcher.readAllStandardError();
    EXPECT_FALSE(rest.contains("did not begin its shutdown")) << rest.toStdString();
    EXPECT_EQ(ReadAll(folder() + "/Opalrun.ini"), "WINHEIGHT, 2376 \r\n") << "the whole save went in";
    EXPECT_TRUE(QFile::exists(folder() + "/log.txt")) << "and the log was written";
}

// The X server goes first: Qt leaves at once, but the session's settings and its log
// are kept all the same.
TEST_F(LauncherEndToEnd, WhenTheDisplayGoesFirstTheSettingsAndTheLogAreKept) {
    if (!Installed("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    TrayDisplay x;
    ASSERT_TRUE(x.Start(false)) << x.failure.toStdString();  // no tray: the start-up queues its note
    QProcessEnvironment env = Environment(false);
    env.insert("DISPLAY", x.display);
    QProcess launcher;
    const QByteArray errors = StartUntilStartedUp(launcher, env);
    ASSERT_TRUE(errors.contains("opalrun: start-up-done")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + "/Opalrun.ini"));

    ASSERT_TRUE(x.EndServer());
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs)) << "the program ends with its display";
    const QByteArray rest = launcher.readAllStandardError();
    EXPECT_EQ(ReadAll(folder() + "/Opalrun.ini"), "WINHEIGHT, 2376 \r\n") << rest.toStdString();
    EXPECT_TRUE(ReadAll(folder() + "/log.txt").contains("No system tray took the icon")) << rest.toStdString();
}

}  // namespace
