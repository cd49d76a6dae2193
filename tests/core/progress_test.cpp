// The progress display on real picture boxes: the bar's width for values and maxima,
// the percentage or text centred on it, the repaint pause (on a stepped clock), the
// colours, and the centred texts.
#include "core/modfw.h"
#include "core/progress.h"
#include "platform/forms/colors.h"
#include "platform/forms/picturebox.h"
#include "tests/platform/forms_toolkit_fixture.h"
#include "tests/support/logsupport.h"

#include <QImage>

namespace {

using forms_toolkit_test::ToolkitTest;

class frmProgress : public forms::Form {
public:
    frmProgress() : Form("frmProgress") {}
    forms::PictureBox picStatus{*this, "picStatus"};
    forms::PictureBox picExpected{*this, "picExpected"};

protected:
    void Design() override {
        SetClientSize(4000, 2000);
        // 200 x 40 pixels at 96 dpi, no border: the drawing is the whole box.
        picStatus.Move(0, 0, 3000, 600);
        picStatus.SetBorderStyle(0);
        picExpected.Move(0, 900, 3000, 600);
        picExpected.SetBorderStyle(0);
    }
};

constexpr int32_t kGreen = cSharedProgress::kDefaultBarColour;

class ProgressTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        modFW::ReleaseAll();
        forms::SetDpiOverride(96, 96);
        form.Load();
        progress_detail::SetClockForTests([this] { return clock; });
    }
    void TearDown() override {
        progress_detail::SetClockForTests({});
        form.Unload();
        modFW::ReleaseAll();
        ToolkitTest::TearDown();
    }

    // How many pixels of the top row, from the left, carry the colour.
    static int barPixels(forms::PictureBox& box, int32_t colour) {
        const QImage& image = box.Image();
        const QRgb want = forms::ColorFromNumber(colour).rgb();
        int n = 0;
        while (n < image.width() && image.pixel(n, 0) == want) ++n;
        return n;
    }
    // The bar and text drawn by hand, as the display should draw them.
    QImage expectedDrawing(double barTwips, const QString& text, int32_t barColour = kGreen,
                           int32_t textColour = forms::vbButtonText) {
        forms::PictureBox& box = form.picExpected;
        box.SetBackColor(forms::vbWindowBackground);
        box.Cls();
        box.SetForeColor(forms::vbButtonText);
        if (barTwips > 0) box.Line(0, 0, barTwips, box.ScaleHeight(), barColour, forms::vbBoxFilled);
        box.SetForeColor(textColour);
        box.SetCurrentX((box.ScaleWidth() - box.TextWidth(text)) / 2);
        box.SetCurrentY((box.ScaleHeight() - box.TextHeight(text)) / 2);
        box.Print(text);
        return box.Image().copy();
    }

    frmProgress form;
    double clock = 1000.0;
};

TEST_F(ProgressTest, BarWidthFollowsValueAgainstMaximum) {
    struct Case {
        double value, maximum;
        int pixels;  // of 200
    } cases[] = {
        {1, 3, 67}, {3, 4, 150}, {10, 10, 200}, {0, 10, 0}, {-2, 10, 0},
        {0.25, 0, 50},   // a maximum of 0 counts as 1
        {5, 2, 200},     // past the maximum the bar runs over the edge
    };
    for (const Case& c : cases) {
        cSharedProgress progress;  // a new one always paints
        progress.ShowProgressPercent(&form.picStatus, c.value, c.maximum, 0, 0);
        EXPECT_NEAR(barPixels(form.picStatus, kGreen), c.pixels, 1) << c.value << " of " << c.maximum;
        EXPECT_EQ(form.picStatus.BackColor(), forms::vbWindowBackground);
        EXPECT_EQ(form.picStatus.ForeColor(), forms::vbButtonText);
    }
}

