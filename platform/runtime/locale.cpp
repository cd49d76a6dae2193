/*
 * Keeps one process-wide C library locale object for time and numeric conventions, built from the
 * environment on first use, beside a "C" object for reading numbers in fixed form. state() builds
 * both lazily and, on its first call, installs the date-to-text and text-to-currency hooks; a
 * namespace-scope initializer calls it so the hooks are in place from start-up. Dates pass through
 * toTm and strftime_l, names through nl_langinfo_l, and every text the object writes is converted
 * from its codeset in fromLocaleBytes. Number text is first normalized to "[-]digits[.digits]",
 * then read by strtod_l under "C" or scaled exactly into currency. Tests can rebuild the object
 * for another locale and set per-call flags that raise error 5.
 */
#include "platform/runtime/locale.h"

#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace rt {
namespace {

// Only time and numeric categories: the character set lies outside this mask, so build looks it up
// with a separate LC_CTYPE object.
constexpr int kLocaleMask = LC_TIME_MASK | LC_NUMERIC_MASK;
// One flag per LocaleCall enumerator, indexed by the enumerator's value.
constexpr size_t kFaultCount = 6;

struct LocaleState {
    locale_t loc = nullptr;
    locale_t cLoc = nullptr;  // for the texts whose form the system fixes
    QString name;
    QByteArray codeset;
    // When true, fromLocaleBytes reads bytes as UTF-8 without opening iconv.
    bool utf8 = true;
    std::array<bool, kFaultCount> faults{};
};

locale_t makeLocale(const QByteArray& name) {
    // A null base makes a fresh object; the result is null when the system has no locale of that
    // name, and "" takes the name from the environment.
    return newlocale(kLocaleMask, name.constData(), static_cast<locale_t>(nullptr));
}

// Builds the object for a name; false (and the "C" object) when the system lacks it.
bool build(LocaleState& st, const QString& name) {
    // The new object is made before the old one is freed, so a failed lookup still leaves st.loc
    // set, to "C".
    locale_t fresh = makeLocale(name.toUtf8());
    bool found = fresh != nullptr;
    if (!found) fresh = makeLocale("C");
    if (st.loc) freelocale(st.loc);
    st.loc = fresh;
    // The character set belongs to LC_CTYPE, which the object leaves out: it is the one
    // of the locale the dates come from.
    const QByteArray timeName(nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), st.loc));
    // The resolved name, so "" becomes the environment's actual locale, and a fallback reads "C".
    st.name = QString::fromUtf8(timeName);
    locale_t ctype = newlocale(LC_CTYPE_MASK, timeName.constData(), static_cast<locale_t>(nullptr));
    // Without an LC_CTYPE object the ASCII codeset name is used, which makes utf8 false and routes
    // text through iconv.
    st.codeset = ctype ? QByteArray(nl_langinfo_l(CODESET, ctype)) : QByteArray("ANSI_X3.4-1968");
    if (ctype) freelocale(ctype);
    const QByteArray upper = st.codeset.toUpper();
    st.utf8 = upper == "UTF-8" || upper == "UTF8";
    return found;
}

// The function-local static builds the state once; the flag is set before the install call, so a
// re-entrant state() from there does not install twice.
LocaleState& state() {
    static LocaleState st = [] {
        LocaleState s;
        s.cLoc = makeLocale("C");
        build(s, QString());
        return s;
    }();
    static bool installed = false;
    if (!installed) {
        installed = true;
        InstallLocaleConversions();
    }
    return st;
}

void checkFault(LocaleCall call) {
    // A set flag makes the named call raise 5 before doing any work.
    if (state().faults[static_cast<size_t>(call)]) Raise(5);
}

