// Termination signals: the shutdown they ask for waits for the top of the event loop,
// and every modal display on the way is closed.
#include "tests/platform/forms_toolkit_fixture.h"

#include "platform/forms/internal.h"
#include "platform/forms/shutdown.h"
#include "platform/win32/copy.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace forms_toolkit_test;

namespace {

// A form that records what happens to it in one shared list of steps.
class StepForm : public forms::Form {
public:
    StepForm(QString name, std::vector<QString>& steps) : Form(std::move(name)), steps_(steps) {}
    std::function<void()> onLoad;
    bool refuseUnload = false;

protected:
    void Design() override { SetClientSize(3000, 1500); }
    void Form_Load() override {
        steps_.push_back(Name() + " Load");
        if (onLoad) onLoad();
    }
    void Form_QueryUnload(int& Cancel, int UnloadMode) override {
        steps_.push_back(QStringLiteral("%1 QueryUnload %2").arg(Name()).arg(UnloadMode));
        if (refuseUnload) Cancel = 1;
    }
    void Form_Unload(int&) override { steps_.push_back(Name() + " Unload"); }

private:
    std::vector<QString>& steps_;
};

class FormsShutdown : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        forms::InstallTerminationHandlers();
    }
    void TearDown() override {
        forms::RemoveTerminationHandlers();
        ToolkitTest::TearDown();
    }
    // Runs `handler` as an event handler once the loop of Run is going.
    static void AsHandler(std::function<void()> handler) {
        QTimer::singleShot(0, qApp, [handler] { forms::RunGuarded("test.handler", handler); });
    }
};

TEST_F(FormsShutdown, ASignalInAPumpIsCarriedOutOnlyOnceNothingIsOnTheStack) {
    // Where the signal arrives: in the start-up form's load, or in a handler run from
    // the loop; either pumps several times after it.
    for (bool inLoad : {true, false}) {
        SCOPED_TRACE(inLoad ? "in the load" : "in a handler");
        std::vector<QString> steps;
        StepForm main("frmMain", steps), other("frmOther", steps);
        auto work = [&] {
            other.Load();
            std::raise(SIGTERM);
            EXPECT_TRUE(forms::ShutdownRequested()) << "seen before any pump";
            for (int i = 0; i < 3; ++i) forms::DoEvents();
            EXPECT_TRUE(main.IsLoaded() && other.IsLoaded()) << "nothing unloads below a handler";
            steps.push_back("work done");
        };
        if (inLoad) main.onLoad = work;
        else main.onLoad = [&] { AsHandler(work); };
        EXPECT_EQ(forms::Run(main), 0);
        const std::vector<QString> expected{"frmMain Load",         "frmOther Load",        "work done",
                                            "frmMain QueryUnload 3", "frmOther QueryUnload 3", "frmMain Unload",
                                            "frmOther Unload"};
        EXPECT_EQ(steps, expected);
        EXPECT_TRUE(forms::ShutdownRequested()) << "carried out, and the program is ending";
    }
}

TEST_F(FormsShutdown, ASignalClosesTheOpenMessageBoxAndLaterOnesGiveTheirEscAnswerAtOnce) {
    forms::SetMsgBoxSeam({});  // real boxes
    std::vector<QString> steps;
    StepForm main("frmMain", steps);
    bool boxWasOpen = false;
    int first = 0, second = 0;
    main.onLoad = [&] {
        AsHandler([&] {
            QTimer::singleShot(50, qApp, [&] {
                boxWasOpen = QApplication::activeModalWidget() != nullptr;
                std::raise(SIGTERM);
            });
            first = forms::MsgBox("Save the changes?", forms::vbYesNoCancel);
            steps.push_back("first answered");
            second = forms::MsgBox("Disk full. Retry?", forms::vbRetryCancel);
            steps.push_back("second answered");
        });
    };
    EXPECT_EQ(forms::Run(main), 0);
    EXPECT_TRUE(boxWasOpen);
    EXPECT_EQ(first, forms::vbCancel);
    EXPECT_EQ(second, forms::vbCancel);
    EXPECT_EQ(steps, (std::vector<QString>{"frmMain Load", "first answered", "second answered",
                                           "frmMain QueryUnload 3", "frmMain Unload"}));
}