TEST_F(ProgressTest, PercentageOrTextIsCentredOnTheBar) {
    struct Case {
        double value, maximum;
        const char* text;
        const char* shown;
    } cases[] = {
        {1, 3, "", "33%"}, {2, 3, "", "67%"}, {-1, 3, "", "0%"}, {5, 2, "", "250%"}, {0.5, 0, "", "50%"},
        {1, 4, "/home/me/big.iso", "/home/me/big.iso"},
    };
    for (const Case& c : cases) {
        cSharedProgress progress;
        progress.ShowProgressString(&form.picStatus, c.value, c.maximum, QString::fromLatin1(c.text), 0, 0);
        const double bar = form.picStatus.Width() * std::max(0.0, c.value / (c.maximum == 0 ? 1 : c.maximum));
        EXPECT_EQ(form.picStatus.Image(), expectedDrawing(bar, QString::fromLatin1(c.shown))) << c.shown;
    }
    EXPECT_NE(expectedDrawing(1000, "33%"), expectedDrawing(1000, "34%"));  // the text shows in the drawing
    // A colour given paints bar and text alike.
    cSharedProgress progress;
    progress.ShowProgressPercent(&form.picStatus, 1, 2, forms::vbBlue, forms::vbRed);
    EXPECT_EQ(form.picStatus.Image(), expectedDrawing(1500, "50%", forms::vbBlue, forms::vbBlue));
    EXPECT_EQ(form.picStatus.BackColor(), forms::vbWindowBackground);  // the back colour is not used
}

TEST_F(ProgressTest, RepaintsAtMostEveryFifteenHundredthsUnlessForcedOrAtTheMaximum) {
    cSharedProgress progress;
    const auto show = [&](double value, bool forced = false) {
        if (forced) progress.ShowProgressStringForced(&form.picStatus, value, 4, QString(), 0, 0);
        else progress.ShowProgressString(&form.picStatus, value, 4, QString(), 0, 0);
        return barPixels(form.picStatus, kGreen);
    };
    EXPECT_EQ(show(1), 50);        // the first call paints
    clock += 0.1;
    EXPECT_EQ(show(2), 50);        // too soon: nothing drawn
    EXPECT_EQ(show(4), 200);       // at the maximum it paints at once
    clock += 0.02;
    EXPECT_EQ(show(3, true), 150); // forced
    clock += 0.14;
    EXPECT_EQ(show(2), 150);       // 0.14 s after the last painting
    clock += 0.02;
    EXPECT_EQ(show(2), 100);       // 0.16 s after it
}

TEST_F(ProgressTest, CentredTextsOnABox) {
    cSharedProgress& progress = modFW::Progress();
    forms::PictureBox& box = form.picStatus;
    box.Line(0, 0, 3000, 600, forms::vbRed, forms::vbBoxFilled);
    progress.PrintCentered(&box, "Downloaded file", true, forms::vbWhite, forms::vbBlack + 1);
    EXPECT_EQ(box.BackColor(), forms::vbBlack + 1);
    EXPECT_EQ(box.ForeColor(), forms::vbWhite);
    forms::PictureBox& expected = form.picExpected;
    expected.SetBackColor(forms::vbBlack + 1);
    expected.Cls();
    expected.SetForeColor(forms::vbWhite);
    expected.SetCurrentX((expected.ScaleWidth() - expected.TextWidth("Downloaded file")) / 2);
    expected.SetCurrentY((expected.ScaleHeight() - expected.TextHeight("Downloaded file")) / 2);
    expected.Print("Downloaded file");
    EXPECT_EQ(box.Image(), expected.Image());  // the red was cleared away

    // One line across the middle in the size and weight asked; bold is off again after.
    box.Cls();
    box.SetCurrentY(120);
    progress.PrintHorzCenter(&box, "Title", forms::vbBlue, 14, true);
    EXPECT_DOUBLE_EQ(box.FontSize(), 14);
    EXPECT_FALSE(box.FontBold());
    EXPECT_EQ(box.ForeColor(), forms::vbBlue);
    expected.Cls();
    expected.SetBackColor(box.BackColor());
    expected.SetFontSize(14);
    expected.SetFontBold(true);
    expected.SetForeColor(forms::vbBlue);
    expected.SetCurrentY(120);
    expected.SetCurrentX((expected.Width() - expected.TextWidth("Title")) / 2);
    expected.Print("Title");
    EXPECT_EQ(box.Image(), expected.Image());
    EXPECT_DOUBLE_EQ(box.CurrentY(), expected.CurrentY());
}

TEST_F(ProgressTest, MissingBoxIsLoggedStepByStep) {
    cSharedProgress progress;
    progress.ShowProgressPercent(nullptr, 1, 2, 0, 0);
    progress.PrintHorzCenter(nullptr, "x", 0, 0, false);
    const cSharedLogging* log = modFW::LoggingIfCreated();
    ASSERT_NE(log, nullptr);
    EXPECT_GT(testing_support::QueuedLogEntries(), 2);
    EXPECT_EQ(log->CurrentAction(),
              "Object variable or With block variable not set (91) in PrintHorzCenter of module modProgressIndicator");
}

}  // namespace
