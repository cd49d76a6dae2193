// The about box: its layout in twips, the version line, the why-free link and Exit.
#include "core/about.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "platform/runtime/app.h"
#include "platform/win32/shell.h"
#include "tests/support/testsupport.h"
#include "tests/support/layoutcheck.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <optional>
#include <vector>

namespace {

class AboutTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        savedApp = rt::App();
        win32::SetShellExecuteForTests([this](win32::HWND owner, const std::optional<QString>& op,
                                              const QString& file, const std::optional<QString>&,
                                              const std::optional<QString>&, int) -> intptr_t {
            opened.push_back(file);
            EXPECT_EQ(owner, 0);
            EXPECT_EQ(op, QString("open"));
            return 42;
        });
    }
    // Seams, environment and App are put back before DoEvents runs pending work, so the
    // empty-forms check sees the state after every deferred unload.
    void TearDown() override {
        win32::SetShellExecuteForTests({});
        forms::SetModalSeam({});
        forms::SetDpiOverride(0, 0);
        qunsetenv(makersettings::kMakerHostVariable);
        // The tests change App's version fields and Path; restoring the copy taken in SetUp keeps
        // one test's values from reaching the next.
        rt::App() = savedApp;
        forms::DoEvents();
        EXPECT_TRUE(forms::Forms().empty()) << "a test left a form loaded";
        ProgramFolderTest::TearDown();
    }

    rt::AppInfo savedApp;
    std::vector<QString> opened;
};

// One control's expected place: its position and size in twips, and the widget it must be parented
// to (the client area or a frame).
struct Place {
    forms::WidgetControl* control;
    QWidget* container;
    double left, top, width, height;
};

// Each control sits where the twips put it, in pixels of the given resolution.
void expectPlaces(const std::vector<Place>& places, double dpi) {
    // Each place is checked twice. The control's twip properties are compared as given, and the
    // widget's pixel geometry is compared with TwipsToPixels of each twip value at dpi, so a
    // layout right in twips but scaled wrongly still fails.
    for (const Place& p : places) {
        SCOPED_TRACE(p.control->Name().toStdString());
        EXPECT_EQ(p.control->Left(), p.left);
        EXPECT_EQ(p.control->Top(), p.top);
        EXPECT_EQ(p.control->Width(), p.width);
        EXPECT_EQ(p.control->Height(), p.height);
        const QRect r = p.control->Widget()->geometry();
        EXPECT_EQ(r, QRect(forms::TwipsToPixels(p.left, dpi), forms::TwipsToPixels(p.top, dpi),
                           forms::TwipsToPixels(p.width, dpi), forms::TwipsToPixels(p.height, dpi)));
        EXPECT_EQ(p.control->Widget()->parentWidget(), p.container);
    }
}

TEST_F(AboutTest, TheWindowIsLaidOutAsDesigned) {
    // The twip values stay the same at both resolutions while the pixel rectangles change, which
    // catches a conversion tied to a single dpi.
    for (const double dpi : {96.0, 120.0}) {
        SCOPED_TRACE(dpi);
        forms::SetDpiOverride(dpi, dpi);
        fSHAREDAbout about;
        about.Load();
        EXPECT_EQ(about.Caption(), "About Opalrun");
        EXPECT_EQ(about.BorderStyle(), forms::vbFixedSingle);
        EXPECT_FALSE(about.MinButton());
        EXPECT_FALSE(about.MaxButton());
        EXPECT_EQ(about.StartUpPosition(), forms::vbStartUpScreen);
        EXPECT_FALSE(about.Icon().isNull());
        EXPECT_EQ(about.ScaleWidth(), 7752);
        EXPECT_EQ(about.ScaleHeight(), 5880);

        QWidget* client = about.ClientWidget();
        // Labels are checked against their frame's widget, and the frames and Exit against the
        // client widget, so a control in the wrong container fails even at the right coordinates.
        expectPlaces({{&about.Frame1, client, 96, 0, 7584, 444},
                      {&about.lblversion, about.Frame1.Widget(), 156, 156, 7332, 240},
                      {&about.Frame2, client, 96, 528, 7536, 1932},
                      {&about.Label5, about.Frame2.Widget(), 5328, 192, 2124, 252},
                      {&about.cmdExit, client, 6336, 5376, 1170, 384}},
                     dpi);

        EXPECT_EQ(about.Frame1.Caption(), "");
        EXPECT_EQ(about.Frame2.Caption(), "");
        EXPECT_EQ(about.lblversion.Alignment(), forms::vbCenter);
        EXPECT_EQ(about.Label5.Caption(), "Why is this software free?");
        EXPECT_EQ(about.Label5.Alignment(), forms::vbCenter);
        EXPECT_EQ(about.Label5.ForeColor(), 0xFF0000) << "blue, red in the lowest byte";
        EXPECT_TRUE(about.Label5.FontUnderline());
        EXPECT_FALSE(about.Label5.FontBold());
        EXPECT_DOUBLE_EQ(about.Label5.FontSize(), 7.8);
        EXPECT_EQ(about.cmdExit.Caption(), "Exit");
        about.Unload();
    }
}

