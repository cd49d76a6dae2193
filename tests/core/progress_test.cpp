// The progress display painted into a picture box.
#include "core/progress.h"
#include "platform/forms/form.h"
#include "core/modfw.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A form whose only control is the picture box the progress display paints into.
class ProgressForm : public forms::Form {
public:
    ProgressForm() : Form(QStringLiteral("ProgressForm")) {}
    forms::PictureBox picStatus{*this, "picStatus"};

protected:
    // Sets a fixed client size and places picStatus at the top left with its border style set to
    // 0.
    void Design() override {
        SetClientSize(6000, 1500);
        picStatus.Move(0, 0, 4500, 450);
        picStatus.SetBorderStyle(0);
    }
};

// Shows the form before each test and unloads it after, so every test paints into a fresh picture
// box.
class ProgressTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        form.Show();
    }
    void TearDown() override {
        form.Unload();
        ProgramFolderTest::TearDown();
    }
    // Whether the bar's colour is drawn at this share of the box's width (mid-height, off
    // the centred text's rows).
    bool Green(double share) {
        const QImage& image = form.picStatus.Image();
        // The column is the share of the image width, truncated: a share of 0.30 in a 300-pixel
        // image reads column 90, on pixel row 1.
        const QColor c = image.pixelColor(static_cast<int>(image.width() * share), 1);
        // Only opaque pixels with red 128, green 255 and blue 128 count as the bar.
        return c.alpha() == 255 && c.red() == 128 && c.green() == 255 && c.blue() == 128;
    }
    ProgressForm form;
};

// The bar's filled share is value over maximum. 1 of 3 is about 0.333, so column 0.30 is filled
// and 0.36 is not. 2 of 3 is about 0.667, so 0.60 is filled and 0.70 is not. A value of -1 clears
// the bar.
TEST_F(ProgressTest, TheBarFollowsTheShareAndRepaintsAtMostEveryFifteenHundredthsUnlessForcedOrComplete) {
    cSharedProgress& progress = modFW::Progress();
    QElapsedTimer clock;
    clock.start();
    progress.ShowProgressPercent(form.picStatus, 1, 3, 0, 0);
    EXPECT_TRUE(Green(0.30));
    EXPECT_FALSE(Green(0.36));
    // At once again: nothing is drawn (seen only when the machine was quick enough).
    const bool soon = clock.elapsed() < 100;
    progress.ShowProgressString(form.picStatus, 2, 3, "two", 0, 0);
    if (soon) EXPECT_FALSE(Green(0.60));
    progress.ShowProgressStringForced(form.picStatus, 2, 3, "two", 0, 0);
    EXPECT_TRUE(Green(0.60));
    EXPECT_FALSE(Green(0.70));
    progress.ShowProgressString(form.picStatus, 3, 3, "", 0, 0);  // complete: always drawn
    EXPECT_TRUE(Green(0.95));
    progress.ShowProgressStringForced(form.picStatus, -1, 3, "", 0, 0);
    EXPECT_FALSE(Green(0.05));  // cleared, no bar
    progress.ShowProgressStringForced(form.picStatus, 0.5, 0, "", 0, 0);  // a maximum of 0 counts as 1
    EXPECT_TRUE(Green(0.45));
    EXPECT_FALSE(Green(0.55));
    // None of these calls may queue a log entry.
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
}

TEST_F(ProgressTest, PrintCenteredClearsRecoloursAndCentresTheText) {
    cSharedProgress& progress = modFW::Progress();
    // Draws a full bar first, so that clearing it is visible at column 0.02.
    progress.ShowProgressStringForced(form.picStatus, 1, 1, "", 0, 0);
    progress.PrintCentered(form.picStatus, "Downloaded", true, forms::vbRed, forms::vbWhite);
    EXPECT_FALSE(Green(0.02));
    EXPECT_EQ(form.picStatus.BackColor(), forms::vbWhite);
    EXPECT_EQ(form.picStatus.ForeColor(), forms::vbRed);
    const QImage& image = form.picStatus.Image();
    int reds = 0, left = image.width(), right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).red() > 128 && image.pixelColor(x, y).alpha() > 128) {
                ++reds;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GT(reds, 0);
    // The midpoint of the leftmost and rightmost matching columns must lie within 4 pixels of the
    // image centre.
    EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 4);
}

}  // namespace
