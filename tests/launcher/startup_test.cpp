// Start-up, the command-line run, the close box, and the ways the program ends.
#include "tests/launcher/launcher_fixture.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/internal.h"

#include <QSystemTrayIcon>
#include <QTimer>

#include <csignal>

using namespace launcher_test;

namespace {

using LauncherStartUp = LauncherTest;

// The prompt expected on a start that finds no task files.
const QString kNoTasks = QStringLiteral(
    "Create TXT files in the Opalrun/Tasks folder, each with commands, urls or explorer folders to open. "
    "Ensure each line in these files is wrapped in double quotes. (\")");

// An update checker that records what happens to it.
class FakeUpdater : public UpdateChecker {
public:
    // record is held by reference and the destructor writes to it, so the vector must outlive
    // every checker the factory makes.
    explicit FakeUpdater(std::vector<QString>& record) : record_(record) {}
    ~FakeUpdater() override { record_.push_back("released"); }
    bool CheckForUpdate(bool SuppressForm, const QString& UpdateURL, const QString& DetailsURL,
                        const QString& UpdateFilename, const QString& CurrentVersion) override {
        // SuppressForm goes through arg as a number, so false shows as 0; CurrentVersion sits in
        // brackets, so an empty one reads [].
        record_.push_back(QStringLiteral("check %1 %2 %3 %4 [%5]")
                              .arg(SuppressForm)
                              .arg(UpdateURL, DetailsURL, UpdateFilename, CurrentVersion));
        return false;
    }
    void ShowandCheck(const QString& UpdateURL, const QString& DetailsURL, const QString& DownloadedFilename,
                      const QString& CurrentVersion) override {
        record_.push_back(
            QStringLiteral("show %1 %2 %3 [%4]").arg(UpdateURL, DetailsURL, DownloadedFilename, CurrentVersion));
    }
    void Unload() override { record_.push_back("unloaded"); }

private:
    std::vector<QString>& record_;
};

TEST_F(LauncherStartUp, AFirstStartShowsTheMessageAndSitsInTheTray) {
    frmMain form;
    form.Load();
    EXPECT_EQ(form.Height(), 2376);
    EXPECT_EQ(form.Width(), 3156);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt, kNoTasks);
    EXPECT_EQ(boxes[0].Buttons, forms::vbOKOnly);
    EXPECT_EQ(boxes[0].Title, "Opalrun");
    EXPECT_EQ(form.List1.ListCount(), 0);
    EXPECT_FALSE(form.cmdRun.Enabled());
    EXPECT_FALSE(form.Visible()) << "the window waits in the tray";
    EXPECT_EQ(forms::Forms(), std::vector<forms::Form*>{&form}) << "the splash is gone";
    EXPECT_FALSE(rt::App().TaskVisible);
    EXPECT_EQ(form.SettingsFile, path("Opalrun.ini"));
    // The tray icon is looked up by the tray window's handle and the id 1.
    QSystemTrayIcon* icon = win32::TrayIconOf(form.TrayIcon.hWnd(), 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "Opalrun");
    EXPECT_FALSE(settingsWritten()) << "settings are written when the window unloads";
}

TEST_F(LauncherStartUp, TheStoredHeightIsRestoredOrFallsBack) {
    task("t.txt");
    // Each case pairs a settings file with the expected height: only 6000 is kept, while no key,
    // 0, a non-number, 1000 below the layout's least height and a negative value all fall back to
    // 2376.
    const struct {
        const char* file;
        double height;
    } cases[] = {
        {"WINHEIGHT, 6000 \r\n", 6000},
        {"", 2376},
        {"WINHEIGHT, 0 \r\n", 2376},
        {"WINHEIGHT,tall\r\n", 2376},
        {"WINHEIGHT, 1000 \r\n", 2376},   // the layout's least height
        {"WINHEIGHT,-4000\r\n", 2376},    // no negative window size
    };
    for (const auto& c : cases) {
        // Shared modFW objects are released before each case so the next form loads from the file
        // just written.
        modFW::ReleaseAll();
        writeBytes(path("Opalrun.ini"), c.file);
        frmMain form;
        form.Load();
        EXPECT_EQ(form.Height(), c.height) << c.file;
        EXPECT_EQ(form.Width(), 3156) << c.file;
    }
}