// Each case sets App's version fields, then builds the form and reads the label without calling
// Load. An empty description drops the parenthesised part entirely, as the second case shows.
TEST_F(AboutTest, TheVersionLineNamesTheProgramItsVersionAndItsDescription) {
    const struct {
        int major, minor, revision;
        QString description;
        QString line;
    } cases[] = {
        {1, 0, 13, "Opalrun", "Opalrun version: 1.0.13 (Opalrun)"},
        {2, 10, 5, "", "Opalrun version: 2.10.5"},
        {1, 0, 0, "Opalrun task launcher", "Opalrun version: 1.0.0 (Opalrun task launcher)"},
    };
    for (const auto& c : cases) {
        rt::App().Major = c.major;
        rt::App().Minor = c.minor;
        rt::App().Revision = c.revision;
        rt::App().FileDescription = c.description;
        fSHAREDAbout about;
        EXPECT_EQ(about.lblversion.Caption(), c.line);
        about.Unload();
    }
}

// The modal seam stands in for the modal loop. Show(vbModal) calls it once with this form, and the
// clicks made inside it run as a user's would. Show returns after the seam, by which time Exit has
// unloaded the window.
TEST_F(AboutTest, TheLinkOpensTheMakersPageAndExitEndsTheModalDisplay) {
    // With the maker host variable set, the link's page comes from that host, as the first entry
    // of `opened` shows. Once the variable is unset, a fixed site is used.
    qputenv(makersettings::kMakerHostVariable, "http://127.0.0.1:8931");
    fSHAREDAbout about;
    int shown = 0;
    forms::SetModalSeam([&](forms::Form& form) {
        ++shown;
        EXPECT_EQ(&form, &about);
        about.Label5.PerformClick();
        about.cmdExit.PerformClick();
    });
    about.Show(forms::vbModal);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(about.IsLoaded()) << "Exit unloads the window";
    EXPECT_EQ(opened, std::vector<QString>{"http://127.0.0.1:8931/WhyFree.html?opalrun"});

    qunsetenv(makersettings::kMakerHostVariable);
    about.Label5.PerformClick();  // loads the window again, hidden
    // ASSERT rather than EXPECT, because opened[1] is read next and would be out of range if the
    // click opened nothing.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "https://www.opalrun.example/WhyFree.html?opalrun");
    about.Unload();
}

// In this desktop's font every text of the box can be read whole and every control lies
// inside it; in the fonts of real desktops at scale 1 and 2 too.
TEST_F(AboutTest, EveryCaptionFitsAndEveryControlLiesInsideTheWindow) {
    // The layout check depends on the desktop font, so a problem with the font is reported as its
    // own failure rather than as captions that do not fit.
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    fSHAREDAbout about;
    about.Show();
    forms::DoEvents();
    int checked = 0;
    const QStringList problems = testing_support::LayoutProblems(about.ClientWidget(), &checked);
    // Five controls are checked (two frames, two labels and Exit), so a check that looked at fewer
    // widgets fails here.
    EXPECT_EQ(checked, 5);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    about.Unload();
}

// Reruns the test above by name under each desktop font and scale the support code knows. Failures
// in installed fonts are reported first; fonts missing here only turn the result into a skip.
TEST_F(AboutTest, TheLayoutHoldsInTheFontsAndScalesOfRealDesktops) {
    QStringList missing;
    const QStringList failures = testing_support::RunLayoutUnderDesktopFonts(
        "AboutTest.EveryCaptionFitsAndEveryControlLiesInsideTheWindow", &missing);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

}  // namespace
