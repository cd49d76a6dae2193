#include "core/progress.h"

#include "core/delay.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/forms/colors.h"

#include <chrono>
#include <cmath>

namespace {

const QString kModule = QStringLiteral("modProgressIndicator");
constexpr double kRepaintEvery = 0.15;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "0%": a whole percentage, halves away from zero.
QString Percent(double fraction) {
    const double percent = fraction * 100.0;
    const double whole = percent < 0 ? -std::floor(-percent + 0.5) : std::floor(percent + 0.5);
    return QString::number(static_cast<qint64>(whole)) + u'%';
}

}  // namespace

cSharedProgress::cSharedProgress() = default;
cSharedProgress::~cSharedProgress() = default;

cSHAREDDelay& cSharedProgress::delay() {
    if (!delay_) delay_ = std::make_unique<cSHAREDDelay>();
    return *delay_;
}

void cSharedProgress::ShowProgressPercent(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue,
                                          int32_t ForeColour, int32_t BackColour) {
    ShowProgress(StatusBar, CurrentValue, Maxvalue, QString(), true, false, ForeColour, BackColour);
}

void cSharedProgress::ShowProgressString(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue,
                                         const QString& TextString, int32_t ForeColour, int32_t BackColour) {
    TrapStep(QStringLiteral("ShowProgressString"), kModule, [&] {
        ShowProgress(StatusBar, CurrentValue, Maxvalue, TextString, TextString.isEmpty(), false, ForeColour,
                     BackColour);
    });
}

void cSharedProgress::ShowProgressStringForced(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue,
                                               const QString& TextString, int32_t ForeColour, int32_t BackColour) {
    TrapStep(QStringLiteral("ShowProgressStringForced"), kModule, [&] {
        ShowProgress(StatusBar, CurrentValue, Maxvalue, TextString, TextString.isEmpty(), true, ForeColour,
                     BackColour);
    });
}

void cSharedProgress::PrintHorzCenter(forms::PictureBox& Picture, const QString& TextString, int32_t Colour,
                                      float FontSize, bool BoldFace) {
    const QString proc = QStringLiteral("PrintHorzCenter");
    TrapStep(proc, kModule, [&] {
        if (FontSize != 0) Picture.SetFontSize(FontSize);
    });
    TrapStep(proc, kModule, [&] {
        if (Colour != 0) Picture.SetForeColor(Colour);
    });
    TrapStep(proc, kModule, [&] { Picture.SetFontBold(BoldFace); });
    TrapStep(proc, kModule, [&] { Picture.SetCurrentX((Picture.Width() - Picture.TextWidth(TextString)) / 2); });
    TrapStep(proc, kModule, [&] { Picture.Print(TextString); });
    TrapStep(proc, kModule, [&] { Picture.SetFontBold(false); });
}

void cSharedProgress::PrintCentered(forms::PictureBox& picBox, const QString& TextString, bool ClearFirst,
                                    int32_t TextColour, int32_t BackColour) {
    PrintDeadCenter(picBox, TextString, ClearFirst, 0, TextColour, BackColour);
}

void cSharedProgress::ShowProgress(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue,
                                   const QString& TextString, bool ShowPercent, bool Forced, int32_t ForeColour,
                                   int32_t BackColour) {
    const QString proc = QStringLiteral("ShowProgress");
    const int32_t bar = ForeColour != 0 ? ForeColour : kDefaultBar;
    const double now = Now();
    if (!Forced && CurrentValue != Maxvalue && now < nextRepaint_) return;
    nextRepaint_ = now + kRepaintEvery;
    const double maximum = Maxvalue == 0 ? 1 : Maxvalue;
    double fraction = CurrentValue / maximum;
    if (fraction < 0) fraction = 0;
    double barWidth = 0;
    TrapStep(proc, kModule, [&] { barWidth = static_cast<float>(StatusBar.Width() * fraction); });
    // A new background clears the box.
    TrapStep(proc, kModule, [&] {
        StatusBar.SetBackColor(forms::vbWindowBackground);
        StatusBar.Cls();
    });
    TrapStep(proc, kModule, [&] { StatusBar.SetForeColor(forms::vbButtonText); });
    TrapStep(proc, kModule, [&] {
        if (fraction != 0)
            StatusBar.Line(0, 0, barWidth, StatusBar.ScaleHeight(), bar, forms::vbBoxFilled);
        else
            StatusBar.Cls();
    });
    const QString text = ShowPercent ? Percent(fraction) : TextString;
    TrapStep(proc, kModule, [&] { PrintCentered(StatusBar, text, false, ForeColour, 0); });
    TrapStep(proc, kModule, [&] { delay().RegularDoEvents(); });
}

void cSharedProgress::PrintDeadCenter(forms::PictureBox& surface, const QString& TextString, bool ClearFirst,
                                      float FontSize, int32_t ForeColour, int32_t BackColour) {
    const QString proc = QStringLiteral("PrintDeadCenter");
    TrapStep(proc, kModule, [&] {
        if (ClearFirst) surface.Cls();
    });
    TrapStep(proc, kModule, [&] {
        if (FontSize > 0) surface.SetFontSize(FontSize);
    });
    TrapStep(proc, kModule, [&] {
        if (BackColour != 0) {
            surface.SetBackColor(BackColour);
            surface.Cls();  // a new background clears the drawing
        }
    });
    TrapStep(proc, kModule, [&] {
        if (ForeColour != 0) surface.SetForeColor(ForeColour);
    });
    TrapStep(proc, kModule, [&] {
        surface.SetCurrentX((surface.ScaleWidth() - surface.TextWidth(TextString)) / 2);
        surface.SetCurrentY((surface.ScaleHeight() - surface.TextHeight(TextString)) / 2);
    });
    TrapStep(proc, kModule, [&] { surface.Print(TextString); });
}

namespace {
std::unique_ptr<cSharedProgress> progressSlot;
}

cSharedProgress& modFW::Progress() { return Instance(progressSlot); }
