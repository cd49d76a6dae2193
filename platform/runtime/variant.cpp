/*
 * Converts the run time's Variant between its kinds and to and from text, and orders two Variants.
 * Text reads as a number through ReadWholeNumber, which, unlike Val, must take the whole
 * blank-trimmed text. Dates and currency read and write text through hooks that callers may set,
 * falling back to built-in forms when a hook is empty. Rounding to integers and currency is half
 * to even; results out of range raise 6, wrong kinds 13 and Null 94. Compare orders as text when
 * both sides are text or Empty, exactly for two currencies, and as doubles otherwise, and
 * operator== turns anything it raises into false.
 */
#include "platform/runtime/variant.h"

#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbertext.h"

#include <QStringList>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace rt {

namespace {

// Each hook lives in a function-local static built on first use, so it exists before any setter
// runs; an empty function means the built-in default is used.
DateToTextFn& dateToTextHook() {
    static DateToTextFn fn;
    return fn;
}
TextToDateFn& textToDateHook() {
    static TextToDateFn fn;
    return fn;
}
TextToCurrencyFn& textToCurrencyHook() {
    static TextToCurrencyFn fn;
    return fn;
}

enum class NumberRead { Ok, NotANumber, TooLarge };

// Only spaces and TABs are trimmed here, and only at the ends, unlike Val, which also drops LF and
// drops blanks inside the text.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

using numbertext::AppendDigits;
using numbertext::DigitValue;

// "&H1F" / "&O17" (the prefix already checked); the digits must run to the end.
NumberRead ReadBased(const QString& t, qsizetype from, int base, double& out) {
    // "&H" with no digits, or any character that is not a digit of the base, makes the whole text
    // no number: "&H1F" gives 31, "&H1G" fails.
    if (from >= t.size()) return NumberRead::NotANumber;
    double value = 0;
    for (qsizetype i = from; i < t.size(); ++i) {
        const int digit = DigitValue(t[i]);
        if (digit < 0 || digit >= base) return NumberRead::NotANumber;
        value = value * base + digit;
    }
    out = value;
    return NumberRead::Ok;
}

// The whole (blank-trimmed) text as a decimal number with an optional exponent.
NumberRead ReadWholeNumber(const QString& text, double& out) {
    // Blanks are cut from both ends only; a blank inside the number makes it fail later.
    qsizetype b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    const QString t = text.mid(b, e - b);
    if (t.isEmpty()) return NumberRead::NotANumber;
    if (t.size() >= 2 && t[0] == QLatin1Char('&')) {
        const QChar p = t[1].toUpper();
        if (p == QLatin1Char('H')) return ReadBased(t, 2, 16, out);
        if (p == QLatin1Char('O')) return ReadBased(t, 2, 8, out);
        return NumberRead::NotANumber;
    }
    std::string ascii;
    ascii.reserve(static_cast<size_t>(t.size()));
    qsizetype i = 0;
    // The sign is kept aside and applied after parsing, so the ASCII text never carries it.
    bool negative = false;
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int digits = AppendDigits(t, i, ascii);
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ascii += '.';
        ++i;
        digits += AppendDigits(t, i, ascii);
    }
    // A text of only a sign or only "." is no number.
    if (digits == 0) return NumberRead::NotANumber;
    // Anything after the mantissa must be an E or D exponent with at least one digit and nothing
    // after it, so "1e" and "1e5x" fail while "1.5D2" reads as 150.
    if (i < t.size()) {
        const QChar x = t[i].toUpper();
        if (x != QLatin1Char('E') && x != QLatin1Char('D')) return NumberRead::NotANumber;
        ascii += 'e';
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) { ascii += char(t[i].unicode()); ++i; }
        if (AppendDigits(t, i, ascii) == 0 || i < t.size()) return NumberRead::NotANumber;
    }
    const double v = numbertext::ParseC(ascii);
    // A magnitude too large for a double is told apart so CDbl can raise 6 for it instead of 13.
    if (std::isinf(v)) return NumberRead::TooLarge;
    out = negative ? -v : v;
    return NumberRead::Ok;
}

// Ok returns the value, TooLarge raises 6, and NotANumber falls through to raise 13.
double TextToDoubleOrRaise(const QString& s) {
    double v = 0;
    switch (ReadWholeNumber(s, v)) {
    case NumberRead::Ok: return v;
    case NumberRead::TooLarge: Raise(6);
    case NumberRead::NotANumber: break;
    }
    Raise(13);
}

