// Termination signals: the shutdown they ask for waits for the top of the event loop,
// and every modal display on the way is closed.
#include "tests/platform/forms_toolkit_fixture.h"

#include "platform/forms/internal.h"

#include <QDeadlineTimer>
#include <QMenu>
#include <QTimer>

#include <csignal>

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

}  // namespace
