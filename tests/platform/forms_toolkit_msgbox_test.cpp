// Message boxes through their seam, twips conversions at other resolutions, and the
// program's icon.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace forms_toolkit_test;

namespace {

using FormsToolkitMsgBox = ToolkitTest;

// The fixture's seam records every request in boxes and hands back answer whatever buttons were
// asked for, so even an OK-only box yields vbNo here. Without a title argument the request carries
// the application's title.
TEST_F(FormsToolkitMsgBox, TheSeamSeesTheRequestAndAnswers) {
    answer = forms::vbNo;
    EXPECT_EQ(forms::MsgBox("Are you sure?", forms::vbYesNo), forms::vbNo);
    EXPECT_EQ(forms::MsgBox("Saved", forms::vbOKOnly | forms::vbInformation, QString("Own title")), forms::vbNo);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Prompt, "Are you sure?");
    EXPECT_EQ(boxes[0].Title, rt::App().Title);
    EXPECT_EQ(boxes[0].ButtonSet(), forms::vbYesNo);
    EXPECT_EQ(boxes[1].Title, "Own title");
    EXPECT_EQ(boxes[1].Icon(), forms::vbInformation);
}

// Answers are the buttons in on-screen order. vbDefaultButtonN picks the Nth answer, and a default
// past the end (button 4 of Yes/No) falls back to the first. Escape gives Cancel where the set has
// one, otherwise Abort, No or OK. Icon flags such as vbQuestion or vbCritical change none of the
// three.
TEST_F(FormsToolkitMsgBox, ButtonSetsDefaultsAndEscape) {
    struct Case {
        int buttons;
        std::vector<int> answers;
        int byDefault;
        int escape;
    };
    const Case cases[] = {
        {forms::vbOKOnly, {forms::vbOK}, forms::vbOK, forms::vbOK},
        {forms::vbOKCancel | forms::vbDefaultButton2, {forms::vbOK, forms::vbCancel}, forms::vbCancel, forms::vbCancel},
        {forms::vbAbortRetryIgnore | forms::vbDefaultButton3, {forms::vbAbort, forms::vbRetry, forms::vbIgnore},
         forms::vbIgnore, forms::vbAbort},
        {forms::vbYesNoCancel | forms::vbQuestion, {forms::vbYes, forms::vbNo, forms::vbCancel}, forms::vbYes,
         forms::vbCancel},
        {forms::vbYesNo | forms::vbDefaultButton4, {forms::vbYes, forms::vbNo}, forms::vbYes, forms::vbNo},
        {forms::vbRetryCancel | forms::vbCritical, {forms::vbRetry, forms::vbCancel}, forms::vbRetry, forms::vbCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        forms::MsgBoxRequest request;
        request.Buttons = c.buttons;
        EXPECT_EQ(request.Answers(), c.answers);
        EXPECT_EQ(request.DefaultAnswer(), c.byDefault);
        EXPECT_EQ(request.EscapeAnswer(), c.escape);
    }
}

// An empty seam makes MsgBox show a real modal QMessageBox. The zero-delay timer fires once the
// box's own event loop runs. It checks that vbDefaultButton2 made Cancel the default, then clicks
// Retry, which MsgBox returns as vbRetry.
TEST_F(FormsToolkitMsgBox, RealBoxAnswersWithTheButtonPressed) {
    forms::SetMsgBoxSeam({});
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Retry?");
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        box->button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(forms::MsgBox("Retry?", forms::vbRetryCancel | forms::vbDefaultButton2 | forms::vbExclamation), forms::vbRetry);
}

// Pixels are twips times dpi over 1440, with exact halves rounded to even. At 96 dpi a pixel is 15
// twips, so 22.5 gives 1.5 and then 2, 7.5 gives 0.5 and then 0, and 37.5 gives 2.5 and then 2. At
// 120 dpi a pixel is 12 twips, so 18 gives 1.5 and then 2, and 2376 gives 198.
TEST(FormsToolkitTwips, ConversionsRoundHalvesToEven) {
    struct Case {
        double twips;
        double dpi;
        int pixels;
    };
    const Case cases[] = {
        {15, 96, 1},   {22.5, 96, 2}, {7.5, 96, 0},  {37.5, 96, 2}, {2376, 96, 158},
        {1440, 120, 120}, {18, 120, 2}, {6, 120, 0}, {2376, 120, 198}, {3156, 120, 263},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twips);
        EXPECT_EQ(forms::TwipsToPixels(c.twips, c.dpi), c.pixels);
    }
    // The other way, a pixel is 1440/dpi twips: 19 times 15 is 285 and 19 times 12 is 228.
    EXPECT_EQ(forms::PixelsToTwips(19, 96), 285);
    EXPECT_EQ(forms::PixelsToTwips(19, 120), 228);
}

// Under the 120 dpi override a pixel is 12 twips and an inch is 120 pixels. Move takes twips, so
// 1200, 600, 2400 and 366 become 100, 50, 200 and 30.5, which rounds to 30.
TEST_F(FormsToolkitMsgBox, FormsFollowAnotherResolution) {
    forms::SetDpiOverride(120, 120);
    EXPECT_EQ(forms::TwipsPerPixelX(), 12);
    EXPECT_EQ(forms::TwipsPerPixelY(), 12);
    EXPECT_EQ(forms::ScaleX(10, forms::vbPixels, forms::vbTwips), 120);
    EXPECT_EQ(forms::ScaleY(1, forms::vbInches, forms::vbPixels), 120);
    class Small : public forms::Form {
    public:
        Small() : Form("frmSmall") {}
        forms::CommandButton cmdOK{*this, "cmdOK"};

    protected:
        void Design() override { cmdOK.Move(1200, 600, 2400, 366); }
    } form;
    EXPECT_EQ(form.cmdOK.Widget()->geometry(), QRect(100, 50, 200, 30));
    // Height still gives the designed 366 twips rather than 30 times 12, as long as the widget
    // keeps that height. Once it is resized to 31 pixels, Height reads 31 times 12, which is 372.
    EXPECT_EQ(form.cmdOK.Height(), 366);
    form.cmdOK.Widget()->resize(200, 31);
    EXPECT_EQ(form.cmdOK.Height(), 372);
    form.Unload();
    // There is no user scale to convert from, so vbUser raises error 5.
    EXPECT_EQ(ErrorOf([] { forms::ScaleX(1, forms::vbUser, forms::vbTwips); }), 5);
}

// Every requested size yields a square image with a transparent bottom-left corner and an opaque
// point above the centre. ProgramIcon carries at least four sizes.
TEST(FormsToolkitIcon, OpalIsDrawnAtEverySize) {
    forms::EnsureApplication();
    for (int size : {16, 32, 64}) {
        SCOPED_TRACE(size);
        const QImage image = forms::ProgramIconImage(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(0, size - 1).alpha(), 0) << "a transparent corner";
        EXPECT_GT(image.pixelColor(size / 2, size / 3).alpha(), 200) << "an opaque body";
    }
    EXPECT_FALSE(forms::ProgramIcon().isNull());
    EXPECT_GE(forms::ProgramIcon().availableSizes().size(), 4);
}

}  // namespace