// Text the locale object wrote, in its own character set.
QString fromLocaleBytes(const char* bytes) {
    const LocaleState& st = state();
    const size_t size = std::strlen(bytes);
    if (st.utf8) return QString::fromUtf8(bytes, static_cast<qsizetype>(size));
    iconv_t cd = iconv_open("UTF-8", st.codeset.constData());
    // When no converter exists for the codeset, bytes are taken one per character as Latin-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes, static_cast<qsizetype>(size));
    // Room for four output bytes per input byte plus slack; a shortfall makes iconv fail and the
    // Latin-1 reading below applies.
    std::string out(size * 4 + 4, '\0');
    // iconv takes a non-const input pointer but only advances it.
    char* in = const_cast<char*>(bytes);
    char* dst = out.data();
    size_t inLeft = size;
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return QString::fromLatin1(bytes, static_cast<qsizetype>(size));
    // out.size() - outLeft is the count of bytes iconv wrote.
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size() - outLeft));
}

QString langinfo(nl_item item) { return fromLocaleBytes(nl_langinfo_l(item, state().loc)); }

constexpr double kFirstSerial = -657434.0;  // 1 January 100
constexpr double kEndSerial = 2958466.0;    // the day after 31 December 9999

void checkRange(Date d) {
    // NaN and infinities are rejected; the range is half-open, so 2958465.9 passes and 2958466.0
    // raises 6.
    if (!std::isfinite(d.serial) || d.serial < kFirstSerial || d.serial >= kEndSerial) Raise(6);
}

