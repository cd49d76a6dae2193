#pragma once
// Progress painted into a picture box: a bar that follows a value's share of a maximum,
// with a text or the percentage centred on it, repainted at most every 0.15 s unless
// forced or complete; and text centred on a picture box.
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/picturebox.h"

#include <QString>
#include <cstdint>
#include <limits>
#include <memory>

class cSHAREDDelay;

class cSharedProgress {
public:
    cSharedProgress();
    ~cSharedProgress();

    void ShowProgressPercent(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue, int32_t ForeColour,
                             int32_t BackColour);
    void ShowProgressString(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue,
                            const QString& TextString, int32_t ForeColour, int32_t BackColour);
    void ShowProgressStringForced(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue,
                                  const QString& TextString, int32_t ForeColour, int32_t BackColour);
    void PrintHorzCenter(forms::PictureBox& Picture, const QString& TextString, int32_t Colour, float FontSize,
                         bool BoldFace);
    void PrintCentered(forms::PictureBox& picBox, const QString& TextString, bool ClearFirst, int32_t TextColour,
                       int32_t BackColour);

    // The bar's colour when none is given: a light green.
    static constexpr int32_t kDefaultBar = 8454016;

private:
    void ShowProgress(forms::PictureBox& StatusBar, double CurrentValue, double Maxvalue, const QString& TextString,
                      bool ShowPercent, bool Forced, int32_t ForeColour, int32_t BackColour);
    void PrintDeadCenter(forms::PictureBox& surface, const QString& TextString, bool ClearFirst, float FontSize,
                         int32_t ForeColour, int32_t BackColour);
    cSHAREDDelay& delay();

    // On the monotonic clock (the time of day restarts at midnight); the first call draws.
    double nextRepaint_ = std::numeric_limits<double>::lowest();
    std::unique_ptr<cSHAREDDelay> delay_;
};