TEST_F(FormsShutdown, ASignalClosesAModalFormAndAPopUpMenu) {
    forms::SetModalSeam({});
    std::vector<QString> steps;
    StepForm main("frmMain", steps), dialog("frmDialog", steps);
    main.onLoad = [&] {
        AsHandler([&] {
            QTimer::singleShot(50, qApp, [] { std::raise(SIGTERM); });
            dialog.Show(forms::vbModal);
            steps.push_back(QStringLiteral("modal returned, visible %1").arg(dialog.Visible()));
            // A modal form shown while the request waits closes at once.
            dialog.Show(forms::vbModal);
            steps.push_back(QStringLiteral("modal returned, visible %1").arg(dialog.Visible()));
            // A menu open when a request comes is closed.
            QMenu menu;
            menu.addAction("Entry");
            QTimer::singleShot(50, qApp, [&] {
                steps.push_back(QStringLiteral("menu open %1").arg(QApplication::activePopupWidget() != nullptr));
                forms::RequestShutdown(forms::vbAppTaskManager);
            });
            menu.exec(QPoint(10, 10));
            steps.push_back("menu returned");
        });
    };
    EXPECT_EQ(forms::Run(main), 0);
    const std::vector<QString> expected{"frmMain Load",
                                        "frmDialog Load",
                                        "modal returned, visible 0",
                                        "modal returned, visible 0",
                                        "menu open 1",
                                        "menu returned",
                                        "frmMain QueryUnload 3",
                                        "frmDialog QueryUnload 3",
                                        "frmMain Unload",
                                        "frmDialog Unload"};
    EXPECT_EQ(QStringList(steps.begin(), steps.end()).join(" / ").toStdString(),
              QStringList(expected.begin(), expected.end()).join(" / ").toStdString());
}

TEST_F(FormsShutdown, WithoutRunTheRequestWaitsForTheTestsOwnLoop) {
    std::vector<QString> steps;
    StepForm form("frmA", steps);
    form.Load();
    forms::RunGuarded("test.handler", [&] {
        forms::RequestShutdown(forms::vbAppTaskManager);
        forms::DoEvents();
        steps.push_back("handler done");
    });
    EXPECT_TRUE(WaitFor([] { return forms::Forms().empty(); }));
    EXPECT_EQ(steps, (std::vector<QString>{"frmA Load", "handler done", "frmA QueryUnload 3", "frmA Unload"}));
}

// A wait outside any handler (the tests' own loops, a download waited for at the top)
// may be where a shutdown or the session's end is carried out: once its pump returns, the
// wait still sees it and ends. A form that refuses keeps the program, and its waits, going.
TEST_F(FormsShutdown, ACarriedOutShutdownEndsTheWaitsStillRunning) {
    enum How { Refused, Unloaded, SessionEnded };
    for (How how : {Refused, Unloaded, SessionEnded}) {  // a refusal leaves nothing set
        SCOPED_TRACE(how);
        if (how == SessionEnded) forms::InstallTerminationHandlers();  // a new run
        std::vector<QString> steps;
        StepForm form("frmA", steps);
        form.Load();
        bool carriedOut = false;
        QTimer::singleShot(0, qApp, [&] {
            if (how == SessionEnded) {
                carriedOut = forms::internal::EndSession();
                return;
            }
            forms::RequestShutdown(forms::vbAppTaskManager);
            form.refuseUnload = how == Refused;
            carriedOut = forms::CarryOutShutdown();
        });
        // The loop of a download's wait, with a guard that only a fault reaches.
        QDeadlineTimer guard(testing_support::kEventGuardMs);
        while (!forms::ShutdownRequested() && !guard.hasExpired()) {
            forms::WaitForEvents(100);
            if (how == Refused && carriedOut) break;
        }
        ASSERT_TRUE(carriedOut);
        EXPECT_FALSE(guard.hasExpired());
        EXPECT_EQ(forms::ShutdownRequested(), how != Refused);
        EXPECT_EQ(form.IsLoaded(), how == Refused);
        EXPECT_FALSE(forms::CarryOutShutdown()) << "nothing waits any more";
        form.refuseUnload = false;
        if (form.IsLoaded()) form.Unload();
    }
}

// The session manager asks before the session ends: at the top of the loop the forms are
// unloaded at once; asked inside a handler's pumps, the unload waits for the top.
TEST_F(FormsShutdown, TheEndOfTheSessionUnloadsOnlyWhereNothingIsUnderWay) {
    for (bool inHandler : {false, true}) {
        SCOPED_TRACE(inHandler ? "inside a handler's pumps" : "at the top of the loop");
        std::vector<QString> steps;
        StepForm main("frmMain", steps);
        main.onLoad = [&] {
            QTimer::singleShot(0, qApp, [&] {
                if (!inHandler) {
                    EXPECT_TRUE(forms::internal::EndSession());
                    steps.push_back("asked");
                    return;
                }
                forms::RunGuarded("test.handler", [&] {
                    EXPECT_TRUE(forms::internal::EndSession()) << "the logout is not stopped";
                    forms::DoEvents();
                    EXPECT_TRUE(main.IsLoaded()) << "nothing unloads below a handler";
                    steps.push_back("asked");
                });
            });
        };
        EXPECT_EQ(forms::Run(main), 0);
        const std::vector<QString> expected =
            inHandler ? std::vector<QString>{"frmMain Load", "asked", "frmMain QueryUnload 2", "frmMain Unload"}
                      : std::vector<QString>{"frmMain Load", "frmMain QueryUnload 2", "frmMain Unload", "asked"};
        EXPECT_EQ(steps, expected);
    }
}

