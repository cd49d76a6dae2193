/*
 * Implements the run time's string functions over QString: 1-based slicing and searching, case
 * mapping, trimming, character codes, line splitting, comparison, Val and the Like operator. Bad
 * arguments are raised through Raise with an error number rather than returned. Case-insensitive
 * work takes two routes: searches and compares hand Qt a flag through Sensitivity, while LCase,
 * UCase and FoldCase go through MapEachCharacter, which keeps the text's length. LineReader keeps
 * the text and a cursor, and SplitLines collects its lines. Like walks the pattern and the text
 * together, with MatchOne and MatchCharList judging one pattern element at a time.
 */
#include "platform/runtime/strings.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbertext.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace rt {

namespace {

// Comparisons and searches without regard to case go through Qt's own case-insensitive
// compare and search: they fold each code point by its simple folding and leave lone
// surrogates as they are, exactly as FoldCase does, without making folded copies (a
// search that starts again and again further on stays linear).
Qt::CaseSensitivity Sensitivity(CompareMethod cmp) {
    // Only vbTextCompare turns case off; any other value compares binary.
    return cmp == vbTextCompare ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// Val drops these characters anywhere in the text, even between digits, so "1 2" reads as 12.
bool IsValBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

using numbertext::AppendDigits;
using numbertext::ParseC;

// DigitValue's result is kept only below the base, so "8" is no octal digit; a negative result
// stays negative and ends the run.
int BaseDigit(QChar c, int base) {
    const int v = numbertext::DigitValue(c);
    return v < base ? v : -1;
}

// Reads digits from `from` and stops at the first one that is not a digit of the base, keeping
// what was read: "&H1FZ" gives 1*16+15 = 31, and "&H" alone gives 0. The value builds in a double,
// so very long runs lose precision instead of wrapping.
double ValBased(const QString& t, qsizetype from, int base) {
    double value = 0;
    for (qsizetype i = from; i < t.size(); ++i) {
        const int d = BaseDigit(t[i], base);
        if (d < 0) break;
        value = value * base + d;
    }
    return value;
}

// One character of a Like pattern against one character of the text.
bool CharEq(QChar a, QChar b, CompareMethod cmp) {
    return cmp == vbTextCompare ? a.toCaseFolded() == b.toCaseFolded() : a == b;
}

// "[a-z]" / "[!0-9]" at pattern[p] (just after "["); sets `end` to the index after "]".
bool MatchCharList(const QString& pattern, qsizetype p, QChar c, CompareMethod cmp, qsizetype& end) {
    // A "!" directly after "[" inverts the list's result, which is applied at the end.
    bool negate = false;
    if (p < pattern.size() && pattern[p] == QLatin1Char('!')) { negate = true; ++p; }
    bool hit = false;
    // `first` takes the list's first member even when it is "]", so "[]a]" holds "]" and "a".
    bool first = true;
    while (p < pattern.size() && (first || pattern[p] != QLatin1Char(']'))) {
        first = false;
        QChar lo = pattern[p], hi = lo;
        // A range needs a character after "-" other than "]", so "[a-]" holds "a" and "-" as
        // single members.
        if (p + 2 < pattern.size() && pattern[p + 1] == QLatin1Char('-') && pattern[p + 2] != QLatin1Char(']')) {
            hi = pattern[p + 2];
            p += 3;
        } else {
            ++p;
        }
        // Each member is folded under text compare and tested by code unit order; a range whose
        // low end is above its high end matches nothing.
        const QChar x = cmp == vbTextCompare ? c.toCaseFolded() : c;
        const QChar l = cmp == vbTextCompare ? lo.toCaseFolded() : lo;
        const QChar h = cmp == vbTextCompare ? hi.toCaseFolded() : hi;
        if (x >= l && x <= h) hit = true;
    }
    // Running out of pattern before the closing "]", including "[" or "[!" at the pattern's end,
    // raises 93.
    if (p >= pattern.size()) Raise(93);  // "[" without "]"
    end = p + 1;
    return hit != negate;
}

// One element of the pattern at index p matches c; `next` receives the index after it.
bool MatchOne(const QString& pattern, qsizetype p, QChar c, CompareMethod cmp, qsizetype& next) {
    // The caller guarantees p is inside the pattern. "?" takes any character, "#" only 0-9, "[" a
    // list, and anything else is a literal compared through CharEq.
    const QChar pc = pattern[p];
    if (pc == QLatin1Char('?')) { next = p + 1; return true; }
    if (pc == QLatin1Char('#')) { next = p + 1; return IsAsciiDigit(c); }
    if (pc == QLatin1Char('[')) return MatchCharList(pattern, p + 1, c, cmp, next);
    next = p + 1;
    return CharEq(pc, c, cmp);
}

enum class CaseMap { Fold, Upper, Lower };

char16_t MapAscii(char16_t c, CaseMap map) {
    // Fold is treated like Lower here, since ASCII folding is A-Z to a-z.
    if (map == CaseMap::Upper) return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

// Uses QChar's per-code-point mappings, which give one code point for one, the simple mappings.
char32_t MapCodePoint(char32_t cp, CaseMap map) {
    switch (map) {
    case CaseMap::Fold: return QChar::toCaseFolded(cp);
    case CaseMap::Upper: return QChar::toUpper(cp);
    case CaseMap::Lower: return QChar::toLower(cp);
    }
    return cp;
}

// Qt's own case mappings use the full mappings (one character may become several) and
// turn lone surrogates into U+FFFD once anything before them changed; this walks the
// text one code point at a time and changes a unit only where its simple mapping
// differs, staying within the same number of units.
QString MapEachCharacter(const QString& s, CaseMap map) {
    const qsizetype n = s.size();
    const char16_t* u = reinterpret_cast<const char16_t*>(s.constData());
    QString out = s;
    char16_t* o = nullptr;  // set at the first change, which detaches `out` once
    // Writes go through `put` so `out` stays shared with `s` until something actually changes.
    const auto put = [&](qsizetype i, char16_t c) {
        if (!o) o = reinterpret_cast<char16_t*>(out.data());
        o[i] = c;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        // ASCII needs no table lookup.
        if (c < 0x80) {
            const char16_t m = MapAscii(c, map);
            if (m != c) put(i, m);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            const char32_t m = MapCodePoint(QChar::surrogateToUcs4(c, u[i + 1]), map);
            if (QChar::requiresSurrogates(m)) {
                put(i, QChar::highSurrogate(m));
                put(i + 1, QChar::lowSurrogate(m));
            }
            // Skips the low half already handled.
            ++i;
        } else if (!QChar::isSurrogate(c)) {
            const char32_t m = MapCodePoint(c, map);
            // A BMP character whose mapping would need a pair stays as it was.
            if (m != c && !QChar::requiresSurrogates(m)) put(i, char16_t(m));
        }
    }
    return out;
}

}  // namespace

int Len(const QString& s) { return static_cast<int>(s.size()); }

QString Left(const QString& s, int n) {
    if (n < 0) Raise(5);
    return s.left(n);
}

QString Right(const QString& s, int n) {
    if (n < 0) Raise(5);
    return s.right(n);
}

// `start` is 1-based and `length` -1 means to the end: Mid("abcdef", 2, 3) takes mid(1, 3), "bcd".
// A start past the end gives "" rather than raising.
QString Mid(const QString& s, int start, int length) {
    if (start < 1 || length < -1) Raise(5);
    if (start > s.size()) return {};
    return length < 0 ? s.mid(start - 1) : s.mid(start - 1, length);
}

// Returns the 1-based position or 0: indexOf's -1 plus 1 gives 0. An empty `find` returns `start`
// only when start lies within the text; InStr(3, "abcabc", "b") searches from index 2, finds 4 and
// returns 5.
int InStr(int start, const QString& s, const QString& find, CompareMethod cmp) {
    if (start < 1) Raise(5);
    if (start > s.size()) return 0;
    if (find.isEmpty()) return start;
    return static_cast<int>(s.indexOf(find, start - 1, Sensitivity(cmp)) + 1);
}

int InStr(const QString& s, const QString& find, CompareMethod cmp) { return InStr(1, s, find, cmp); }

// `start` is the 1-based last position a match may end at, -1 meaning the end. `from` is the
// 0-based index where a match ending there would begin: in "abcabc" looking for "bc" with start
// -1, start becomes 6, from is 4, the match at 4 returns 5; with start 4, from is 2 and the match
// at 1 returns 2.
int InStrRev(const QString& s, const QString& find, int start, CompareMethod cmp) {
    if (start == 0 || start < -1) Raise(5);
    if (start == -1) start = Len(s);
    if (start > s.size()) return 0;
    if (find.isEmpty()) return start;
    const qsizetype from = start - find.size();
    if (from < 0) return 0;
    return static_cast<int>(s.lastIndexOf(find, from, Sensitivity(cmp)) + 1);
}

QString LCase(const QString& s) { return MapEachCharacter(s, CaseMap::Lower); }
QString UCase(const QString& s) { return MapEachCharacter(s, CaseMap::Upper); }

QString FoldCase(const QString& s) { return MapEachCharacter(s, CaseMap::Fold); }

// An empty view counts as ASCII.
bool IsAscii(QStringView s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Folds first, then joins each surrogate pair into one code point; the reserve by unit count is an
// upper bound on the code points.
std::u32string FoldedCodePoints(const QString& s) {
    const QString folded = FoldCase(s);
    std::u32string out;
    out.reserve(static_cast<size_t>(folded.size()));
    const char16_t* u = reinterpret_cast<const char16_t*>(folded.constData());
    const qsizetype n = folded.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            out.push_back(QChar::surrogateToUcs4(u[i], u[i + 1]));
            ++i;
        } else {
            out.push_back(u[i]);
        }
    }
    return out;
}

// Only code 32 is trimmed; TABs and other blanks stay.
QString LTrim(const QString& s) {
    qsizetype b = 0;
    while (b < s.size() && s[b] == QLatin1Char(' ')) ++b;
    return s.mid(b);
}

QString RTrim(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && s[e - 1] == QLatin1Char(' ')) --e;
    return s.left(e);
}

