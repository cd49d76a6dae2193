/*
 * Formats a number by a pattern. Parse reads the pattern's first section into placeholder counts
 * and literal text. Digits rounds the magnitude to the pattern's decimal places on its 15
 * significant digits. FormatNumber trims, pads and groups those digits and joins them with the
 * sign, the locale's marks and the literal text, while Format decides which values reach it.
 */
#include "platform/runtime/format.h"

#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace rt {

namespace {

struct Pattern {
    QString prefix, suffix;   // literal text around the digits
    int intZeros = 0;         // "0" placeholders before the decimal mark
    int intPlaces = 0;        // "0" and "#" placeholders before it
    bool point = false;
    QString fraction;         // the "0" and "#" placeholders after it, in order
    bool groups = false;
    bool percent = false;
};

Pattern Parse(const QString& text) {
    Pattern p;
    bool inDigits = false, afterDigits = false;
    // Literal text goes to the prefix until a placeholder is met, then to the suffix; the first
    // literal after the digits closes them, so any later "0" or "#" is copied as text, as in "0 x
    // 0".
    auto literal = [&](const QString& s) { (afterDigits || inDigits ? p.suffix : p.prefix) += s; if (inDigits) { inDigits = false; afterDigits = true; } };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u';') break;
        if (c == u'"') {
            // An unclosed quote takes the rest of the pattern as literal text and ends the loop.
            const qsizetype end = text.indexOf(u'"', i + 1);
            literal(text.mid(i + 1, (end < 0 ? text.size() : end) - i - 1));
            i = end < 0 ? text.size() : end;
        } else if (c == u'\\' && i + 1 < text.size()) {
            // The character after the backslash is copied and skipped; a backslash at the very end
            // is copied as itself.
            literal(QString(text[++i]));
        } else if ((c == u'0' || c == u'#') && !afterDigits) {
            inDigits = true;
            if (p.point) {
                p.fraction += c;
            } else {
                ++p.intPlaces;
                if (c == u'0') ++p.intZeros;
            }
        } else if (c == u'.' && !afterDigits && !p.point) {
            // Only the first "." before the digits close counts; a second one is copied as text.
            inDigits = true;
            p.point = true;
        } else if (c == u',' && inDigits && !p.point) {
            // A "," before any placeholder or after the decimal mark is copied as text.
            p.groups = true;
        } else if (c == u'%') {
            p.percent = true;
            literal(QStringLiteral("%"));
        } else {
            literal(QString(c));
        }
    }
    return p;
}

// The magnitude rounded half away from zero to `decimals` places, as the digits before
// and after the decimal mark, from its 15 significant digits.
void Digits(double magnitude, int decimals, std::string& whole, std::string& fraction) {
    char buf[64];
    // "%.14e" writes 15 significant digits: 2.675 gives 2.67500000000000e+00, so the digits are
    // 267500000000000 and pointPos is 1.
    std::snprintf(buf, sizeof buf, "%.14e", magnitude);
    std::string all;
    for (const char* s = buf; *s && *s != 'e'; ++s)
        if (*s >= '0' && *s <= '9') all += *s;
    const char* e = std::strchr(buf, 'e');
    int pointPos = (e ? std::atoi(e + 1) : 0) + 1;  // digits before the decimal mark
    if (magnitude == 0) pointPos = 1;
    // Below 1 the digits get leading zeros: 0.05 has exponent -2, so two zeros go in front and
    // pointPos becomes 1.
    if (pointPos < 1) {
        all.insert(0, static_cast<size_t>(1 - pointPos), '0');
        pointPos = 1;
    }
    const size_t keep = static_cast<size_t>(pointPos + decimals);
    if (all.size() < keep + 1) all.append(keep + 1 - all.size(), '0');
    // The digit just past the kept places decides: 2.675 to two places keeps 3 digits, and all[3]
    // is '5', so 267 becomes 268.
    const bool up = all[keep] >= '5';
    all.resize(keep);
    if (up) {
        size_t i = keep;
        while (i > 0) {
            --i;
            if (all[i] == '9') {
                all[i] = '0';
            } else {
                ++all[i];
                break;
            }
            // A carry out of the first digit adds a new one: 9.996 to two places gives 999,
            // carries to 000, then 1000 with pointPos 2.
            if (i == 0) {
                all.insert(all.begin(), '1');
                ++pointPos;
            }
        }
    }
    whole = all.substr(0, static_cast<size_t>(pointPos));
    fraction = all.substr(static_cast<size_t>(pointPos));
    // An integer part of zero comes back empty; FormatNumber pads it back to the pattern's "0"
    // places.
    const size_t firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? std::string() : whole.substr(firstNonZero);
}

QString General(double value) {
    QString text = NumberToText(value, 15);
    return text.replace(QLatin1Char('.'), LocaleDecimalSeparator());
}

}  // namespace

QString FormatNumber(double value, const QString& pattern) {
    if (pattern.isEmpty() || std::isnan(value) || std::isinf(value)) return General(value);
    const Pattern p = Parse(pattern);
    if (p.percent) value *= 100.0;
    const int decimals = static_cast<int>(p.fraction.size());
    std::string whole, fraction;
    Digits(std::fabs(value), decimals, whole, fraction);

    // Trailing "#" places drop the zeros they would write.
    qsizetype lastWritten = fraction.size();
    while (lastWritten > 0 && p.fraction[lastWritten - 1] == u'#' && fraction[size_t(lastWritten - 1)] == '0') --lastWritten;
    // 1.5 with "0.0#" gives fraction 50 and drops the 0; a "0" placeholder stops the trimming.
    fraction.resize(static_cast<size_t>(lastWritten));

    if (static_cast<int>(whole.size()) < p.intZeros) whole.insert(0, size_t(p.intZeros) - whole.size(), '0');
    QString integer = QString::fromLatin1(whole.c_str());
    if (p.groups) {
        const QString mark = LocaleThousandsSeparator();
        // Marks go in every three digits from the right, padded zeros included: 1234567 gives
        // 1,234,567 with a comma mark.
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3) integer.insert(i, mark);
    }
    // A value that rounds to zero gets no minus sign: -0.004 with "0.00" gives 0.00.
    const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    QString text = p.prefix;
    // The sign goes before the prefix, so -5 with "$0" gives -$5.
    if (value < 0 && !zero) text.prepend(QLatin1Char('-'));
    text += integer;
    if (p.point) text += LocaleDecimalSeparator() + QString::fromLatin1(fraction.c_str());
    text += p.suffix;
    return text;
}

QString Format(const Variant& value, const QString& pattern) {
    switch (value.VarType()) {
    case vbNull: Raise(94);
    case vbString:
        if (!value.IsNumeric()) return value.CStr();
        // Numeric text such as "12.5" falls through and is formatted as its number.
        break;
    case vbObject: Raise(13);
    default: break;
    }
    return FormatNumber(value.CDbl(), pattern);
}

}  // namespace rt
