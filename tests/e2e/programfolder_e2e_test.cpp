// The launcher with its program folder on a full file system and on a read-only one,
// run as a user runs it: under a real tray, driven by mouse and keys. It keeps working,
// ends cleanly, and says once what could not be saved.
//
// The file systems are mounted in a mount namespace of the launcher's own (unshare), so
// that they go with it whatever becomes of the test; without root, a user namespace is
// asked for, and where neither is allowed the tests are skipped.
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

#include <functional>
#include <unistd.h>

namespace {

// How long a click that should open a menu is given before it is made again.
constexpr int kClickAgainMs = 5000;

// The shared harness: files, X tools, the display with its tray.
using namespace e2e;

// A window's place and size as xdotool gives them.
QMap<QString, int> Geometry(const QString& id, const QString& display) {
    QMap<QString, int> g;
    for (const QString& line : Lines(Output("xdotool", {"getwindowgeometry", "--shell", id}, display)))
        if (line.contains('=')) g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    return g;
}

// The launcher's windows on the display: the icon in the tray, its main window, menus
// and boxes.
class Windows {
public:
    explicit Windows(QString display) : display_(std::move(display)) {}

    QStringList Visible() const {
        return Lines(Output("xdotool", {"search", "--onlyvisible", "--class", "opalrun"}, display_));
    }
    // The centre of the icon: the program's small window docked in the tray.
    QPoint Icon() const {
        for (const QString& id : Lines(Output("xdotool", {"search", "--class", "opalrun"}, display_))) {
            const QMap<QString, int> g = Geometry(id, display_);
            if (g.value("WIDTH") > 0 && g.value("WIDTH") <= 64 && g.value("HEIGHT") <= 64)
                return {g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] / 2};
        }
        return {-1, -1};
    }
    void Click(QPoint at, int button) const {
        Output("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)},
             display_);
    }
    // A window that shows up beside those known, once it is there ("" after the guard).
    QString Next(const QSet<QString>& known) const {
        QString found;
        Eventually([&] {
            for (const QString& id : Visible())
                if (!known.contains(id)) found = id;
            return !found.isEmpty();
        });
        return found;
    }
    // The tray menu, opened by a right click on the icon once the last one has closed;
    // its entries chosen by keys. A click that comes while the program still finishes
    // what the last menu started opens nothing (as a user sees, who clicks again): the
    // click is made again while no menu has come, every few seconds, within the guard.
    bool Choose(QPoint icon, const QStringList& keys) {
        if (!menu_.isEmpty() && !Eventually([&] { return !Visible().contains(menu_); })) return false;
        const QStringList before = Visible();
        const QSet<QString> known(before.begin(), before.end());
        const auto newWindow = [&] {
            for (const QString& id : Visible())
                if (!known.contains(id)) return id;
            return QString();
        };
        QElapsedTimer sinceClick;
        menu_.clear();
        if (!Eventually([&] {
                if (!(menu_ = newWindow()).isEmpty()) return true;
                if (!sinceClick.isValid() || sinceClick.elapsed() > kClickAgainMs) {
                    Click(icon, 3);
                    sinceClick.start();
                }
                return false;
            }))
            return false;
        Output("xdotool", QStringList{"key"} + keys, display_);
        return true;
    }
    QString Menu() const { return menu_; }
    QString Name(const QString& id) const { return Output("xdotool", {"getwindowname", id}, display_).trimmed(); }
    void Answer(const QString& id, const QString& key) const {
        Output("xdotool", {"windowactivate", "--sync", id}, display_);
        Output("xdotool", {"key", "--window", id, key}, display_);
    }
    // A screenshot for a person to look at, when OPALRUN_E2E_SHOTS names a folder.
    void Screenshot(const QString& name) const {
        const QString folder = qEnvironmentVariable("OPALRUN_E2E_SHOTS");
        if (!folder.isEmpty() && Installed("import")) Output("import", {"-window", "root", folder + "/" + name}, display_);
    }

private:
    QString display_;
    QString menu_;  // the tray menu's window, once it has been open
};


enum class Disk { Full, ReadOnly };

class ProgramFolderEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Installed("Xvfb") || !Installed("openbox") || !Installed("trayer") || !Installed("xdotool") ||
            !Installed("xprop") || !Installed("unshare"))
            GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool, xprop and unshare";
        ASSERT_TRUE(root_.isValid());
        root = QFileInfo(root_.path()).canonicalFilePath();
        for (const char* folder : {"Opalrun", "Tasks", "bin", "home", "runtime"}) ASSERT_TRUE(QDir(root).mkpath(folder));
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        record = root + "/opened.txt";
        WriteAll(root + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENED\"\n", true);
        WriteAll(root + "/Tasks/daily.txt", "https://example.org/daily\r\n");
        const QString why = MountsAllowed();
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    }

    QString folder() const { return root + "/Opalrun"; }

    // The command that runs `script` in a mount namespace of its own: as root directly,
    // else as root of a user namespace.
    QStringList Unshared(const QString& script) const {
        QStringList args{"--mount", "--propagation", "private"};
        if (::geteuid() != 0) args << "--map-root-user";
        return args << "/bin/sh" << "-c" << script;
    }

    // "" when this machine lets the test mount its file systems, else why not.
    QString MountsAllowed() const {
        QProcess probe;
        probe.start("unshare", Unshared("mount -t tmpfs -o size=64k probe \"$1\" && mount -o remount,ro \"$1\"") <<
                                   "probe" << folder());
        if (!probe.waitForFinished(kGuardMs)) return "unshare did not end";
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) return {};
        return "no file system can be mounted here (not root, and no user namespaces): " +
               QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    }

    // The script that puts the program folder on the disk and starts the program there.
    // A full disk: a small tmpfs, filled to the last block after the tasks are in (the
    // program itself is bound in from the build, so that it takes no room). A read-only
    // one: the prepared folder, with settings and a log of an earlier run (read-only
    // files), mounted again read-only over itself.
    QString Script(Disk disk) const {
        if (disk == Disk::Full)
            return "set -e\n"
                   "mount -t tmpfs -o size=256k,mode=0755 opalrun-full \"$DIR\"\n"
                   "mkdir \"$DIR/Tasks\"\n"
                   "cp \"$TASKS\"/* \"$DIR/Tasks/\"\n"
                   ": > \"$DIR/opalrun\"\n"
                   "mount --bind \"$BINARY\" \"$DIR/opalrun\"\n"
                   "dd if=/dev/zero of=\"$DIR/.filler\" bs=4096 2>/dev/null || true\n"
                   "exec \"$DIR/opalrun\"\n";
        return "set -e\n"
               "mount --bind \"$DIR\" \"$DIR\"\n"
               "mount -o remount,bind,ro \"$DIR\"\n"
               "exec \"$DIR/opalrun\"\n";
    }

    void Prepare(Disk disk) {
        if (disk == Disk::Full) return;
        ASSERT_TRUE(QFile::copy(QStringLiteral(OPALRUN_BINARY), folder() + "/opalrun"));
        QFile::setPermissions(folder() + "/opalrun", QFile::permissions(folder() + "/opalrun") | QFile::ExeOwner);
        ASSERT_TRUE(QDir(folder()).mkpath("Tasks"));
        ASSERT_TRUE(QFile::copy(root + "/Tasks/daily.txt", folder() + "/Tasks/daily.txt"));
        WriteAll(folder() + "/Opalrun.ini", "WINHEIGHT, 3000 \r\n");
        WriteAll(folder() + "/log.txt", "1 09:00:00, an earlier run\r\n");
        // As a read-only medium gives them: the program cannot make them writable.
        for (const char* file : {"/Opalrun.ini", "/log.txt"})
            QFile::setPermissions(folder() + file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    // Starts the launcher on the display; false when its start-up did not end.
    bool Start(QProcess& launcher, Disk disk, const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        OnDisplay(env, display);
        env.insert("PATH", root + "/bin:" + env.value("PATH"));
        env.insert("HOME", root + "/home");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("OPENED", record);
        env.insert("OPALRUN_TRACE_STARTUP", "1");
        env.insert("DIR", folder());
        env.insert("TASKS", root + "/Tasks");
        env.insert("BINARY", QStringLiteral(OPALRUN_BINARY));
        launcher.setProcessEnvironment(env);
        launcher.setWorkingDirectory(root + "/home");
        launcher.start("unshare", Unshared(Script(disk)));
        if (!launcher.waitForStarted(kGuardMs)) return false;
        return Eventually([&] {
            launcher.waitForReadyRead(100);
            errors += launcher.readAllStandardError();
            return errors.contains("opalrun: start-up-done") || launcher.state() == QProcess::NotRunning;
        }) && errors.contains("opalrun: start-up-done");
    }

    QStringList Opened() const { return Lines(QString::fromUtf8(ReadAll(record))); }

    // Runs the launcher from the folder on the disk: tray clicks, a task from the tray
    // menu, the main window, then Quit. Every box the program shows on its way out is
    // answered with Esc; their titles come back, in order.
    void RunAndQuit(QProcess& launcher, const QString& display, QStringList& boxes, const QString& shots) {
        Windows windows(display);
        QPoint icon(-1, -1);
        ASSERT_TRUE(Eventually([&] { return (icon = windows.Icon()).x() >= 0; })) << "the icon is in the tray";

        // A left click shows the main window; a middle click is a message the tray does not
        // handle, which the program writes to its log at once (and cannot).
        QStringList known = windows.Visible();
        windows.Click(icon, 1);
        const QString main = windows.Next(QSet<QString>(known.begin(), known.end()));
        ASSERT_FALSE(main.isEmpty()) << "a left click shows the main window";
        windows.Screenshot(shots + "-main.png");
        windows.Click(icon, 2);

        // The task from the tray menu: the entry after Quit.
        ASSERT_TRUE(windows.Choose(icon, {"Down", "Down", "Return"})) << "the tray menu opens";
        ASSERT_TRUE(Eventually([&] { return QFile::exists(record); })) << "the task ran";

        // Quit from the tray menu, then whatever the program asks on its way out.
        known = windows.Visible();
        ASSERT_TRUE(windows.Choose(icon, {"Down", "Return"})) << "the tray menu opens";
        QSet<QString> seen(known.begin(), known.end());
        QElapsedTimer clock;
        clock.start();
        while (!launcher.waitForFinished(100) && clock.elapsed() < kGuardMs) {
            errors += launcher.readAllStandardError();
            for (const QString& id : windows.Visible()) {
                if (seen.contains(id) || id == windows.Menu()) continue;
                const QString name = windows.Name(id);
                // The menu closing and the main window going are no boxes.
                if (name.isEmpty()) continue;
                seen.insert(id);
                boxes << name;
                windows.Screenshot(shots + QString("-box%1.png").arg(boxes.size()));
                windows.Answer(id, "Escape");
            }
        }
        errors += launcher.readAllStandardError();
        ASSERT_EQ(launcher.state(), QProcess::NotRunning) << "the program ended";
    }

    QTemporaryDir root_;
    QString root, record;
    QByteArray errors;  // what the launcher wrote to its error output
};

TEST_F(ProgramFolderEndToEnd, OnAFullDiskTheLauncherWorksAsksOnceAndEnds) {
    TrayDisplay x;
    ASSERT_TRUE(x.Start(true, true)) << x.failure.toStdString();
    Prepare(Disk::Full);
    QProcess launcher;
    ASSERT_TRUE(Start(launcher, Disk::Full, x.display)) << errors.toStdString();

    QStringList boxes;
    RunAndQuit(launcher, x.display, boxes, "full");
    if (HasFatalFailure()) return;
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(Opened(), QStringList{"https://example.org/daily"}) << "the task ran";
    // The settings could not be saved: the disk-full question came once (and Cancel
    // ended the save); the log could not be written: its entries were told at the end.
    EXPECT_EQ(boxes, QStringList{"Opalrun"});
    EXPECT_EQ(errors.count("could not be written"), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("opalrun: the log file " + folder().toUtf8() + "/log.txt could not be written (Disk full)"))
        << errors.toStdString();
}

TEST_F(ProgramFolderEndToEnd, OnAReadOnlyDiskTheLauncherWorksAndEndsSayingOnceWhatWasNotSaved) {
    TrayDisplay x;
    ASSERT_TRUE(x.Start(true, true)) << x.failure.toStdString();
    Prepare(Disk::ReadOnly);
    QProcess launcher;
    ASSERT_TRUE(Start(launcher, Disk::ReadOnly, x.display)) << errors.toStdString();

    QStringList boxes;
    RunAndQuit(launcher, x.display, boxes, "readonly");
    if (HasFatalFailure()) return;
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(Opened(), QStringList{"https://example.org/daily"}) << "the task ran";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
    EXPECT_EQ(errors.count("could not be written"), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("opalrun: the log file " + folder().toUtf8() + "/log.txt could not be written"))
        << errors.toStdString();
    EXPECT_EQ(errors.count(", " + folder().toUtf8() + "/Opalrun.ini is read only, can't change it to read write, "
                                                       "can't update it\n"),
              1)
        << errors.toStdString();
    // What the folder held stays as it was.
    EXPECT_EQ(ReadAll(folder() + "/Opalrun.ini"), "WINHEIGHT, 3000 \r\n");
    EXPECT_EQ(ReadAll(folder() + "/log.txt"), "1 09:00:00, an earlier run\r\n");
}

}  // namespace