// Zero-based day of the year: 1 March 2024 gives 59 + 1 - 1 + 1 (leap, past February) = 60.
int dayOfYear(int year, int month, int day) {
    static constexpr int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return before[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
}

std::tm toTm(Date d) {
    checkRange(d);
    std::tm t = ToTm(d);
    // tm_wday counts from 0 for Sunday, hence the shift from the 1-based weekday.
    t.tm_wday = Weekday(d) - 1;
    t.tm_yday = dayOfYear(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    // The zone fields, for formats that show them.
    std::tm local = t;
    // mktime runs on a copy because it normalizes its argument; only the zone fields are taken
    // back, and on failure they stay as ToTm left them.
    if (mktime(&local) != static_cast<time_t>(-1)) {
        t.tm_isdst = local.tm_isdst;
        t.tm_gmtoff = local.tm_gmtoff;
        t.tm_zone = local.tm_zone;
    }
    return t;
}

// strftime returns 0 both for a short buffer and for empty output, so the buffer grows 256, 1024,
// 4096, 16384 before giving up with an empty string.
QString strftimeText(const char* format, const std::tm& t) {
    std::string buffer(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const size_t n = strftime_l(buffer.data(), buffer.size(), format, &t, state().loc);
        // The copy ends the text at n bytes for the NUL-terminated converter.
        if (n > 0) return fromLocaleBytes(std::string(buffer.data(), n).c_str());
        buffer.resize(buffer.size() * 4);
    }
    return QString();
}

bool isMark(QChar c) { return c.isPunct() || c.isSymbol(); }

QString twoDigits(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// The number text without group marks as "[-]digits[.digits]" for the C reader.
std::optional<QString> normalizeNumber(const QString& text) {
    // Only ASCII blanks are trimmed; a tab makes the text fail to read.
    QString t = text;
    while (t.startsWith(QLatin1Char(' '))) t.remove(0, 1);
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    const QString group = LocaleThousandsSeparator();
    // Group marks are dropped wherever they stand: under de_DE "1.234,5" becomes "1234,5" and then
    // "1234.5". An empty mark, as in "C", is skipped.
    if (!group.isEmpty()) t.remove(group);
    const QString decimal = LocaleDecimalSeparator();
    QString out;
    qsizetype i = 0;
    // One leading sign; a plus is dropped.
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        if (t[i] == QLatin1Char('-')) out += QLatin1Char('-');
        ++i;
    }
    int digits = 0;
    bool seenDecimal = false;
    while (i < t.size()) {
        if (t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            out += t[i];
            ++digits;
            ++i;
        } else if (!seenDecimal && !decimal.isEmpty() && QStringView(t).mid(i).startsWith(decimal)) {
            seenDecimal = true;
            out += QLatin1Char('.');
            i += decimal.size();
        } else {
            return std::nullopt;
        }
    }
    // A sign or mark without digits fails, while "5," and ",5" read as "5." and ".5".
    if (digits == 0) return std::nullopt;
    return out;
}

// "[-]digits[.digits]" to the value times 10,000, halves to even; nullopt on overflow.
std::optional<int64_t> scaledCurrency(const QString& number) {
    const bool negative = number.startsWith(QLatin1Char('-'));
    const QString body = negative ? number.mid(1) : number;
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? body : body.left(dot);
    QString fraction = dot < 0 ? QString() : body.mid(dot + 1);
    unsigned __int128 value = 0;
    // One more for negatives, so INT64_MIN can be reached.
    const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0);
    auto push = [&](QChar c) {
        value = value * 10 + static_cast<unsigned>(c.unicode() - '0');
        // Bounding by ten times the limit keeps the 128-bit value far from overflow; the exact
        // check comes after rounding.
        return value <= limit * 10;  // stays bounded while reading
    };
    for (QChar c : whole)
        if (!push(c)) return std::nullopt;
    // Pads or cuts the fraction to four digits: "12.3" keeps "3000", giving 123000.
    const QString kept = (fraction + QStringLiteral("0000")).left(4);
    for (QChar c : kept)
        if (!push(c)) return std::nullopt;
    const QString rest = fraction.mid(4);
    if (!rest.isEmpty()) {
        const int next = rest[0].unicode() - '0';
        bool beyond = false;
        for (QChar c : rest.mid(1)) beyond = beyond || c != QLatin1Char('0');
        // Half to even on the kept digits: "0.00015" gives 1, odd, so 2; "0.00025" gives 2 and
        // stays 2; "0.000251" rounds up to 3.
        const bool roundUp = next > 5 || (next == 5 && (beyond || (value % 2) == 1));
        if (roundUp) value += 1;
    }
    // Rounding up may pass the limit, so this is checked after it.
    if (value > limit) return std::nullopt;
    // -(INT64_MAX + 1) has no positive int64 form, so the limit maps straight to INT64_MIN.
    if (negative) return value == limit ? INT64_MIN : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

// Text to currency under the locale; nullopt when it does not read, 6 when out of range.
std::optional<Currency> currencyOf(const QString& text) {
    const std::optional<QString> n = normalizeNumber(text);
    if (!n) return std::nullopt;
    const std::optional<int64_t> scaled = scaledCurrency(*n);
    // Text that reads as a number but does not fit raises 6 rather than returning nullopt.
    if (!scaled) Raise(6);
    return Currency{*scaled};
}

}  // namespace

bool SetLocaleForTests(const QString& name) { return build(state(), name); }

QString LocaleName() { return state().name; }

void InstallLocaleConversions() {
    // The lambdas call state() only when a conversion runs, not while installing.
    SetDateToText([](Date d) { return GeneralDateText(d); });
    SetTextToCurrency([](const QString& text) { return currencyOf(text); });
}

QString ShortDateText(Date d) {
    checkFault(LocaleCall::ShortDate);
    return strftimeText("%x", toTm(d));
}

QString LongTimeText(Date d) { return strftimeText("%X", toTm(d)); }

QString GeneralDateText(Date d) {
    checkRange(d);
    const DateParts p = SplitDate(d);
    // trunc gives 0 for every serial between -1 and 1, so both 0.5 and -0.5 count as day 0.
    const bool dayZero = std::trunc(d.serial) == 0.0;
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    // Checked before midnight, so serial 0 itself writes the time of midnight.
    if (dayZero) return LongTimeText(d);
    if (midnight) return ShortDateText(d);
    return ShortDateText(d) + QLatin1Char(' ') + LongTimeText(d);
}

std::optional<double> ReadLocaleNumber(const QString& text) {
    const std::optional<QString> n = normalizeNumber(text);
    if (!n) return std::nullopt;
    // Normalized text holds only ASCII digits, "-" and ".", so Latin-1 loses nothing.
    const QByteArray bytes = n->toLatin1();
    return strtod_l(bytes.constData(), nullptr, state().cLoc);
}

Currency TextToCurrencyInLocale(const QString& text) {
    checkFault(LocaleCall::ReadCurrency);
    const std::optional<Currency> value = currencyOf(text);
    // Unreadable text raises 13; out-of-range text has already raised 6 in currencyOf.
    if (!value) Raise(13);
    return *value;
}

QString BooleanText(bool value) {
    checkFault(LocaleCall::BooleanText);
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString MonthNameInLocale(int month, bool abbreviate) {
    checkFault(LocaleCall::MonthName);
    if (month < 1 || month > 12) Raise(5);
    if (abbreviate) return langinfo(static_cast<nl_item>(ABMON_1 + month - 1));
    // ALTMON is the stand-alone form; MON, used elsewhere, is the form inside a date.
    return langinfo(static_cast<nl_item>(ALTMON_1 + month - 1));
}

QStringList DatePartTextsInLocale(Date d, DatePart part) {
    const std::tm t = toTm(d);
    QStringList texts;
    auto add = [&](const QString& text) {
        // Trims and skips repeats: day 5 gives "05" from %Od and "5" from %Oe, both kept.
        const QString trimmed = text.trimmed();  // %Oe pads with a blank
        if (!trimmed.isEmpty() && !texts.contains(trimmed)) texts.append(trimmed);
    };
    switch (part) {
    // Century and two-digit year in the locale's alternative digits make up the full year.
    case DatePart::Year: add(strftimeText("%OC%Oy", t)); break;
    case DatePart::ShortYear: add(strftimeText("%Oy", t)); break;
    case DatePart::Month: {
        const int m = t.tm_mon;
        // Full names before abbreviations: an abbreviation may be the start of the full name.
        add(langinfo(static_cast<nl_item>(MON_1 + m)));
        add(langinfo(static_cast<nl_item>(ALTMON_1 + m)));
        add(langinfo(static_cast<nl_item>(ABMON_1 + m)));
        add(langinfo(static_cast<nl_item>(_NL_ABALTMON_1 + m)));
        add(strftimeText("%Om", t));
        break;
    }
    case DatePart::Day:
        add(strftimeText("%Od", t));
        add(strftimeText("%Oe", t));
        break;
    }
    return texts;
}

QString WeekdayNameInLocale(int weekday, bool abbreviate) {
    checkFault(LocaleCall::WeekdayName);
    if (weekday < 1 || weekday > 7) Raise(5);
    return langinfo(static_cast<nl_item>((abbreviate ? ABDAY_1 : DAY_1) + weekday - 1));
}

QString LocaleDateSeparator() {
    // The first mark between two numeric fields of the short date format. Commas and
    // blanks set off names and years in long forms ("%A, %B %d, %Y"): they do not count.
    const QString format = langinfo(D_FMT);
    bool afterNumber = false;
    QString between;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            between += format[i];
            continue;
        }
        ++i;
        while (i < format.size() && QStringLiteral("EO_-0^#").contains(format[i])) ++i;  // flags
        if (i >= format.size()) break;
        const QChar field = format[i];
        // %D and %F are whole dates with fixed marks.
        if (field == QLatin1Char('D')) return QStringLiteral("/");  // %m/%d/%y
        if (field == QLatin1Char('F')) return QStringLiteral("-");  // %Y-%m-%d
        // The numeric fields; a name field such as %B ends the run, so the blank in "%d %B %Y" is
        // never taken.
        const bool number = QStringLiteral("deymYC").contains(field);
        if (number && afterNumber) {
            for (QChar c : between)
                if (isMark(c) && c != QLatin1Char(',')) return QString(c);
        }
        // For "%d.%m.%Y", %d sets this, "." collects in between, and %m returns ".".
        afterNumber = number;
        between.clear();
    }
    return QStringLiteral("/");
}