// The program blocks the termination signals in its threads; a process that a library
// forks from one of them (the session bus's autolaunch helper) must not inherit that,
// or a logout's SIGTERM would never reach it.
TEST(FormsShutdownBlock, AProcessForkedFromABlockingThreadStartsWithoutTheBlock) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray record = QFile::encodeName(folder.path() + "/mask.txt");
    std::thread blocking([&] {  // the block stays in this thread
        forms::BlockTerminationSignals();
        const pid_t child = ::fork();
        if (child == 0) {  // a program that leaves its mask as it finds it (a shell would reset it)
            const int out = ::open(record.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) ::dup2(out, STDOUT_FILENO);
            ::execlp("grep", "grep", "^SigBlk", "/proc/self/status", nullptr);
            ::_exit(127);
        }
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
    });
    blocking.join();
    EXPECT_EQ(testing_support::ReadBytes(QFile::decodeName(record)).trimmed(), "SigBlk:\t0000000000000000");
}

// --- Signals sent to a program of its own ----------------------------------------------
// The test executable runs again as that program (FormsShutdownChild below), in the mode
// the environment names, and says on its output what happened to it.

void Say(const char* line) { (void)!::write(STDOUT_FILENO, line, std::strlen(line)); }

class ShutdownChild {
public:
    // Starts the child; `ignored` are set to be ignored in it before it starts, as nohup
    // and a script's background job do.
    // `tracer`: a command (strace with its options) that runs the child under it.
    explicit ShutdownChild(const QByteArray& mode, std::vector<int> ignored = {}, QStringList tracer = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OPAL_SHUTDOWN_CHILD", QString::fromLocal8Bit(mode));
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([ignored] {
            for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) ::signal(signalNumber, SIG_DFL);
            for (int signalNumber : ignored) ::signal(signalNumber, SIG_IGN);
        });
        QStringList arguments{QFileInfo("/proc/self/exe").canonicalFilePath(), "--gtest_filter=FormsShutdownChild.*",
                              "--gtest_brief=1"};
        traced = !tracer.isEmpty();
        arguments = tracer + arguments;
        process.start(arguments.takeFirst(), arguments);
    }
    ~ShutdownChild() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished();
    }
    // True once the child said `line`; false when it ended or a fault's guard ran out first.
    bool Said(const QByteArray& line) {
        const QByteArray wanted = "child: " + line + "\n";
        QDeadlineTimer guard(testing_support::kEventGuardMs);
        for (;;) {
            output += process.readAllStandardOutput();
            if (output.contains(wanted)) return true;
            if (process.state() == QProcess::NotRunning || guard.hasExpired()) return false;
            process.waitForReadyRead(100);
        }
    }
    // Only to the child while it runs: a process id of 0 would signal the whole group.
    void Signal(int signalNumber) {
        pid_t pid = static_cast<pid_t>(process.processId());
        if (traced && pid > 0) {  // the tracer's only child
            const QByteArray children = testing_support::ReadBytes(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
            pid = static_cast<pid_t>(children.trimmed().split(' ').value(0).toInt());
        }
        EXPECT_GT(pid, 0) << "the child has ended";
        if (pid > 0) ::kill(pid, signalNumber);
    }
    bool Ended() {
        const bool ended = process.waitForFinished(testing_support::kEventGuardMs);
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        return ended;
    }
    std::string Output() const { return (output + errors).toStdString(); }

    QProcess process;
    QByteArray output, errors;
    bool traced = false;
};

// The child's main window: says when it is asked to unload, and may refuse once.
class ChildForm : public forms::Form {
public:
    ChildForm() : Form("frmMain") {}
    std::function<void()> onLoad, onRefusal, onSessionEnd;
    bool refuseOnce = false;

protected:
    void Form_Load() override { onLoad(); }
    void Form_QueryUnload(int& Cancel, int UnloadMode) override {
        if (UnloadMode == forms::vbAppWindows && onSessionEnd) onSessionEnd();
        if (UnloadMode != forms::vbAppTaskManager || !refuseOnce) return;
        refuseOnce = false;
        Cancel = 1;
        Say("child: refused\n");
        onRefusal();
    }
    void Form_Unload(int&) override { Say("child: unloaded\n"); }
};