TEST_F(LauncherStartUp, UnloadingStoresTheHeightUnlessMinimized) {
    task("t.txt");
    writeBytes(path("Opalrun.ini"), "WINHEIGHT, 6000 \r\n");
    {
        frmMain form;
        form.Load();
        // 7000 replaces the 6000 loaded from the file; unloading writes it back in the same line
        // format, spaces and CRLF included.
        form.SetHeight(7000);
        const int trayWindow = form.TrayIcon.hWnd();
        form.Unload();
        EXPECT_EQ(win32::TrayIconOf(trayWindow, 1), nullptr) << "unloading removes the icon";
    }
    EXPECT_EQ(settingsText(), "WINHEIGHT, 7000 \r\n");
    {
        frmMain form;
        form.Load();
        form.Show();
        // This form loads 7000; once minimized, its unload leaves the file as it was.
        form.SetWindowState(forms::vbMinimized);
        form.Unload();
    }
    EXPECT_EQ(settingsText(), "WINHEIGHT, 7000 \r\n") << "a minimized window keeps the stored height";
}

TEST_F(LauncherStartUp, TheCloseBoxOnlyHides) {
    task("t.txt");
    frmMain form;
    form.Load();
    form.Show();
    // Closing the Qt window directly stands for the close box; after the events run, the form is
    // still loaded, only hidden, and has written no settings.
    form.Window()->close();
    forms::DoEvents();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_FALSE(form.Visible());
    EXPECT_NE(win32::TrayIconOf(form.TrayIcon.hWnd(), 1), nullptr);
    EXPECT_FALSE(settingsWritten());
}

TEST_F(LauncherStartUp, FileQuitReleasesTheCheckerSavesAndEndsAtOnce) {
    task("t.txt");
    std::vector<QString> record;
    // Every checker the factory makes writes into record, which the lambda captures by reference.
    SetUpdaterFactory([&] { return std::make_unique<FakeUpdater>(record); });
    frmMain form;
    form.Load();
    form.mnuCheckForUpdate.PerformClick();
    const int trayWindow = form.TrayIcon.hWnd();
    modFW::Logging().AddAction(QStringLiteral("queued before quitting"));
    form.mnuEnd.PerformClick();
    // File Quit goes through End exactly once; by then the form is unloaded, the checker unloaded
    // and then released, the height saved and the icon gone.
    EXPECT_EQ(endCalls(), 1);
    EXPECT_FALSE(form.IsLoaded());
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1], "unloaded");
    EXPECT_EQ(record[2], "released");
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
    EXPECT_EQ(win32::TrayIconOf(trayWindow, 1), nullptr);
    // End writes the log's queue before it leaves.
    EXPECT_TRUE(QString::fromLatin1(readBytes(path("log.txt"))).contains("queued before quitting"));
}

TEST_F(LauncherStartUp, TrayQuitEndsTheProgramWhenTheLastWindowIsGone) {
    task("t.txt");
    std::vector<QString> record;
    SetUpdaterFactory([&] { return std::make_unique<FakeUpdater>(record); });
    frmMain form;
    // Once the start-up is over (the splash gone), check for an update, then Quit.
    QTimer poll;
    bool splashSeen = false, quit = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Two loaded forms means the splash is up; once it has been seen, a single form left means
        // the start-up is over.
        if (forms::Forms().size() == 2) splashSeen = true;
        if (quit || !splashSeen || forms::Forms().size() != 1) return;
        quit = true;
        // A checker is made first, so quitting has one to unload and release.
        form.checkforupdate(false);
        form.mnuQuit.PerformClick();
    });
    poll.start(10);
    forms::Run(form);  // returns once no window is loaded
    forms::RemoveTerminationHandlers();
    // The tray's Quit ends by unloading the last window, never through End.
    EXPECT_EQ(endCalls(), 0);
    EXPECT_TRUE(forms::Forms().empty());
    // The first entry is whatever check line the call produced; the rest must follow in exactly
    // this order.
    EXPECT_EQ(record, (std::vector<QString>{record.front(), "unloaded", "released"}));
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
}

