#pragma once
// Small number routines: the larger or smaller of two values with null counting as no
// value, the smaller ignoring zeros, percentages, and decimal numbers read and written
// whatever the locale's decimal mark. No state and no program-wide instance.
#include "platform/runtime/variant.h"

#include <QString>
#include <cstdint>

class cSharedMath {
public:
    virtual ~cSharedMath() = default;

    virtual rt::Variant SetToMax(const rt::Variant& FirstValue, const rt::Variant& SecondValue);
    virtual rt::Variant LowestNonZero(const rt::Variant& One, const rt::Variant& Two);
    virtual rt::Variant SetToMin(const rt::Variant& FirstValue, const rt::Variant& SecondValue);
    virtual float Percentage(double FirstFig, double SecondFig);
    virtual float RealPercent(double FirstFig, double SecondFig);
    virtual rt::Currency fCur(const QString& Value);
    virtual QString fFormat(const rt::Variant& Value, int16_t Decimals);
};
