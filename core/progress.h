#pragma once
// Progress painted into a picture box: a bar whose width follows a value against its
// maximum with a text or the percentage centred on it, repainted at most every 0.15 s
// unless forced or at the maximum; and texts centred on a drawing surface.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace forms {
class PictureBox;
}
class cSHAREDDelay;

class cSharedProgress {
public:
    cSharedProgress();
    ~cSharedProgress();
    cSharedProgress(const cSharedProgress&) = delete;
    cSharedProgress& operator=(const cSharedProgress&) = delete;

    // What centred printing needs of a drawing surface, so that a picture box, a window
    // or a printer page serve alike. Positions and sizes in the surface's scale units.
    class Surface {
    public:
        virtual ~Surface() = default;
        virtual void Cls() = 0;
        virtual void SetFontSize(float size) = 0;
        virtual void SetBackColor(int32_t colour) = 0;  // clears the drawing too
        virtual void SetForeColor(int32_t colour) = 0;
        virtual double ScaleWidth() = 0;
        virtual double ScaleHeight() = 0;
        virtual double TextWidth(const QString& text) = 0;
        virtual double TextHeight(const QString& text) = 0;
        virtual void SetCurrentX(double x) = 0;
        virtual void SetCurrentY(double y) = 0;
        virtual void Print(const QString& text) = 0;
    };

    void ShowProgressPercent(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                             int32_t ForeColour, int32_t BackColour);
    void ShowProgressString(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                            const QString& TextString, int32_t ForeColour, int32_t BackColour);
    void ShowProgressStringForced(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue,
                                  const QString& TextString, int32_t ForeColour, int32_t BackColour);
    void PrintHorzCenter(forms::PictureBox* Picture, const QString& TextString, int32_t Colour, float FontSize,
                         bool BoldFace);
    void PrintCentered(forms::PictureBox* picBox, const QString& TextString, bool ClearFirst, int32_t TextColour,
                       int32_t BackColour);

    // The bar's colour when none is given: a light green.
    static constexpr int32_t kDefaultBarColour = 8454016;
    // Seconds between two unforced repaints of one instance.
    static constexpr double kRepaintInterval = 0.15;

private:
    friend struct ProgressProbe;
    void ShowProgress(forms::PictureBox* StatusBar, double CurrentValue, double Maxvalue, const QString& TextString,
                      bool ShowPercent, bool Forced, int32_t ForeColour, int32_t BackColour);
    void PrintDeadCenter(Surface& surface, const QString& TextString, bool ClearFirst, float FontSize,
                         int32_t foreColour, int32_t backColour);
    cSHAREDDelay& pump();

    // On the monotonic clock; the first call always paints.
    double nextRepaint_;
    std::unique_ptr<cSHAREDDelay> pump_;
};

namespace progress_detail {
// The clock the repaint pause reads (seconds, monotonic); an empty function restores
// the real one. For tests that step time instead of sleeping.
void SetClockForTests(std::function<double()> clock);
}  // namespace progress_detail