TEST_F(LauncherStartUp, ASignalEndsTheProgramLikeALogOut) {
    task("t.txt");
    frmMain form;
    form.Load();
    form.SetHeight(5000);
    const int trayWindow = form.TrayIcon.hWnd();
    // Unloading every form with vbAppTaskManager as the reason returns true, and it still stores
    // the height and removes the icon.
    EXPECT_TRUE(forms::UnloadAllForms(forms::vbAppTaskManager));
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(settingsText(), "WINHEIGHT, 5000 \r\n");
    EXPECT_EQ(win32::TrayIconOf(trayWindow, 1), nullptr);
}

TEST_F(LauncherStartUp, AnEndAskedForDuringTheStartUpWaitsForItsEnd) {
    task("t.txt");
    frmMain form;
    // Arrives at the start-up's first pump, as a signal or the session's end would.
    QTimer::singleShot(0, [] { forms::UnloadAllForms(forms::vbAppTaskManager); });
    form.Load();
    // The remaining events run here; by then the main form and the splash have both unloaded and
    // the default height is saved.
    forms::DoEvents();
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_TRUE(forms::Forms().empty()) << "the splash went too";
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
}

TEST_F(LauncherStartUp, ASignalDuringTheStartUpEndsItWithoutTheMessage) {
    // A first start (no task): the signal arrives at the start-up's first pump.
    forms::InstallTerminationHandlers();
    bool raised = false;
    // Raises SIGTERM on the first pump only; raised is set after the call, so later pumps do
    // nothing.
    const int hook = forms::AddPumpHook([&] {
        if (!raised) std::raise(SIGTERM);
        raised = true;
    });
    {
        frmMain form;
        // Run returns 0 once the signal has unloaded the form, without the no-task message ever
        // showing.
        EXPECT_EQ(forms::Run(form), 0);
        EXPECT_FALSE(form.IsLoaded());
    }
    forms::RemovePumpHook(hook);
    forms::RemoveTerminationHandlers();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(boxes.empty()) << "no message that nobody could answer";
    EXPECT_TRUE(forms::Forms().empty()) << "the splash went too";
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
}

TEST_F(LauncherStartUp, ASignalDuringATrayMenuTaskStopsItAndThenUnloads) {
    task("t.txt", "/one\r\n/two\r\n/three\r\n");
    forms::InstallTerminationHandlers();
    std::vector<QString> steps;
    // This hook raises SIGTERM while opening the first line and pumps events during every call, so
    // the signal is handled in the middle of the run.
    win32::SetShellExecuteForTests([&](win32::HWND, const std::optional<QString>&, const QString& file,
                                       const std::optional<QString>&, const std::optional<QString>&, int) -> intptr_t {
        steps.push_back("opened " + file);
        if (steps.size() == 1) std::raise(SIGTERM);
        forms::DoEvents();
        return 42;
    });
    {
        frmMain form;
        QTimer poll;
        bool splashSeen = false, clicked = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (forms::Forms().size() == 2) splashSeen = true;
            if (clicked || !splashSeen || forms::Forms().size() != 1) return;
            clicked = true;
            forms::RunGuarded("test.tray", [&] {
                form.mnuFolder[0].PerformClick();
                // arg of a bool writes 1 or 0; the expected steps need 1, meaning the form is
                // still loaded when the handler returns.
                steps.push_back(QStringLiteral("menu handler returned, loaded %1").arg(form.IsLoaded()));
            });
        });
        poll.start(10);
        EXPECT_EQ(forms::Run(form), 0);
    }
    forms::RemoveTerminationHandlers();
    // Only the first of the three lines was opened: the signal stopped the run, and the form
    // unloaded only after the menu handler returned.
    EXPECT_EQ(steps, (std::vector<QString>{"opened \"/one\"", "menu handler returned, loaded 1"}));
    EXPECT_TRUE(forms::Forms().empty());
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
    EXPECT_EQ(endCalls(), 0);
}