QString Trim(const QString& s) { return LTrim(RTrim(s)); }

// An empty `find` returns the text unchanged; otherwise Qt replaces every occurrence, left to
// right.
QString Replace(const QString& s, const QString& find, const QString& with, CompareMethod cmp) {
    if (find.isEmpty()) return s;
    QString out = s;
    return out.replace(find, with, Sensitivity(cmp));
}

// A count of zero gives an empty text.
QString Space(int n) {
    if (n < 0) Raise(5);
    return QString(n, QLatin1Char(' '));
}

QString String(int n, QChar c) {
    if (n < 0) Raise(5);
    return QString(n, c);
}

// The code is mapped through the ANSI code page by AnsiChar.
QString Chr(int code) {
    if (code < 0 || code > 255) Raise(5);
    return QString(AnsiChar(code));
}

int Asc(const QString& s) {
    if (s.isEmpty()) Raise(5);
    const int code = AnsiCode(s[0]);
    return code < 0 ? '?' : code;  // a character outside the code page reads as "?"
}

// Negative codes from -32768 wrap into 16 bits: -1 gives U+FFFF.
QString ChrW(int code) {
    if (code < -32768 || code > 65535) Raise(5);
    return QString(QChar(char16_t(code < 0 ? code + 65536 : code)));
}

