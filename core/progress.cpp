// cSharedProgress: the progress bar of a picture box and centred texts.
#include "core/progress.h"

#include "core/delay.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/forms/colors.h"
#include "platform/forms/picturebox.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/format.h"

#include <limits>

namespace {

// Module name given to every trap step and test in this file, so trapped errors are reported
// against it.
const QString kModule = QStringLiteral("modProgressIndicator");

// The replaceable clock: empty unless SetClockForTests set it, so now() falls back to the
// monotonic seconds; a function-local static exists before its first use.
std::function<double()>& clockSeam() {
    static std::function<double()> clock;
    return clock;
}
double now() { return clockSeam() ? clockSeam()() : rt::MonotonicSeconds(); }

// Each drawing step fetches the box anew through this, so a null box raises run-time error 91
// inside that step's trap instead of being dereferenced.
forms::PictureBox& box(forms::PictureBox* p) {
    if (!p) rt::Raise(91);
    return *p;
}

// A picture box as a drawing surface. Setting its back colour clears what was drawn,
// as the toolkit's picture boxes always did.
class PictureSurface : public cSharedProgress::Surface {
public:
    explicit PictureSurface(forms::PictureBox* p) : p_(p) {}
    void Cls() override { box(p_).Cls(); }
    void SetFontSize(float size) override { box(p_).SetFontSize(size); }
    void SetBackColor(int32_t colour) override {
        box(p_).SetBackColor(colour);
        box(p_).Cls();
    }
    void SetForeColor(int32_t colour) override { box(p_).SetForeColor(colour); }
    double ScaleWidth() override { return box(p_).ScaleWidth(); }
    double ScaleHeight() override { return box(p_).ScaleHeight(); }
    double TextWidth(const QString& text) override { return box(p_).TextWidth(text); }
    double TextHeight(const QString& text) override { return box(p_).TextHeight(text); }
    void SetCurrentX(double x) override { box(p_).SetCurrentX(x); }
    void SetCurrentY(double y) override { box(p_).SetCurrentY(y); }
    void Print(const QString& text) override { box(p_).Print(text); }

private:
    forms::PictureBox* p_;
};

}  // namespace

// Passing an empty function makes the seam test false again and restores the monotonic clock.
void progress_detail::SetClockForTests(std::function<double()> clock) { clockSeam() = std::move(clock); }

// Starting at the lowest double makes the first call's now() < nextRepaint_ false, so it always
// draws.
cSharedProgress::cSharedProgress() : nextRepaint_(std::numeric_limits<double>::lowest()) {}
cSharedProgress::~cSharedProgress() = default;

// The event pump is made on the first repaint that reaches it and lives as long as this object.
cSHAREDDelay& cSharedProgress::pump() {
    if (!pump_) pump_ = std::make_unique<cSHAREDDelay>();
    return *pump_;
}

void cSharedProgress::ShowProgressPercent(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                                          int32_t ForeColour, int32_t BackColour) {
    ShowProgress(StatusBar, CurrentValue, Maxvalue, QString(), true, false, ForeColour, BackColour);
}

void cSharedProgress::ShowProgressString(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                                         const QString& TextString, int32_t ForeColour, int32_t BackColour) {
    TrapStep("ShowProgressString", kModule, [&] {
        // An empty text turns ShowPercent on, so the bar shows its percentage instead of nothing.
        ShowProgress(StatusBar, CurrentValue, Maxvalue, TextString, TextString.isEmpty(), false, ForeColour,
                     BackColour);
    });
}

void cSharedProgress::ShowProgressStringForced(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                                               const QString& TextString, int32_t ForeColour,
                                               int32_t BackColour) {
    TrapStep("ShowProgressStringForced", kModule, [&] {
        ShowProgress(StatusBar, CurrentValue, Maxvalue, TextString, TextString.isEmpty(), true, ForeColour,
                     BackColour);
    });
}