TEST_F(LauncherStartUp, TrayQuitChosenDuringTheStartUpEndsItOnceItIsOver) {
    // The icon is there from the start-up's seventh step on, and its menu works in the
    // pumps that follow. Quit chosen in each of them: the program still ends.
    task("t.txt");
    // How many pumps come after the icon: the pointer's pumps keep their own schedule.
    int pumpsAfterIcon = 0;
    {
        frmMain form;
        // Counts the pumps during Load in which the form is loaded and its tray icon exists.
        const int hook = forms::AddPumpHook([&] {
            if (form.IsLoaded() && win32::TrayIconOf(form.TrayIcon.hWnd(), 1)) ++pumpsAfterIcon;
        });
        form.Load();
        forms::RemovePumpHook(hook);
        // The counting form is unloaded, which writes the settings file that the loop below
        // removes before each try.
        form.Unload();
    }
    ASSERT_GE(pumpsAfterIcon, 3);
    for (int pumpAfterIcon = 1; pumpAfterIcon <= pumpsAfterIcon; ++pumpAfterIcon) {
        SCOPED_TRACE(pumpAfterIcon);
        // With the old file gone, a default line found in it afterwards can only come from this
        // try's unload.
        QFile::remove(path("Opalrun.ini"));
        frmMain form;
        int pumps = 0;
        bool chosen = false;
        const int hook = forms::AddPumpHook([&] {
            if (!form.IsLoaded() || !win32::TrayIconOf(form.TrayIcon.hWnd(), 1)) return;
            // Quit is chosen on the pumpAfterIcon-th pump that finds the icon present, at most
            // once per try.
            if (++pumps == pumpAfterIcon && !chosen) {
                chosen = true;
                form.mnuQuit.PerformClick();
            }
        });
        // The pointer's pumps follow the clock, so a slower run may pump fewer times than
        // the first one: then Quit is chosen once the loop runs, as after any start-up.
        QTimer late;
        QObject::connect(&late, &QTimer::timeout, [&] {
            // Fallback for a run with fewer pumps: Quit is chosen only from the top level, outside
            // any pump or handler.
            if (chosen || forms::internal::PumpDepth() > 0 || forms::internal::HandlerDepth() > 0) return;
            chosen = true;
            form.mnuQuit.PerformClick();
        });
        late.start(10);
        bool timedOut = false;
        QTimer failSafe;
        failSafe.setSingleShot(true);
        QObject::connect(&failSafe, &QTimer::timeout, [&] {
            timedOut = true;
            // Unloading every form lets Run return, so a window that loaded again fails the test
            // instead of hanging it.
            for (forms::Form* loaded : forms::Forms()) loaded->Unload();
        });
        // Only a window loaded again keeps Run going this long, however busy the machine.
        failSafe.start(testing_support::kEventGuardMs);
        forms::Run(form);
        forms::RemovePumpHook(hook);
        forms::RemoveTerminationHandlers();
        EXPECT_FALSE(timedOut) << "the window loaded again after it was unloaded";
        EXPECT_TRUE(forms::Forms().empty());
        EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
        if (timedOut) break;  // the next ones would wait as long
    }
}

