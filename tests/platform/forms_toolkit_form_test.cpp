// Forms: loading, display, unloading with its reasons, modal display, the loaded-forms
// collection, the end of the program, and geometry in twips.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMoveEvent>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdlib>

using namespace forms_toolkit_test;

namespace {

// A form that records its events and can cancel its unloading.
class RecordingForm : public forms::Form {
public:
    explicit RecordingForm(QString name = "frmRecording") : Form(std::move(name)) {
        cmdExit.OnClick = [this] { Hide(); };
    }

    forms::CommandButton cmdExit{*this, "cmdExit"};
    std::vector<QString> events;
    int cancelQuery = 0;
    int cancelUnload = 0;
    std::function<void()> onLoad;
    std::function<void()> onResize;

protected:
    void Design() override {
        SetCaption("Design caption");
        SetClientSize(3000, 1500);
        cmdExit.Move(120, 120, 1200, 420);
        cmdExit.SetCaption("Exit");
    }
    void Form_Load() override {
        events.push_back("Load");
        if (onLoad) onLoad();
    }
    void Form_QueryUnload(int& Cancel, int UnloadMode) override {
        events.push_back(QStringLiteral("QueryUnload %1").arg(UnloadMode));
        Cancel = cancelQuery;
    }
    void Form_Unload(int& Cancel) override {
        events.push_back("Unload");
        Cancel = cancelUnload;
    }
    void Form_Resize() override {
        events.push_back("Resize");
        if (onResize) onResize();
    }
};

bool IsLoaded(forms::Form* form) {
    const auto loaded = forms::Forms();
    return std::find(loaded.begin(), loaded.end(), form) != loaded.end();
}

using FormsToolkitForm = ToolkitTest;

TEST_F(FormsToolkitForm, TouchingAPropertyLoadsHiddenAndUnloadingDropsTheWindow) {
    RecordingForm form;
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_FALSE(IsLoaded(&form));

    EXPECT_EQ(form.Caption(), "Design caption");  // loads
    EXPECT_TRUE(IsLoaded(&form));
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(form.events, std::vector<QString>{"Load"});

    form.SetCaption("Changed in code");
    form.Show();
    EXPECT_TRUE(form.Visible());
    form.Hide();
    EXPECT_FALSE(form.Visible());
    EXPECT_TRUE(IsLoaded(&form)) << "a hidden form stays loaded";

    EXPECT_TRUE(form.Unload());
    EXPECT_FALSE(IsLoaded(&form));
    EXPECT_EQ(form.events.back(), "Unload");

    // Touched again (through a control), the form loads anew, hidden, from its design.
    form.events.clear();
    EXPECT_EQ(form.cmdExit.Caption(), "Exit");
    EXPECT_TRUE(IsLoaded(&form));
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(form.Caption(), "Design caption");
    EXPECT_EQ(form.events, std::vector<QString>{"Load"});
    form.Unload();
}

TEST_F(FormsToolkitForm, TheLoadedFormsAreKeptInLoadOrder) {
    RecordingForm first("frmFirst"), second("frmSecond");
    second.Load();
    first.Show();
    EXPECT_EQ(forms::Forms(), (std::vector<forms::Form*>{&second, &first}));
    second.Unload();
    EXPECT_EQ(forms::Forms(), std::vector<forms::Form*>{&first});
    first.Unload();
    EXPECT_TRUE(forms::Forms().empty());
}

TEST_F(FormsToolkitForm, QueryUnloadTellsTheReasonAndCanCancel) {
    struct Case {
        const char* how;
        int reason;
        std::function<void(RecordingForm&)> close;
    };
    const Case cases[] = {
        {"close box", forms::vbFormControlMenu, [](RecordingForm& f) { f.Window()->close(); }},
        {"code", forms::vbFormCode, [](RecordingForm& f) { f.Unload(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RecordingForm form;
        form.Show();
        form.cancelQuery = 1;
        c.close(form);
        EXPECT_TRUE(form.IsLoaded()) << "cancelled in QueryUnload";
        EXPECT_TRUE(form.Visible());
        form.cancelQuery = 0;
        form.cancelUnload = 1;
        c.close(form);
        EXPECT_TRUE(form.IsLoaded()) << "cancelled in Unload";
        form.cancelUnload = 0;
        form.events.clear();
        c.close(form);
        EXPECT_FALSE(form.IsLoaded());
        const QString query = QStringLiteral("QueryUnload %1").arg(c.reason);
        EXPECT_EQ(form.events, (std::vector<QString>{query, "Unload"}));
    }
}

TEST_F(FormsToolkitForm, ModalShowReturnsWhenTheFormIsHidden) {
    RecordingForm form;
    // The real local event loop: a click on Exit (which hides) ends it.
    QTimer::singleShot(0, [&] { form.cmdExit.PerformClick(); });
    form.Show(forms::vbModal);
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(forms::ModalDepth(), 0);

    // The same through the seam, and with the close box, which unloads.
    int seen = 0;
    forms::SetModalSeam([&](forms::Form& shown) {
        ++seen;
        EXPECT_EQ(&shown, &form);
        EXPECT_TRUE(shown.Visible());
        EXPECT_EQ(forms::ModalDepth(), 1);
        shown.Window()->close();
    });
    form.Show(forms::vbModal);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(form.IsLoaded());
}

TEST_F(FormsToolkitForm, ModelessShowWhileAModalFormIsDisplayedRaises401) {
    RecordingForm modal("frmModal"), other("frmOther");
    int inside = -1;
    int afterBox = -1;
    forms::SetModalSeam([&](forms::Form& shown) {
        inside = ErrorOf([&] { other.Show(); });
        forms::MsgBox("A message box is no modal form");
        afterBox = forms::ModalDepth();
        shown.Hide();
    });
    modal.Show(forms::vbModal);
    EXPECT_EQ(inside, 401);
    EXPECT_EQ(afterBox, 1) << "the message box leaves the depth as it was";
    EXPECT_FALSE(other.Visible());
    other.Show();  // no modal form any more
    EXPECT_TRUE(other.Visible());
    EXPECT_EQ(ErrorOf([&] { other.Show(forms::vbModal); }), 400) << "modal on a visible form";
    modal.Unload();
    other.Unload();
}

TEST_F(FormsToolkitForm, RunEndsWhenTheLastLoadedFormUnloads) {
    RecordingForm startup("frmStartup"), hidden("frmHidden");
    std::vector<QString> steps;
    startup.onLoad = [&] {
        hidden.Load();
        startup.Hide();
        QTimer::singleShot(0, [&] {
            startup.Unload();
            steps.push_back(QStringLiteral("startup gone, %1 loaded").arg(forms::Forms().size()));
            QTimer::singleShot(10, [&] {
                steps.push_back("still running");
                hidden.Unload();
            });
        });
    };
    EXPECT_EQ(forms::Run(startup), 0);
    forms::RemoveTerminationHandlers();
    EXPECT_EQ(steps, (std::vector<QString>{"startup gone, 1 loaded", "still running"}));
    EXPECT_TRUE(forms::Forms().empty());
}

TEST_F(FormsToolkitForm, TerminationSignalUnloadsEveryFormWithReasonThree) {
    forms::InstallTerminationHandlers();
    RecordingForm a("frmA"), b("frmB");
    a.Show();
    b.Load();
    a.events.clear();
    b.events.clear();
    std::raise(SIGTERM);
    EXPECT_TRUE(WaitFor([] { return forms::Forms().empty(); }));
    forms::RemoveTerminationHandlers();
    EXPECT_EQ(a.events, (std::vector<QString>{"QueryUnload 3", "Unload"}));
    EXPECT_EQ(b.events, (std::vector<QString>{"QueryUnload 3", "Unload"}));
}

TEST_F(FormsToolkitForm, UnloadAllStopsWhenOneFormCancels) {
    RecordingForm a("frmA"), b("frmB");
    a.Load();
    b.Load();
    b.cancelQuery = 1;
    EXPECT_FALSE(forms::UnloadAllForms(forms::vbAppWindows));
    EXPECT_TRUE(a.IsLoaded()) << "nobody unloads when one cancels";
    EXPECT_EQ(a.events.back(), "QueryUnload 2");
    b.cancelQuery = 0;
    EXPECT_TRUE(forms::UnloadAllForms(forms::vbAppWindows));
    EXPECT_TRUE(forms::Forms().empty());
}

TEST_F(FormsToolkitForm, GeometryInTwipsAtNinetySixDpi) {
    forms::SetDpiOverride(96, 96);
    RecordingForm form;
    const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Before the first show the frame is the inner area plus a title bar.
    EXPECT_EQ(form.ScaleWidth(), 3000);
    EXPECT_EQ(form.ScaleHeight(), 1500);
    EXPECT_EQ(form.Width(), 3000);
    EXPECT_EQ(form.Height(), 1500 + title * 15);

    form.Move(1005, 2010, 4020, 3030);
    EXPECT_EQ(form.Window()->pos(), QPoint(67, 134));
    EXPECT_EQ(form.Window()->height(), 202 - title);
    form.Show();
    // Shown, the window keeps the outer frame that code gave it.
    EXPECT_EQ(form.Left(), 1005);
    EXPECT_EQ(form.Top(), 2010);
    EXPECT_EQ(form.Width(), 4020);
    EXPECT_EQ(form.Height(), 3030);

    // Controls sit in twips relative to their container; an odd value reads back as set.
    form.cmdExit.Move(1035, 135, 5115, 317);
    EXPECT_EQ(form.cmdExit.Widget()->geometry(), QRect(69, 9, 341, 21));
    EXPECT_EQ(form.cmdExit.Height(), 317);
    // Resized by someone else, a size reads from its pixels.
    form.cmdExit.Widget()->resize(100, 30);
    EXPECT_EQ(form.cmdExit.Width(), 1500);
    EXPECT_EQ(form.cmdExit.Left(), 1035);
    form.Unload();
}

// A window manager's frame, given to the form's window while it is shown (a hidden
// window has none), and taken away again at the end of the test.
class ManagerFrame {
public:
    explicit ManagerFrame(QMargins given) : margins(given) {
        forms::SetFrameMarginsSeam([this](const QWindow& window) { return window.isVisible() ? margins : QMargins(); });
    }
    ~ManagerFrame() { forms::SetFrameMarginsSeam({}); }
    QMargins margins;
};

// While the window manager frames a window, Qt may hold a stale place (0,0) for a
// moment; the size that fits the new frame goes out with the place code gave.
TEST_F(FormsToolkitForm, AFixedWindowFramedWhileQtHoldsAStalePlaceStaysWhereItWasPut) {
    forms::SetDpiOverride(96, 96);
    ManagerFrame frame{QMargins()};
    RecordingForm form;
    form.Load();
    form.SetBorderStyle(forms::vbFixedSingle);
    form.Move(1500, 1500, 4500, 3000);  // the frame at 100,100, 300 x 200
    form.Show();
    form.Window()->windowHandle()->setPosition(0, 0);
    ASSERT_TRUE(WaitFor([&] { return form.Window()->frameGeometry().topLeft() == QPoint(0, 0); }));
    // Now framed, as Qt tells with the next move or resize.
    frame.margins = QMargins(1, 20, 1, 1);
    QMoveEvent framed(QPoint(0, 0), QPoint(0, 0));
    QCoreApplication::sendEvent(form.Window(), &framed);
    forms::DoEvents();
    EXPECT_EQ(form.Window()->geometry(), QRect(101, 120, 298, 179));
    form.Unload();
}

// Shown out of the task bar (the tray host came or went while the window was hidden),
// a framed window keeps the frame it knew and comes back with the inner area it had.
TEST_F(FormsToolkitForm, AWindowShownAsAnotherKindKeepsItsFrameAndPlace) {
    forms::SetDpiOverride(96, 96);
    ManagerFrame frame{QMargins(1, 30, 1, 1)};
    RecordingForm form;
    form.Load();
    form.Move(1500, 1500, 4500, 3000);
    form.Show();
    forms::DoEvents();
    const QRect inner = form.Window()->geometry();
    ASSERT_EQ(inner.size(), QSize(298, 169));
    const double height = form.Height(), width = form.Width();
    form.Hide();
    form.SetShowInTaskbar(false);
    EXPECT_EQ(form.Height(), height) << "counted with the frame it knew";
    EXPECT_EQ(form.Width(), width);
    form.Show();
    forms::DoEvents();
    EXPECT_EQ(form.Window()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(form.Window()->geometry(), inner);
    EXPECT_EQ(form.Height(), height);
    form.Unload();
}

// Qt counts into a window's place the frame it has learnt for the native window, which
// lags behind the manager's (none at all for a native window made anew at a change of
// kind; the offscreen platform never learns one). The form reads its place from the
// frame it knows, so a place read back and set again stays where it was.
TEST_F(FormsToolkitForm, AFramedWindowReadsItsPlaceFromTheFrameItKnows) {
    forms::SetDpiOverride(96, 96);
    ManagerFrame frame{QMargins(1, 20, 1, 5)};
    RecordingForm form;
    form.Load();
    form.Move(1500, 1500, 4500, 3000);  // the frame at 100,100
    form.Show();
    forms::DoEvents();
    ASSERT_EQ(form.Window()->geometry().topLeft(), QPoint(101, 120));
    for (const bool taskbar : {true, false}) {
        SCOPED_TRACE(taskbar ? "in the task bar" : "out of it");
        form.Hide();
        form.SetShowInTaskbar(taskbar);
        form.Show();
        forms::DoEvents();
        EXPECT_EQ(form.Left(), 1500);
        EXPECT_EQ(form.Top(), 1500);
        // Set again where it reads, as a fit on the screen does: the window stays.
        form.Move(form.Left(), form.Top());
        forms::DoEvents();
        EXPECT_EQ(form.Window()->geometry().topLeft(), QPoint(101, 120));
    }
    form.Move(3000, 3000);
    forms::DoEvents();
    EXPECT_EQ(form.Window()->geometry().topLeft(), QPoint(201, 220));
    EXPECT_EQ(form.Left(), 3000);
    EXPECT_EQ(form.Top(), 3000);
    form.Unload();
}

TEST_F(FormsToolkitForm, ResizeRunsForSizeChangesInCodeButNotDuringDesign) {
    RecordingForm form;
    form.Load();
    EXPECT_EQ(form.events, std::vector<QString>{"Load"});
    form.SetHeight(4000);
    EXPECT_EQ(form.events.back(), "Resize");
    const size_t count = form.events.size();
    form.SetHeight(4000);
    EXPECT_EQ(form.events.size(), count) << "no change, no Resize";

    // A handler that keeps the width, as the main window's layout does.
    form.onResize = [&] {
        if (form.Width() != 3156) form.SetWidth(3156);
    };
    form.SetWidth(5000);
    EXPECT_EQ(form.Width(), 3156);
    form.SetWindowState(forms::vbMinimized);
    EXPECT_EQ(form.WindowState(), forms::vbMinimized);
    EXPECT_EQ(form.events.back(), "Resize");
    form.Unload();
}

TEST_F(FormsToolkitForm, StartUpPositionCentresOnTheScreenAtTheFirstShow) {
    RecordingForm form;
    form.Load();
    form.SetStartUpPosition(forms::vbStartUpScreen);
    form.SetClientSize(6000, 3000);
    form.Show();
    EXPECT_NEAR(form.Left(), (forms::ScreenWidth() - form.Width()) / 2, 15);
    EXPECT_NEAR(form.Top(), (forms::ScreenHeight() - form.Height()) / 2, 15);
    form.Unload();

    // A position set in code wins over the start-up position.
    form.Load();
    form.SetStartUpPosition(forms::vbStartUpScreen);
    form.Move(300, 450);
    form.Show();
    EXPECT_EQ(form.Left(), 300);
    EXPECT_EQ(form.Top(), 450);
    form.Unload();
}

TEST_F(FormsToolkitForm, WindowFlagsFollowBorderTaskbarAndTopMost) {
    struct Case {
        int border;
        bool taskbar;
        bool topMost;
        Qt::WindowType type;
        bool minimize;
        bool frameless;
        bool maximize;  // MaxButton is True: only a sizable border offers the box
    };
    const Case cases[] = {
        {forms::vbSizable, true, false, Qt::Window, true, false, true},
        {forms::vbFixedDialog, true, false, Qt::Dialog, false, false, false},
        {forms::vbSizable, false, false, Qt::Tool, true, false, true},
        {forms::vbBSNone, false, false, Qt::SplashScreen, false, true, false},
        {forms::vbFixedSingle, true, true, Qt::Window, true, false, false},
        {forms::vbFixedToolWindow, true, false, Qt::Tool, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border);
        RecordingForm form;
        form.Load();
        form.SetBorderStyle(c.border);
        form.SetShowInTaskbar(c.taskbar);
        form.SetTopMost(c.topMost);
        form.Show();
        const Qt::WindowFlags flags = form.Window()->windowFlags();
        EXPECT_EQ(flags & Qt::WindowType_Mask, c.type);
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimize);
        EXPECT_EQ(flags.testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ(flags.testFlag(Qt::WindowStaysOnTopHint), c.topMost);
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximize);
        form.Unload();
    }
}

// Size limits of the outer frame reach Qt as limits of the inner area (which the window
// manager then enforces on drags) and keep sizes set in code within them.
TEST_F(FormsToolkitForm, SizeLimitsBoundTheFrameAndReachQt) {
    forms::SetDpiOverride(96, 96);
    RecordingForm form;
    form.Load();
    form.SetSizeLimits(3000, 2400, 3000, 6000);
    form.Show();
    EXPECT_EQ(form.MinimumPixels(), QSize(200, 160));
    EXPECT_EQ(form.MaximumPixels(), QSize(200, 400));
    // Qt's limits are the inner area's: the frame less.
    const QSize frame = QSize(200, 160) - form.Window()->minimumSize();
    EXPECT_GE(frame.height(), form.CaptionHeightPixels());
    EXPECT_EQ(form.Window()->maximumSize(), QSize(200, 400) - frame);

    const struct {
        double width, height, expectedWidth, expectedHeight;
    } cases[] = {{5000, 1000, 3000, 2400}, {1000, 9000, 3000, 6000}, {3000, 4005, 3000, 4005}};
    for (const auto& c : cases) {
        form.Move(form.Left(), form.Top(), c.width, c.height);
        EXPECT_EQ(form.Width(), c.expectedWidth) << c.width;
        EXPECT_EQ(form.Height(), c.expectedHeight) << c.height;
    }
    // What the user can do to the window stays within them too.
    form.Window()->resize(50, 50);
    EXPECT_EQ(form.Window()->size(), form.Window()->minimumSize());
    EXPECT_EQ(form.Height(), 2400);

    // Without a maximum only the least size holds; a fixed border has its own size.
    form.SetSizeLimits(1500, 1500);
    EXPECT_EQ(form.MaximumPixels(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    form.SetWidth(9000);
    EXPECT_EQ(form.Width(), 9000);
    form.SetBorderStyle(forms::vbFixedSingle);
    form.SetWidth(900);
    EXPECT_EQ(form.Width(), 900);
    EXPECT_EQ(form.Window()->minimumSize(), form.Window()->maximumSize());
    form.SetBorderStyle(forms::vbSizable);
    EXPECT_EQ(form.Width(), 1500) << "back to a sizable border, the limits hold again";
    EXPECT_EQ(ErrorOf([&] { form.SetSizeLimits(-1, 0); }), 380);
    form.Unload();

    // A new load starts without limits.
    form.Load();
    EXPECT_EQ(form.MinimumPixels().width(), 0);
    form.Unload();
}

// Geometry in twips goes through device-independent pixels at every scale factor. Qt
// takes the factor once, when the application starts, so each runs in a child process.
TEST_F(FormsToolkitForm, TwipsConvertThroughDeviceIndependentPixelsAtEveryScale) {
    for (const char* scale : {"1", "1.25", "1.5", "2", "3"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", scale);
        env.insert("OPAL_SCALE_CHILD", scale);
        child.setProcessEnvironment(env);
        child.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                    {"--gtest_filter=FormsToolkitScaleChild.*", "--gtest_brief=1"});
        ASSERT_TRUE(child.waitForFinished(testing_support::kEventGuardMs)) << scale;
        EXPECT_EQ(child.exitCode(), 0) << "at scale " << scale << ":\n"
                                       << child.readAllStandardOutput().toStdString();
    }
}

// The child's part of the test above (skipped when run on its own).
TEST(FormsToolkitScaleChild, GeometryAtTheScaleFactorGiven) {
    const char* given = std::getenv("OPAL_SCALE_CHILD");
    if (!given) GTEST_SKIP() << "runs in a child process of the scale test";
    const double scale = QByteArray(given).toDouble();
    forms::EnsureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), scale);
    // A twip is 1/1440 inch and a device-independent pixel 1/96 inch at every scale.
    EXPECT_DOUBLE_EQ(forms::TwipsPerPixelX(), 15);
    EXPECT_DOUBLE_EQ(forms::TwipsPerPixelY(), 15);
    EXPECT_DOUBLE_EQ(forms::ScreenWidth(), screen->geometry().width() * 15.0);
    EXPECT_DOUBLE_EQ(forms::ScaleY(19, forms::vbPixels, forms::vbTwips), 285);

    RecordingForm form;
    form.Load();
    form.SetSizeLimits(3156, 2376, 3156);
    form.Move(600, 900, 3156, 2376);
    form.Show();
    // 3156 x 2376 twips are 210 x 158 device-independent pixels, frame included.
    EXPECT_EQ(form.MinimumPixels(), QSize(210, 158));
    EXPECT_EQ(form.Window()->size(), form.Window()->minimumSize());
    EXPECT_EQ(form.Window()->pos(), QPoint(40, 60));
    EXPECT_DOUBLE_EQ(form.Window()->devicePixelRatioF(), scale);
    EXPECT_EQ(form.Width(), 3156);
    EXPECT_EQ(form.Height(), 2376);
    form.cmdExit.Move(1035, 135, 5115, 317);
    EXPECT_EQ(form.cmdExit.Widget()->geometry(), QRect(69, 9, 341, 21));
    form.Unload();
}

TEST_F(FormsToolkitForm, HwndIsStableWhileLoadedAndFindsTheWindow) {
    RecordingForm form;
    const int hwnd = form.hWnd();
    EXPECT_EQ(form.hWnd(), hwnd);
    EXPECT_EQ(forms::FormFromHwnd(hwnd), &form);
    EXPECT_EQ(forms::WidgetFromHwnd(hwnd), form.Window());
    EXPECT_EQ(forms::WidgetFromHwnd(form.cmdExit.hWnd()), form.cmdExit.Widget());
    form.Unload();
    EXPECT_EQ(forms::WidgetFromHwnd(hwnd), nullptr);
}

}  // namespace