// The value is held in ten-thousandths; the magnitude is taken in uint64 so the smallest int64 can
// be negated. The fraction is padded to four digits, then its trailing zeros are stripped: scaled
// -12500 gives whole part 1 and fraction "2500", "25", so "-1.25"; a fraction of 5 gives "0005"
// and "0.0005".
QString CurrencyText(Currency c) {
    const bool negative = c.scaled < 0;
    const uint64_t mag = negative ? uint64_t(0) - uint64_t(c.scaled) : uint64_t(c.scaled);
    QString text = QString::number(mag / 10000);
    uint64_t frac = mag % 10000;
    if (frac != 0) {
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0'))) f.chop(1);
        text += QLatin1Char('.') + f;
    }
    return negative ? QLatin1Char('-') + text : text;
}

// CDate raises 6 for any serial outside these inclusive bounds.
constexpr double kMinDate = -657434.0;   // 1 January 100
constexpr double kMaxDate = 2958465.99999999;  // 31 December 9999, 23:59:59

}  // namespace

// Only an exact .5 fraction is a tie, rounded to the even neighbour by 2*round(v/2): 2.5 gives
// 2*round(1.25) = 2, 3.5 gives 4, and -2.5 gives -2. Other values use std::round, and NaN and
// infinities come back unchanged.
double RoundHalfEven(double v) {
    if (!std::isfinite(v)) return v;
    const double r = std::round(v);  // halves away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
    return r;
}

// Scales to ten-thousandths, then rounds half to even: 1.23456 becomes 12345.6 and then 12346. The
// scaled value must lie in [-2^63, 2^63) to fit int64_t; otherwise, or when not finite, it raises
// 6.
Currency Currency::FromDouble(double v) {
    const double scaled = RoundHalfEven(v * 10000.0);
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) Raise(6);
    return Currency{static_cast<int64_t>(scaled)};
}

// Negative zero compares equal to 0.0 and so prints "0". to_chars in general format picks fixed or
// scientific notation for the given significant digits, and the exponent letter is upper-cased, so
// 1e20 prints "1E+20".
QString NumberToText(double v, int significantDigits) {
    if (v == 0.0) return QStringLiteral("0");
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, significantDigits);
    QString text = QString::fromLatin1(buf, r.ptr - buf);
    return text.replace(QLatin1Char('e'), QLatin1Char('E'));
}

// Each setter replaces its hook; the Current functions return copies of the hooks as they stand.
void SetDateToText(DateToTextFn fn) { dateToTextHook() = std::move(fn); }
void SetTextToDate(TextToDateFn fn) { textToDateHook() = std::move(fn); }
void SetTextToCurrency(TextToCurrencyFn fn) { textToCurrencyHook() = std::move(fn); }
DateToTextFn CurrentDateToText() { return dateToTextHook(); }
TextToDateFn CurrentTextToDate() { return textToDateHook(); }
TextToCurrencyFn CurrentTextToCurrency() { return textToCurrencyHook(); }

// Writes year-month-day and hour:minute:second, zero-padded. The time is left out at midnight, and
// the date is left out on the day-zero date checked below; midnight is tested first, so day zero
// at midnight still prints its date.
QString DefaultDateToText(Date d) {
    const DateParts p = SplitDate(d);
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(p.year, 4, 10, QLatin1Char('0'))
                             .arg(p.month, 2, 10, QLatin1Char('0'))
                             .arg(p.day, 2, 10, QLatin1Char('0'));
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(p.hour, 2, 10, QLatin1Char('0'))
                             .arg(p.minute, 2, 10, QLatin1Char('0'))
                             .arg(p.second, 2, 10, QLatin1Char('0'));
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    const bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
    if (midnight) return date;
    if (dayZero) return time;
    return date + QLatin1Char(' ') + time;
}