// The child's part of the tests below (skipped when run on its own). Modes: "loop" waits
// in the event loop and answers each line on its input with whether a shutdown was
// asked for; "fifo:PATH" opens the named pipe from an event handler, which blocks for
// ever as nothing opens its other end; "refuse" refuses the first shutdown and ends by
// itself after the watchdog's grace; "session" ends its session at the top of the loop,
// and its unload saves until well past the grace of the signal that comes meanwhile;
// "copy:FROM|TO" copies a file from an event handler.
TEST(FormsShutdownChild, RunsInTheModeItIsGiven) {
    const char* given = std::getenv("OPAL_SHUTDOWN_CHILD");
    if (!given) GTEST_SKIP() << "runs in a child process of the signal tests";
    const QByteArray mode(given);
    forms::BlockTerminationSignals();  // as the program's main does, before any thread
    ChildForm main;
    main.onLoad = [&] {
        forms::EnsureApplication();
        if (mode == "loop") {
            auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
            QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
                char bytes[64];
                if (::read(STDIN_FILENO, bytes, sizeof bytes) <= 0) input->setEnabled(false);
                else Say(forms::ShutdownRequested() ? "child: requested 1\n" : "child: requested 0\n");
            });
        } else if (mode.startsWith("fifo:")) {
            const QByteArray path = mode.mid(5);
            QTimer::singleShot(0, qApp, [path] {
                forms::RunGuarded("child.handler", [&] {
                    Say("child: ready\n");
                    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                    Say("child: opened\n");
                    if (fd >= 0) ::close(fd);
                });
            });
            return;
        } else if (mode.startsWith("copy:")) {
            const QList<QByteArray> paths = mode.mid(5).split('|');
            QTimer::singleShot(0, qApp, [paths] {
                forms::RunGuarded("child.handler", [&] {
                    Say("child: copying\n");
                    const bool copied = win32::CopyFileA(QFile::decodeName(paths.value(0)), QFile::decodeName(paths.value(1)), win32::FALSE);
                    Say(copied ? "child: copied\n" : "child: not copied\n");
                });
            });
            return;
        } else if (mode == "session") {
            main.onSessionEnd = [] {
                Say("child: saving\n");
                while (!forms::ShutdownRequested()) forms::WaitForEvents(100);
                QThread::msleep(forms::kTerminationGraceMs + 1000);  // a slow save, holding the thread
                Say("child: saved\n");
            };
            QTimer::singleShot(0, qApp, [] { forms::internal::EndSession(); });
            return;
        } else if (mode == "refuse") {
            main.refuseOnce = true;
            main.onRefusal = [&] {
                QTimer::singleShot(forms::kTerminationGraceMs + 1000, qApp, [&] {
                    Say("child: alive\n");
                    forms::RunGuarded("child.timer", [&] { main.Unload(); });
                });
            };
        }
        Say("child: ready\n");
    };
    EXPECT_EQ(forms::Run(main), 0);
}

TEST(FormsShutdownSignals, AHangUpOrInterruptInheritedAsIgnoredStaysIgnored) {
    ShutdownChild child("loop", {SIGHUP, SIGINT});
    ASSERT_TRUE(child.Said("ready")) << child.Output();
    child.Signal(SIGHUP);
    child.Signal(SIGINT);
    // A handled signal is taken before the child can read what is written after it.
    child.process.write("?\n");
    ASSERT_TRUE(child.Said("requested 0")) << child.Output();
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Ended()) << child.Output();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << child.Output();
    EXPECT_EQ(child.process.exitCode(), 0) << child.Output();
    EXPECT_TRUE(child.output.contains("child: unloaded\n")) << "SIGTERM still ends it cleanly";
}

TEST(FormsShutdownSignals, EachSignalNotIgnoredEndsTheProgramCleanly) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ShutdownChild child("loop");
        ASSERT_TRUE(child.Said("ready")) << child.Output();
        child.Signal(signalNumber);
        ASSERT_TRUE(child.Ended()) << child.Output();
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << child.Output();
        EXPECT_EQ(child.process.exitCode(), 0) << child.Output();
        EXPECT_TRUE(child.output.contains("child: unloaded\n")) << child.Output();
        EXPECT_FALSE(child.errors.contains("did not begin its shutdown")) << "no watchdog on the way";
    }
}