QString LocaleTimeSeparator() {
    // D_FMT's counterpart T_FMT may be a 12-hour form ("%r"), so look at a written time.
    std::tm t{};
    // A two-digit hour and nonzero fields on a valid date (1 January 2001) make the first mark
    // after the hour's digits the separator.
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_mday = 1;
    t.tm_year = 101;
    const QString text = strftimeText("%X", t);
    qsizetype i = 0;
    while (i < text.size() && !text[i].isDigit()) ++i;
    while (i < text.size() && text[i].isDigit()) ++i;
    // "14:05:09" and "2:05:09 PM" give ":"; text whose hour is followed by no mark falls back to
    // ":".
    if (i < text.size() && isMark(text[i])) return QString(text[i]);
    return QStringLiteral(":");
}

QString LocaleDecimalSeparator() {
    const QString mark = langinfo(RADIXCHAR);
    return mark.isEmpty() ? QStringLiteral(".") : mark;
}

QString LocaleThousandsSeparator() { return langinfo(THOUSEP); }

QString FormatDateTokens(Date d, const QString& pattern) {
    checkFault(LocaleCall::FormatTokens);
    checkRange(d);
    const DateParts p = SplitDate(d);
    // Beside a day the full month name takes the form a date uses (genitive where the
    // locale has one), alone the form that names the month.
    const bool withDay = pattern.contains(QLatin1String("DD"), Qt::CaseInsensitive);
    auto fullMonth = [&] {
        return withDay ? langinfo(static_cast<nl_item>(MON_1 + p.month - 1)) : MonthNameInLocale(p.month, false);
    };
    QString out;
    bool afterHour = false;  // an hour token with only marks since
    qsizetype i = 0;
    auto at = [&](const char* token) {
        const QLatin1StringView t(token);
        return QStringView(pattern).mid(i).startsWith(t, Qt::CaseInsensitive);
    };
    auto put = [&](const QString& text, qsizetype length, bool isHour) {
        out += text;
        i += length;
        afterHour = isHour;
    };
    while (i < pattern.size()) {
        // Longer tokens are tried first, so "MMMM" is never read as "MM" twice; year 100 writes
        // "0100" and 2005 with "YY" writes "05".
        if (at("YYYY")) put(QString::number(p.year).rightJustified(4, QLatin1Char('0')), 4, false);
        else if (at("YY")) put(twoDigits(p.year % 100), 2, false);
        else if (at("MMMM")) put(fullMonth(), 4, false);
        else if (at("MMM")) put(MonthNameInLocale(p.month, true), 3, false);
        else if (at("MM")) put(twoDigits(afterHour ? p.minute : p.month), 2, false);
        else if (at("DD")) put(twoDigits(p.day), 2, false);
        else if (at("HH")) put(twoDigits(p.hour), 2, true);
        else if (at("SS")) put(twoDigits(p.second), 2, false);
        else {
            // "/" and ":" become the locale's separators; other characters are copied as they are.
            const QChar c = pattern[i];
            if (c == QLatin1Char('/')) out += LocaleDateSeparator();
            else if (c == QLatin1Char(':')) out += LocaleTimeSeparator();
            else out += c;
            // For "hh:mm dd/mm", ":" keeps afterHour, so the first "mm" is the minute; that token
            // clears it, so the second is the month.
            const bool mark = c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('.') ||
                              c == QLatin1Char('-') || c == QLatin1Char(' ');
            if (!mark) afterHour = false;
            ++i;
        }
    }
    return out;
}

void FailLocaleCallForTests(LocaleCall call, bool fail) { state().faults[static_cast<size_t>(call)] = fail; }

void ClearLocaleFaultsForTests() { state().faults.fill(false); }

// The variant's conversions write the user's formats from the start whenever this
// facility is linked in.
namespace {
// state() uses function-local statics, so this runs correctly at start-up whatever order other
// files initialize in.
const bool installedAtStart = [] {
    state();
    return true;
}();
}  // namespace

}  // namespace rt