TEST_F(LauncherStartUp, TheCommandLineRunsOneTaskAndEnds) {
    task("go.txt", "/one\r\n\r\nhttps://example.org/two\r\n");
    // A run's failures are queued; End must not lose them.
    win32::SetShellExecuteForTests([this](win32::HWND, const std::optional<QString>&, const QString& file,
                                          const std::optional<QString>&, const std::optional<QString>& directory,
                                          int) -> intptr_t {
        // Each opened line also queues a log action, so the test can check that End writes the
        // queue out.
        shellCalls.push_back({file, directory, std::nullopt});
        modFW::Logging().AddAction("opened " + file);
        return 42;
    });
    // The command line is taken as the path of the task file to run.
    rt::SetCommand(tasks() + "go.txt");
    {
        frmMain form;
        form.Load();
        // Load ran the task and called End once; the window never showed, and no tray icon or
        // splash was made.
        EXPECT_EQ(endCalls(), 1);
        EXPECT_FALSE(form.Visible());
        EXPECT_EQ(win32::TrayIconOf(form.TrayIcon.hWnd(), 1), nullptr);
        EXPECT_EQ(forms::Forms(), std::vector<forms::Form*>{&form}) << "no splash";
    }
    const std::vector<ShellCall> expected{{"\"/one\"", "/", std::nullopt},
                                          {"\"https://example.org/two\"", "https://example.org/", std::nullopt}};
    EXPECT_EQ(shellCalls, expected);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(settingsWritten()) << "not even when the window unloads afterwards";
    EXPECT_TRUE(QString::fromLatin1(readBytes(path("log.txt"))).contains("opened \"/one\""));

    // The whole command line is the path: in quotes it names no file.
    shellCalls.clear();
    // Quotes around the path become part of the name, so no file is found and nothing opens, yet
    // End is still called, making two calls in all.
    rt::SetCommand("\"" + tasks() + "go.txt\"");
    frmMain quoted;
    quoted.Load();
    EXPECT_TRUE(shellCalls.empty());
    EXPECT_EQ(endCalls(), 2);
}

TEST_F(LauncherStartUp, TheUpdateCheckReusesItsWindowAndLogsWhenItCannotBeMade) {
    task("t.txt");
    std::vector<QString> record;  // outlives the form, whose checker writes to it when released
    frmMain form;
    form.Load();
    form.mnuCheckForUpdate.PerformClick();
    form.showandcheck();
    const QString log = logText();
    // Without a factory, making the checker fails with 429 and using it then fails with 91; each
    // error is logged with the method and module.
    EXPECT_TRUE(log.contains("Can't create object: the update checker is not available (429) in checkforupdate of "
                             "module frmMain"));
    EXPECT_TRUE(log.contains("Object variable or With block variable not set (91) in checkforupdate of module frmMain"));
    EXPECT_TRUE(log.contains("(429) in showandcheck of module frmMain"));
    EXPECT_TRUE(log.contains("(91) in showandcheck of module frmMain"));
    EXPECT_EQ(form.Updater, nullptr);

    int made = 0;
    SetUpdaterFactory([&] {
        ++made;
        return std::make_unique<FakeUpdater>(record);
    });
    form.mnuCheckForUpdate.PerformClick();
    form.mnuCheckForUpdate.PerformClick();
    form.showandcheck();
    // Two checks and a show share one checker: the factory ran only once.
    EXPECT_EQ(made, 1) << "a second check reuses the window";
    // The expected check line: SuppressForm false as 0, the two addresses, the update file name,
    // and an empty current version.
    const QString check = QStringLiteral("check 0 %1 %2 OpalrunUpd.exe []")
                              .arg(frmMain::VersionFileAddress(), frmMain::DetailsFileAddress());
    EXPECT_EQ(record, (std::vector<QString>{check, check,
                                            QStringLiteral("show %1 %2 OpalrunUpd.exe []")
                                                .arg(frmMain::VersionFileAddress(), frmMain::DetailsFileAddress())}));
    EXPECT_TRUE(frmMain::VersionFileAddress().endsWith("/versions/Opalrun_current.txt"));
    EXPECT_TRUE(frmMain::DetailsFileAddress().endsWith("/versions/Opalrun_details.txt"));
}

}  // namespace