// Accepts a Y-M-D date with an optional " H:M" or " H:M:S" after it; runs of spaces between the
// halves are skipped, and more than two space-separated parts fail. The day is first checked only
// against 31; the length of the month is checked by building the date and reading its day back.
std::optional<Date> DefaultTextToDate(const QString& text) {
    const QString t = text.trimmed();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const QStringList halves = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (halves.isEmpty() || halves.size() > 2) return std::nullopt;
    const QStringList dateParts = halves[0].split(QLatin1Char('-'));
    bool okAll = dateParts.size() == 3;
    if (okAll) {
        bool a = false, b = false, c = false;
        y = dateParts[0].toInt(&a);
        mo = dateParts[1].toInt(&b);
        d = dateParts[2].toInt(&c);
        // A year of more than four digits is no date, not a date out of range.
        okAll = a && b && c && y >= 0 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31;
    }
    if (!okAll) return std::nullopt;
    if (halves.size() == 2) {
        const QStringList tp = halves[1].split(QLatin1Char(':'));
        if (tp.size() < 2 || tp.size() > 3) return std::nullopt;
        // `c` starts true, so a time without seconds counts as read, with s left at 0.
        bool a = false, b = false, c = true;
        h = tp[0].toInt(&a);
        mi = tp[1].toInt(&b);
        if (tp.size() == 3) s = tp[2].toInt(&c);
        if (!(a && b && c) || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return std::nullopt;
    }
    const Date result = DateTimeOf(y, mo, d, h, mi, s);
    if (Day(result) != d) return std::nullopt;  // 31 April and the like
    return result;
}

// Both a text that is no number and one too large give nothing here.
std::optional<double> TextToNumber(const QString& text) {
    double v = 0;
    if (ReadWholeNumber(text, v) != NumberRead::Ok) return std::nullopt;
    return v;
}

// The table is indexed by v_'s alternative index, so its order must follow the order of v_'s
// alternatives.
VbVarType Variant::VarType() const {
    static constexpr VbVarType kinds[] = {vbEmpty, vbNull,   vbInteger, vbLong,   vbSingle, vbDouble,
                                          vbCurrency, vbDate, vbBoolean, vbString, vbObject};
    return kinds[v_.index()];
}

// Empty, Boolean, Date and Currency all count as numeric; a text counts only when the whole of it
// reads as a number, hex and octal included, and not when it is too large.
bool Variant::IsNumeric() const {
    switch (VarType()) {
    case vbNull:
    case vbObject: return false;
    case vbString: return TextToNumber(std::get<QString>(v_)).has_value();
    default: return true;
    }
}

// Empty gives ""; a Single prints with 7 significant digits and a Double with 15, so 0.1f prints
// "0.1" rather than its widened double digits. Dates go through the hook when one is set.
QString Variant::CStr() const {
    switch (VarType()) {
    case vbEmpty: return {};
    case vbNull: Raise(94);
    case vbInteger: return QString::number(std::get<int16_t>(v_));
    case vbLong: return QString::number(std::get<int32_t>(v_));
    case vbSingle: return NumberToText(std::get<float>(v_), 7);
    case vbDouble: return NumberToText(std::get<double>(v_), 15);
    case vbCurrency: return CurrencyText(std::get<Currency>(v_));
    case vbDate: {
        const auto& hook = dateToTextHook();
        return hook ? hook(std::get<Date>(v_)) : DefaultDateToText(std::get<Date>(v_));
    }
    case vbBoolean: return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
    case vbString: return std::get<QString>(v_);
    case vbObject: break;
    }
    Raise(13);
}

// Boolean True reads as -1, a date as its serial, and a text must read whole, raising 13 or 6
// otherwise.
double Variant::CDbl() const {
    switch (VarType()) {
    case vbEmpty: return 0.0;
    case vbNull: Raise(94);
    case vbInteger: return std::get<int16_t>(v_);
    case vbLong: return std::get<int32_t>(v_);
    case vbSingle: return std::get<float>(v_);
    case vbDouble: return std::get<double>(v_);
    case vbCurrency: return std::get<Currency>(v_).ToDouble();
    case vbDate: return std::get<Date>(v_).serial;
    case vbBoolean: return std::get<bool>(v_) ? -1.0 : 0.0;
    case vbString: return TextToDoubleOrRaise(std::get<QString>(v_));
    case vbObject: break;
    }
    Raise(13);
}

// A magnitude above FLT_MAX raises 6 instead of becoming infinity in the cast.
float Variant::CSng() const {
    const double d = CDbl();
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) Raise(6);
    return static_cast<float>(d);
}

// Rounds half to even before the range check: 2.5 gives 2, while 32767.5 rounds to 32768 and
// raises 6. NaN fails both comparisons and raises 6 too.
int16_t Variant::CInt() const {
    const double r = RoundHalfEven(CDbl());
    if (!(r >= -32768.0 && r <= 32767.0)) Raise(6);
    return static_cast<int16_t>(r);
}

int32_t Variant::CLng() const {
    const double r = RoundHalfEven(CDbl());
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) Raise(6);
    return static_cast<int32_t>(r);
}