// The user-interface thread is blocked in an open that never returns, so the top of the
// loop never comes: the watchdog ends the program with the signal's status.
TEST(FormsShutdownSignals, ATerminationRequestEndsTheProgramBlockedInASystemCall) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.path() + "/nobody-writes";
    ASSERT_TRUE(testing_support::MakePipe(fifo));
    ShutdownChild child("fifo:" + QFile::encodeName(fifo));
    ASSERT_TRUE(child.Said("ready")) << child.Output();
    QElapsedTimer clock;
    clock.start();
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Ended()) << "still blocked: " << child.Output();
    EXPECT_GE(clock.elapsed(), forms::kTerminationGraceMs - 100) << "the top of the loop had its grace";
    EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit) << child.Output();
    EXPECT_EQ(child.process.exitCode(), SIGTERM) << "ended with the signal's own status";
    const QByteArray note = "did not begin its shutdown within " + QByteArray::number(forms::kTerminationGraceMs / 1000) + " s";
    EXPECT_TRUE(child.errors.contains(note)) << child.Output();
    EXPECT_FALSE(child.output.contains("child: opened")) << child.Output();
}

// A shutdown that began stands the watchdog down: a form that refused keeps the program
// going past the grace, and it ends later on its own.
TEST(FormsShutdownSignals, AShutdownRefusedKeepsTheProgramGoingPastTheGrace) {
    ShutdownChild child("refuse");
    ASSERT_TRUE(child.Said("ready")) << child.Output();
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Said("refused")) << child.Output();
    ASSERT_TRUE(child.Ended()) << child.Output();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << child.Output();
    EXPECT_EQ(child.process.exitCode(), 0) << child.Output();
    EXPECT_TRUE(child.output.contains("child: alive\nchild: unloaded\n")) << child.Output();
}

// The session's end unloads at once, and that is a shutdown begun: a signal during its
// slow save does not start the watchdog's grace, and the save and the unload finish.
TEST(FormsShutdownSignals, ASignalDuringTheSessionsEndDoesNotCutItsUnloadShort) {
    ShutdownChild child("session");
    ASSERT_TRUE(child.Said("saving")) << child.Output();
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Ended()) << child.Output();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << child.Output();
    EXPECT_EQ(child.process.exitCode(), 0) << child.Output();
    EXPECT_TRUE(child.output.contains("child: saved\nchild: unloaded\n")) << child.Output();
    EXPECT_FALSE(child.errors.contains("did not begin its shutdown")) << child.Output();
}

// A copy written in place (a folder that takes no new name) may not be cut: neither the
// old file nor the new one would be left. 32 MiB over an 8 MiB file, the first four calls
// that move its bytes taking 2 s each (the copier sizes its calls to the medium's speed, so
// slowing every call would only make them smaller), the signal 1.5 s in: the copy runs past
// the watchdog's grace to its end, then the program ends cleanly.
TEST(FormsShutdownSignals, AnInPlaceCopyUnderWayRunsToItsEndBeforeTheProgramEnds) {
    if (QStandardPaths::findExecutable("strace").isEmpty()) GTEST_SKIP() << "needs strace";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString locked = folder.path() + "/locked", source = folder.path() + "/new.bin", target = locked + "/old.bin";
    ASSERT_TRUE(QDir().mkpath(locked));
    QByteArray bytes(32 << 20, '\0');
    for (qsizetype i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
    for (const auto& [path, content] : {std::pair{source, bytes}, std::pair{target, QByteArray(8 << 20, 'o')}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    testing_support::FlaggedFiles flags;
    struct Release {
        testing_support::FlaggedFiles& flags;
        ~Release() { flags.Release(); }
    } release{flags};
    if (!flags.SetImmutable(locked)) GTEST_SKIP() << "the file system keeps no immutable flag here";
    ShutdownChild child("copy:" + QFile::encodeName(source) + "|" + QFile::encodeName(target), {},
                        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range,pwrite64", "-e",
                         "inject=copy_file_range,pwrite64:delay_enter=2000000:when=1..4"});
    ASSERT_TRUE(child.Said("copying")) << child.Output();
    QThread::msleep(1500);
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Ended()) << child.Output();
    EXPECT_TRUE(child.output.contains("child: copied\nchild: unloaded\n")) << child.Output();
    EXPECT_FALSE(child.errors.contains("did not begin its shutdown")) << child.Output();
    EXPECT_TRUE(testing_support::ReadBytes(target) == bytes) << "the whole new file";
}

}  // namespace