// Returns the first UTF-16 unit, so a character beyond the BMP gives its high surrogate.
int AscW(const QString& s) {
    if (s.isEmpty()) Raise(5);
    return s[0].unicode();
}

// An empty text gives no items at all, not one empty item; an empty delimiter gives the whole text
// as the only item. Otherwise empty parts are kept: "a,,b" split at "," gives three items.
QStringList Split(const QString& s, const QString& delimiter) {
    if (s.isEmpty()) return {};
    if (delimiter.isEmpty()) return {s};
    return s.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString Join(const QStringList& parts, const QString& delimiter) { return parts.join(delimiter); }

namespace {
// The UTF-8 byte-order mark as the ANSI conversion reads it.
constexpr char16_t kByteOrderMark = 0xFEFF;
}  // namespace

// A byte-order mark is skipped, and `done_` starts true when nothing follows it, so an empty text
// yields no line.
LineReader::LineReader(const QString& text, LoneCr loneCr) : text_(text), loneCr_(loneCr) {
    // Some editors put a byte-order mark first; it is no part of the first line.
    if (!text_.isEmpty() && text_.front() == QChar(kByteOrderMark)) position_ = 1;
    done_ = position_ >= text_.size();
}

// With EndsLine, CR, LF and CR LF each end one line, CR LF taking two units; otherwise only LF
// ends a line and a CR directly before it is dropped, the `end > position_` check keeping that CR
// from being taken out of the previous line. A line with no line end after it is the last. A text
// ending in a line end leaves position_ at its size with done_ false, so one more call yields an
// empty line: "a\nb\n" gives "a", "b", "".
bool LineReader::Next(QString& line) {
    if (done_) return false;
    qsizetype end = 0, next = -1;  // where the line stops, where the next one starts
    if (loneCr_ == LoneCr::EndsLine) {
        const QChar* data = text_.constData();
        const qsizetype size = text_.size();
        end = position_;
        while (end < size && data[end] != u'\r' && data[end] != u'\n') ++end;
        if (end < size) next = end + (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n' ? 2 : 1);
    } else {
        const qsizetype newline = text_.indexOf(u'\n', position_);
        end = newline < 0 ? text_.size() : newline;
        if (newline >= 0 && end > position_ && text_[end - 1] == u'\r') --end;
        if (newline >= 0) next = newline + 1;
    }
    // An empty line takes no memory of its own.
    line = end > position_ ? text_.mid(position_, end - position_) : QString();
    if (next < 0) done_ = true;
    else position_ = next;
    return true;
}

QStringList SplitLines(const QString& text, LoneCr loneCr) {
    QStringList lines;
    LineReader reader(text, loneCr);
    QString line;
    while (reader.Next(line)) lines << line;
    return lines;
}

// QString::compare's sign is reduced to -1, 0 or 1.
int StrComp(const QString& a, const QString& b, CompareMethod cmp) {
    const int c = QString::compare(a, b, Sensitivity(cmp));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TextEqual(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Values below the 32-bit minimum raise 6; negatives print as their 32-bit two's complement (-1
// gives "FFFFFFFF"), and non-negative values print in full, even above 32 bits: Hex(255) is "FF".
QString Hex(int64_t v) {
    if (v < INT32_MIN) Raise(6);
    const uint64_t u = v < 0 ? static_cast<uint64_t>(static_cast<uint32_t>(v)) : static_cast<uint64_t>(v);
    return QString::number(u, 16).toUpper();
}

// Blanks go first, so "&H 1F" reads as &H1F. An "&" followed by anything but H or O gives 0. Then
// an optional sign, digits and a fraction; without any digit ("-" or "." alone) the result is 0. E
// or D both become the exponent "e", only when a character follows them. Reading stops at the
// first character that fits none of this, so "12abc" gives 12 and "1.5D2" gives 150; a result too
// large for a double raises 6.
double Val(const QString& s) {
    QString t;
    t.reserve(s.size());
    for (QChar c : s) {
        if (!IsValBlank(c)) t.append(c);
    }
    if (t.size() >= 2 && t[0] == QLatin1Char('&')) {
        const QChar p = t[1].toUpper();
        if (p == QLatin1Char('H')) return ValBased(t, 2, 16);
        if (p == QLatin1Char('O')) return ValBased(t, 2, 8);
        return 0;
    }
    std::string ascii;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ascii += char(t[i++].unicode());
    int digits = AppendDigits(t, i, ascii);
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ascii += '.';
        ++i;
        digits += AppendDigits(t, i, ascii);
    }
    if (digits == 0) return 0;
    if (i + 1 < t.size() && (t[i].toUpper() == QLatin1Char('E') || t[i].toUpper() == QLatin1Char('D'))) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')) exponent += char(t[j++].unicode());
        if (AppendDigits(t, j, exponent) > 0) ascii += exponent;  // "1e" alone reads as 1
    }
    const double v = ParseC(ascii);
    if (std::isinf(v)) Raise(6);
    return v;
}

// starP is the pattern index just after the last "*", and starS the text index where that star's
// run ends. A mismatch after a star retries with the star taking one more character. In
// Like("abc", "a*c"), "a" matches, "*" sets starP 2 and starS 1, "c" fails on "b", so the star
// takes "b" and "c" then matches "c". Once the text is used up, only stars may remain in the
// pattern, so an empty text matches only an empty or all-star pattern. A malformed "[" raises only
// when the walk reaches it.
bool Like(const QString& s, const QString& pattern, CompareMethod cmp) {
    // Greedy match with one backtrack point for the last "*" seen.
    qsizetype si = 0, pi = 0;
    qsizetype starP = -1, starS = 0;
    while (si < s.size()) {
        qsizetype next = 0;
        if (pi < pattern.size() && pattern[pi] == QLatin1Char('*')) {
            starP = ++pi;
            starS = si;
        } else if (pi < pattern.size() && MatchOne(pattern, pi, s[si], cmp, next)) {
            pi = next;
            ++si;
        } else if (starP >= 0) {
            pi = starP;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == QLatin1Char('*')) ++pi;
    return pi == pattern.size();
}

}  // namespace rt