void cSharedProgress::ShowProgress(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                                   const QString& TextString, bool ShowPercent, bool Forced, int32_t ForeColour,
                                   int32_t) {
    // The background is always the window background: the back colour given is not used.
    const char* const member = "ShowProgress";
    // A colour of 0 means none given; the same ForeColour still goes to PrintCentered, where 0
    // leaves the text in the button-text colour set below.
    const int32_t barColour = ForeColour != 0 ? ForeColour : kDefaultBarColour;
    // Throttling applies only to unforced, unfinished updates: a call that reaches the maximum or
    // is forced repaints without waiting for the timer.
    if (TrapHolds(member, kModule, [&] { return !Forced && CurrentValue != Maxvalue; })) {
        if (TrapHolds(member, kModule, [&] { return now() < nextRepaint_; })) return;
    }
    // The next deadline is set before drawing, so the time spent drawing counts toward
    // kRepaintInterval.
    TrapStep(member, kModule, [&] { nextRepaint_ = now() + kRepaintInterval; });
    double fraction = 0;
    TrapStep(member, kModule, [&] {
        // A maximum of 0 is read as 1, so 5 of 0 gives 5. Negative shares clamp to 0, but nothing
        // caps the top: 150 of 100 gives 1.5, a bar wider than the box and the text 150%.
        const double maximum = Maxvalue == 0 ? 1 : Maxvalue;
        fraction = CurrentValue / maximum;
        if (fraction < 0) fraction = 0;
    });
    float barWidth = 0;
    // The bar spans the box's Width times the share: 3000 wide at 0.25 gives 750.
    TrapStep(member, kModule, [&] { barWidth = static_cast<float>(box(StatusBar).Width() * fraction); });
    TrapStep(member, kModule, [&] {
        // Clearing to the window background first removes the previous bar, so a falling value
        // draws shorter.
        box(StatusBar).SetBackColor(forms::vbWindowBackground);
        box(StatusBar).Cls();
    });
    TrapStep(member, kModule, [&] { box(StatusBar).SetForeColor(forms::vbButtonText); });
    if (TrapHolds(member, kModule, [&] { return fraction != 0; })) {
        TrapStep(member, kModule, [&] {
            box(StatusBar).Line(0, 0, barWidth, box(StatusBar).ScaleHeight(), barColour, forms::vbBoxFilled);
        });
    } else {
        TrapStep(member, kModule, [&] { box(StatusBar).Cls(); });
    }
    QString text;
    TrapStep(member, kModule,
             [&] { text = ShowPercent ? rt::FormatNumber(fraction, QStringLiteral("0%")) : TextString; });
    // Back colour 0 keeps PrintDeadCenter from setting one, which on this surface would clear the
    // bar just drawn; ClearFirst is false for the same reason.
    TrapStep(member, kModule, [&] { PrintCentered(StatusBar, text, false, ForeColour, 0); });
    // Lets pending events run, so the repaint shows while the caller's long loop goes on.
    TrapStep(member, kModule, [&] { pump().RegularDoEvents(); });
}

void cSharedProgress::PrintCentered(forms::PictureBox* picBox, const QString& TextString, bool ClearFirst,
                                    int32_t TextColour, int32_t BackColour) {
    PictureSurface surface(picBox);
    PrintDeadCenter(surface, TextString, ClearFirst, 0, TextColour, BackColour);
}

// Zero or negative font size and zero colours keep the surface's current ones. The back colour is
// set before the text is placed, since setting it clears. A surface 1000 wide with text 400 wide
// starts the text at x 300; wider text starts at a negative x.
void cSharedProgress::PrintDeadCenter(Surface& surface, const QString& TextString, bool ClearFirst, float FontSize,
                                      int32_t foreColour, int32_t backColour) {
    const char* const member = "PrintDeadCenter";
    if (TrapHolds(member, kModule, [&] { return ClearFirst; })) TrapStep(member, kModule, [&] { surface.Cls(); });
    if (TrapHolds(member, kModule, [&] { return FontSize > 0; }))
        TrapStep(member, kModule, [&] { surface.SetFontSize(FontSize); });
    if (TrapHolds(member, kModule, [&] { return backColour != 0; }))
        TrapStep(member, kModule, [&] { surface.SetBackColor(backColour); });
    if (TrapHolds(member, kModule, [&] { return foreColour != 0; }))
        TrapStep(member, kModule, [&] { surface.SetForeColor(foreColour); });
    TrapStep(member, kModule, [&] { surface.SetCurrentX((surface.ScaleWidth() - surface.TextWidth(TextString)) / 2); });
    TrapStep(member, kModule,
             [&] { surface.SetCurrentY((surface.ScaleHeight() - surface.TextHeight(TextString)) / 2); });
    TrapStep(member, kModule, [&] { surface.Print(TextString); });
}

// Centres across the box's Width only; the text goes at the box's current vertical position. A
// zero size or colour keeps the current one.
void cSharedProgress::PrintHorzCenter(forms::PictureBox* Picture, const QString& TextString, int32_t Colour,
                                      float FontSize, bool BoldFace) {
    const char* const member = "PrintHorzCenter";
    if (TrapHolds(member, kModule, [&] { return FontSize != 0; }))
        TrapStep(member, kModule, [&] { box(Picture).SetFontSize(FontSize); });
    if (TrapHolds(member, kModule, [&] { return Colour != 0; }))
        TrapStep(member, kModule, [&] { box(Picture).SetForeColor(Colour); });
    TrapStep(member, kModule, [&] { box(Picture).SetFontBold(BoldFace); });
    TrapStep(member, kModule,
             [&] { box(Picture).SetCurrentX((box(Picture).Width() - box(Picture).TextWidth(TextString)) / 2); });
    TrapStep(member, kModule, [&] { box(Picture).Print(TextString, true); });
    // Bold is always switched off afterwards, whatever it was before the call.
    TrapStep(member, kModule, [&] { box(Picture).SetFontBold(false); });
}

namespace {
std::unique_ptr<cSharedProgress> progressSlot;
}

// The shared instance comes from modFW::Instance working on this file's slot.
cSharedProgress& modFW::Progress() { return modFW::Instance(progressSlot); }
