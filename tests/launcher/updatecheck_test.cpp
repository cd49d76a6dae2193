// Help > Check for Update with the real checker window against a server on 127.0.0.1,
// and the ways the program ends while a check waits for the server.
#include "tests/launcher/launcher_fixture.h"

#include "core/makersettings.h"
#include "launcher/updaterwindow.h"
#include "tests/online/peers.h"

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>

using namespace launcher_test;

namespace {

class UpdateCheck : public LauncherTest {
protected:
    static void SetUpTestSuite() { http = new online_test::HttpPeer(); }
    static void TearDownTestSuite() {
        delete http;
        http = nullptr;
    }
    void SetUp() override {
        LauncherTest::SetUp();
        SetUpdaterFactory(MakeUpdaterWindow);
        task("t.txt");
    }
    void TearDown() override {
        qunsetenv(makersettings::kMakerHostVariable);
        LauncherTest::TearDown();
    }
    // The update host: the test server, or a part of it that never answers.
    static void UpdateHost(const QString& prefix) {
        qputenv(makersettings::kMakerHostVariable, http->Url(prefix).toUtf8());
    }
    static forms::Form* CheckerWindow() {
        for (forms::Form* f : forms::Forms())
            if (f->Name() == "fSHAREDUpdater") return f;
        return nullptr;
    }
    static QString Caption(forms::Form& form, const char* control) {
        return form.FindControl(control)->Get("Caption").CStr();
    }

    static online_test::HttpPeer* http;
};
online_test::HttpPeer* UpdateCheck::http = nullptr;

TEST_F(UpdateCheck, HelpCheckForUpdateShowsTheCheckerWithItsOutcome) {
    http->Put("Opalrun_current.txt", "99.0.0\r\nhttp://127.0.0.1/OpalrunUpd@@@.exe\r\n");
    UpdateHost("");
    frmMain form;
    form.Load();
    form.mnuCheckForUpdate.PerformClick();
    forms::Form* checker = CheckerWindow();
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(checker->Visible()) << "shown modeless";
    EXPECT_EQ(checker->Caption(), "Opalrun Updater");
    EXPECT_EQ(Caption(*checker, "lblUpdate"), "Version 99.0.0 is available!");
    EXPECT_EQ(http->Hits("/versions/Opalrun_current.txt"), 1);

    http->Put("Opalrun_current.txt", QByteArray("1.0.0\n"));  // no package line
    form.mnuCheckForUpdate.PerformClick();
    EXPECT_EQ(CheckerWindow(), checker) << "the second check reuses the window";
    EXPECT_EQ(Caption(*checker, "lblUpdate"), "Could not read update status from file");
    EXPECT_EQ(http->Hits("/versions/Opalrun_current.txt"), 2);

    // File > Quit unloads the checker and its transfer window, saves and ends.
    form.mnuEnd.PerformClick();
    EXPECT_EQ(endCalls(), 1);
    EXPECT_EQ(form.Updater, nullptr);
    EXPECT_TRUE(forms::Forms().empty());
    // The checker's key reached the settings file with the main window's save.
    EXPECT_TRUE(settingsText().startsWith("LASTUPDATECHECK,")) << settingsText().toStdString();
    EXPECT_TRUE(settingsText().endsWith("WINHEIGHT, 2376 \r\n"));
}

// The update host answers with an error status whose body reads like a version file: no
// answer at all, so the check fails and is not recorded as done.
TEST_F(UpdateCheck, AnErrorAnswerOfTheUpdateHostIsAFailedCheck) {
    http->Put("Opalrun_current.txt", "99.0.0\r\nhttp://127.0.0.1/OpalrunUpd@@@.exe\r\n");
    UpdateHost("/status/503");
    frmMain form;
    form.Load();
    form.mnuCheckForUpdate.PerformClick();
    forms::Form* checker = CheckerWindow();
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(Caption(*checker, "lblUpdate"), "Could not retrieve update status");
    form.mnuEnd.PerformClick();
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n") << "no LASTUPDATECHECK";
}

TEST_F(UpdateCheck, FileQuitWhileACheckWaitsEndsTheProgram) {
    UpdateHost("/stalled");
    frmMain form;
    form.Load();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(300, [&] { form.mnuEnd.PerformClick(); });
    form.mnuCheckForUpdate.PerformClick();  // returns once the wait has ended
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_EQ(endCalls(), 1);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_TRUE(forms::Forms().empty()) << "nothing loaded again after the wait";
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
}

TEST_F(UpdateCheck, TrayQuitWhileACheckWaitsEndsTheProgram) {
    UpdateHost("/stalled");
    frmMain form;
    QTimer poll;
    bool splashSeen = false, started = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (forms::Forms().size() == 2) splashSeen = true;
        if (started || !splashSeen || forms::Forms().size() != 1) return;
        started = true;
        poll.stop();
        QTimer::singleShot(300, [&] { form.mnuQuit.PerformClick(); });
        form.mnuCheckForUpdate.PerformClick();
    });
    poll.start(10);
    QElapsedTimer clock;
    clock.start();
    forms::Run(form);  // returns once no window is loaded
    forms::RemoveTerminationHandlers();
    EXPECT_TRUE(started);
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_EQ(endCalls(), 0);
    EXPECT_TRUE(forms::Forms().empty());
    EXPECT_EQ(form.Updater, nullptr);
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
}

TEST_F(UpdateCheck, ATerminationSignalWhileACheckWaitsEndsTheProgramNormally) {
    UpdateHost("/stalled");
    frmMain form;
    QTimer poll;
    bool splashSeen = false, started = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (forms::Forms().size() == 2) splashSeen = true;
        if (started || !splashSeen || forms::Forms().size() != 1) return;
        started = true;
        poll.stop();
        QTimer::singleShot(300, [] { std::raise(SIGTERM); });
        form.mnuCheckForUpdate.PerformClick();
    });
    poll.start(10);
    QElapsedTimer clock;
    clock.start();
    forms::Run(form);
    forms::RemoveTerminationHandlers();
    EXPECT_TRUE(started);
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_EQ(endCalls(), 0);
    EXPECT_TRUE(forms::Forms().empty());
    EXPECT_EQ(settingsText(), "WINHEIGHT, 2376 \r\n");
    EXPECT_FALSE(logText().contains("Could not retrieve information")) << "an interrupted check is no failed one";
}

}  // namespace
