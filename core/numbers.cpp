// cSharedMath: min and max with null as no value, percentages, and decimal numbers
// that cope with a locale whose decimal mark is a comma.
#include "core/numbers.h"

#include "core/datesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/error.h"
#include "platform/runtime/format.h"
#include "platform/runtime/strings.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kModule = QStringLiteral("cMath");

// Three-valued comparisons: a comparison with null has no value, and no value counts
// as false in a condition, also when joined with And.
using Tri = std::optional<bool>;
Tri less(const rt::Variant& a, const rt::Variant& b) {
    const auto c = rt::Variant::Compare(a, b);
    return c ? Tri(*c < 0) : std::nullopt;
}
Tri greater(const rt::Variant& a, const rt::Variant& b) {
    const auto c = rt::Variant::Compare(a, b);
    return c ? Tri(*c > 0) : std::nullopt;
}
Tri equal(const rt::Variant& a, const rt::Variant& b) {
    const auto c = rt::Variant::Compare(a, b);
    return c ? Tri(*c == 0) : std::nullopt;
}
Tri notEqual(const rt::Variant& a, const rt::Variant& b) {
    const auto c = rt::Variant::Compare(a, b);
    return c ? Tri(*c != 0) : std::nullopt;
}
// Both sides are always worked out, as the run time's And does.
Tri both(Tri a, Tri b) {
    if ((a && !*a) || (b && !*b)) return false;
    if (!a || !b) return std::nullopt;
    return true;
}
bool isTrue(Tri t) { return t.value_or(false); }

const rt::Variant kZero = rt::Variant::Integer(0);

// A double stored into a single-precision variable: out of its range is an overflow.
float toSingle(double v) {
    if (std::isinf(v) || (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())) rt::Raise(6);
    return static_cast<float>(v);
}

}  // namespace

rt::Variant cSharedMath::SetToMax(const rt::Variant& FirstValue, const rt::Variant& SecondValue) {
    rt::Variant result;
    if (TrapHolds("SetToMax", kModule, [&] { return FirstValue.IsNull() && SecondValue.IsNull(); })) {
        result = kZero;
    } else if (TrapHolds("SetToMax", kModule, [&] { return FirstValue.IsNull(); })) {
        result = SecondValue;
    } else if (TrapHolds("SetToMax", kModule, [&] { return SecondValue.IsNull(); })) {
        result = FirstValue;
    } else if (TrapHolds("SetToMax", kModule, [&] { return isTrue(greater(FirstValue, SecondValue)); })) {
        result = FirstValue;
    } else {
        result = SecondValue;
    }
    return result;
}

rt::Variant cSharedMath::LowestNonZero(const rt::Variant& One, const rt::Variant& Two) {
    if (isTrue(both(notEqual(One, kZero), less(One, Two)))) return One;
    if (isTrue(both(notEqual(Two, kZero), less(Two, One)))) return Two;
    if (isTrue(both(notEqual(One, kZero), equal(Two, kZero)))) return One;
    if (isTrue(both(notEqual(Two, kZero), equal(One, kZero)))) return Two;
    if (isTrue(equal(One, Two))) return One;
    return rt::Variant();
}

rt::Variant cSharedMath::SetToMin(const rt::Variant& FirstValue, const rt::Variant& SecondValue) {
    rt::Variant result;
    if (TrapHolds("SetToMin", kModule, [&] { return FirstValue.IsNull() && SecondValue.IsNull(); })) {
        result = kZero;
    } else if (TrapHolds("SetToMin", kModule, [&] { return FirstValue.IsNull(); })) {
        result = SecondValue;
    } else if (TrapHolds("SetToMin", kModule, [&] { return SecondValue.IsNull(); })) {
        result = FirstValue;
    } else if (TrapHolds("SetToMin", kModule, [&] { return isTrue(equal(FirstValue, kZero)); })) {
        result = SecondValue;  // a first value of 0 counts as not set
    } else if (TrapHolds("SetToMin", kModule, [&] { return isTrue(less(FirstValue, SecondValue)); })) {
        result = FirstValue;
    } else {
        result = SecondValue;
    }
    return result;
}

float cSharedMath::Percentage(double FirstFig, double SecondFig) {
    float r = 0;
    if (TrapHolds("Percentage", kModule, [&] { return SecondFig == 0; })) {
        r = 0;
    } else {
        TrapStep("Percentage", kModule, [&] { r = toSingle(100.0 * (FirstFig / SecondFig)); });
    }
    TrapStep("Percentage", kModule, [&] { r = toSingle(static_cast<double>(r - 100.0f)); });
    TrapStep("Percentage", kModule, [&] { r = toSingle(static_cast<double>(r / 100.0f)); });
    return r;
}

float cSharedMath::RealPercent(double FirstFig, double SecondFig) {
    float result = 0;
    if (TrapHolds("RealPercent", kModule, [&] { return FirstFig == 0; })) {
        result = 0;
    } else {
        TrapStep("RealPercent", kModule, [&] { result = toSingle(100.0 * SecondFig / FirstFig); });
    }
    return result;
}

rt::Currency cSharedMath::fCur(const QString& Value) {
    rt::Currency result;
    QString text = Value;
    if (TrapHolds("fCur", kModule, [] { return modFW::DateSubs().CommaThousandSeparator(); }))
        TrapStep("fCur", kModule, [&] { text.replace(QLatin1Char(','), QLatin1Char('.')); });
    // Val reads "." as the only decimal mark whatever the locale; group marks are not
    // removed, so "1.234,5" under a decimal comma reads as 1.234.
    TrapStep("fCur", kModule, [&] { result = rt::Currency::FromDouble(rt::Val(text)); });
    return result;
}

QString cSharedMath::fFormat(const rt::Variant& Value, int16_t Decimals) {
    QString result;
    QString pattern;
    if (TrapHolds("fFormat", kModule, [&] { return Decimals > 4; })) Decimals = 4;
    TrapStep("fFormat", kModule, [&] { pattern = QStringLiteral("0.") + rt::String(Decimals, QLatin1Char('0')); });
    TrapStep("fFormat", kModule, [&] { result = rt::Format(Value, pattern); });
    if (TrapHolds("fFormat", kModule, [] { return modFW::DateSubs().CommaThousandSeparator(); }))
        TrapStep("fFormat", kModule, [&] { result.replace(QLatin1Char('.'), QLatin1Char(',')); });
    return result;
}