// A text is trimmed and compared with "True" and "False" in any case, otherwise read as a number,
// so "0" is false and "" raises 13. Empty reaches the default and is false.
bool Variant::CBool() const {
    switch (VarType()) {
    case vbNull: Raise(94);
    case vbObject: Raise(13);
    case vbBoolean: return std::get<bool>(v_);
    case vbCurrency: return std::get<Currency>(v_).scaled != 0;
    case vbString: {
        const QString t = std::get<QString>(v_).trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
        return TextToDoubleOrRaise(t) != 0.0;
    }
    default: return CDbl() != 0.0;
    }
}

// A text goes through the currency hook when one is set, a missing result raising 13; otherwise it
// reads as a double. Every other kind goes through CDbl, so Null raises 94, and then FromDouble
// rounds to four decimal places.
Currency Variant::CCur() const {
    switch (VarType()) {
    case vbCurrency: return std::get<Currency>(v_);
    case vbString: {
        const auto& hook = textToCurrencyHook();
        if (hook) {
            const auto c = hook(std::get<QString>(v_));
            if (!c) Raise(13);
            return *c;
        }
        return Currency::FromDouble(TextToDoubleOrRaise(std::get<QString>(v_)));
    }
    default: return Currency::FromDouble(CDbl());
    }
}

// A text is tried as a date first, through the hook or the default reader, and only then as a
// plain number taken as a serial; either way the serial must lie within the bounds. Other kinds
// become a serial through CDbl, so Boolean True gives serial -1.
Date Variant::CDate() const {
    switch (VarType()) {
    case vbDate: return std::get<Date>(v_);
    case vbString: {
        const QString& s = std::get<QString>(v_);
        const auto& hook = textToDateHook();
        std::optional<Date> d = hook ? hook(s) : DefaultTextToDate(s);
        if (!d) {
            const auto n = TextToNumber(s);
            if (!n) Raise(13);
            d = Date{*n};
        }
        if (!(d->serial >= kMinDate && d->serial <= kMaxDate)) Raise(6);
        return *d;
    }
    default: {
        const double v = CDbl();
        if (!(v >= kMinDate && v <= kMaxDate)) Raise(6);
        return Date{v};
    }
    }
}

// Any kind other than an object raises 13.
ObjectRef Variant::Obj() const {
    if (VarType() != vbObject) Raise(13);
    return std::get<ObjectRef>(v_);
}

// Null on either side gives no order. Two texts, or text and Empty, compare by code unit and with
// case, Empty standing for "". Two currencies compare their scaled integers exactly. Everything
// else goes through CDbl, so Empty against a number is 0, and a text against a number must read as
// a number.
std::optional<int> Variant::Compare(const Variant& a, const Variant& b) {
    const VbVarType ta = a.VarType(), tb = b.VarType();
    if (ta == vbNull || tb == vbNull) return std::nullopt;
    if (ta == vbObject || tb == vbObject) Raise(13);
    const bool sa = ta == vbString, sb = tb == vbString;
    if ((sa || ta == vbEmpty) && (sb || tb == vbEmpty)) {
        const QString x = sa ? std::get<QString>(a.v_) : QString();
        const QString y = sb ? std::get<QString>(b.v_) : QString();
        const int c = QString::compare(x, y, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ta == vbCurrency && tb == vbCurrency) {
        const int64_t x = std::get<Currency>(a.v_).scaled, y = std::get<Currency>(b.v_).scaled;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A text against a number: numeric when it reads as one (CDbl raises 13 otherwise).
    const double x = a.CDbl(), y = b.CDbl();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Null equals nothing, not even Null, and an object equals only an object with the same reference.
// Errors raised while comparing give false, so == never raises.
bool operator==(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) return false;
    if (a.IsObject() || b.IsObject()) return a.IsObject() && b.IsObject() && a.Obj() == b.Obj();
    try {
        const auto c = Variant::Compare(a, b);
        return c && *c == 0;
    } catch (const Error&) {
        return false;  // a type mismatch is not equal, and == never raises
    }
}

// Numbers get a leading space unless negative and always a trailing space: 5 gives " 5 " and -5
// gives "-5 ". Null prints "Null" instead of raising 94 as CStr would; other kinds print as CStr
// gives them.
QString PrintForm(const Variant& v) {
    switch (v.VarType()) {
    case vbInteger:
    case vbLong:
    case vbSingle:
    case vbDouble:
    case vbCurrency: {
        const QString text = v.CStr();
        return (text.startsWith(QLatin1Char('-')) ? QString() : QStringLiteral(" ")) + text + QLatin1Char(' ');
    }
    case vbNull: return QStringLiteral("Null");
    default: return v.CStr();
    }
}

}  // namespace rt
