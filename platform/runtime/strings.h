#pragma once
// The run time's string functions. Positions are 1-based as the run time counts them.
#include "platform/runtime/variant.h"

#include <QString>
#include <QStringList>
#include <string>

namespace rt {

enum CompareMethod { vbBinaryCompare = 0, vbTextCompare = 1 };

inline const QString vbCrLf = QStringLiteral("\r\n");
inline const QString vbCr = QStringLiteral("\r");
inline const QString vbLf = QStringLiteral("\n");
inline const QString vbTab = QStringLiteral("\t");
inline const QString vbNullChar = QString(QChar(0));

int Len(const QString& s);
QString Left(const QString& s, int n);            // n < 0 raises 5
QString Right(const QString& s, int n);
QString Mid(const QString& s, int start, int length = -1);  // start < 1 raises 5
int InStr(int start, const QString& s, const QString& find, CompareMethod cmp = vbBinaryCompare);
int InStr(const QString& s, const QString& find, CompareMethod cmp = vbBinaryCompare);
int InStrRev(const QString& s, const QString& find, int start = -1, CompareMethod cmp = vbBinaryCompare);
// Case changes and case folding map one character to one character (the simple
// mappings), so a text keeps its length and "Maße" upper-cases to "MAßE". A byte the
// ANSI conversion kept (U+DC80..U+DCFF) is never mapped: it stays that byte.
QString LCase(const QString& s);
QString UCase(const QString& s);
// The one fold for every comparison without regard to case (keys, names, paths; the
// text compares and searches below fold alike): surrogate pairs fold as whole code
// points, lone surrogates stay as they are.
QString FoldCase(const QString& s);
// Only characters below 128, where folding and lower-casing are A-Z to a-z.
bool IsAscii(QStringView s);
// The folded text as code points; a lone surrogate stays its own unit value.
std::u32string FoldedCodePoints(const QString& s);
QString Trim(const QString& s);   // blanks (code 32) only
QString LTrim(const QString& s);
QString RTrim(const QString& s);
QString Replace(const QString& s, const QString& find, const QString& with, CompareMethod cmp = vbBinaryCompare);
QString Space(int n);
QString String(int n, QChar c);
QString Chr(int code);   // Windows-1252 for 0..255; above 255 raises 5
int Asc(const QString& s);   // of the first character; "" raises 5
QString ChrW(int code);
int AscW(const QString& s);
QStringList Split(const QString& s, const QString& delimiter = QStringLiteral(" "));
QString Join(const QStringList& parts, const QString& delimiter = QStringLiteral(" "));
// What a lone CR is in a file people edit: a character of its line (formats whose lines
// end at CR LF), or a line end of its own (formats that end lines at CR too, as Line
// Input reads them).
enum class LoneCr { InLine, EndsLine };

// The lines of a file people edit: CR LF ends a line and so does a lone LF (editors on
// this platform write LF); a lone CR stays inside its line unless `loneCr` says it ends
// one. A byte-order mark at the start is dropped; nothing else is trimmed. An empty text
// gives no line; a text ending in a line end gives an empty last line.
QStringList SplitLines(const QString& text, LoneCr loneCr = LoneCr::InLine);

// The same lines one at a time, for files too large to hold as a list of lines: the
// reader keeps only the text (shared, not copied) and its place in it.
class LineReader {
public:
    explicit LineReader(const QString& text, LoneCr loneCr = LoneCr::InLine);
    // The next line; false when there is none left.
    bool Next(QString& line);

private:
    QString text_;
    LoneCr loneCr_;
    qsizetype position_ = 0;
    bool done_ = false;
};
// -1, 0 or 1. Text compare: case folding (not collation).
int StrComp(const QString& a, const QString& b, CompareMethod cmp = vbBinaryCompare);
bool TextEqual(const QString& a, const QString& b);  // case folded equality
QString Hex(int64_t v);   // upper-case digits, two's complement for negatives (32-bit)
// Locale-free reading of the number at the start of a text (blanks, TABs and LFs are
// skipped anywhere, "&H" and "&O" prefixes); 0 when there is none.
double Val(const QString& s);
// Like operator: "*" any run, "?" one character (binary compare).
bool Like(const QString& s, const QString& pattern, CompareMethod cmp = vbBinaryCompare);

}  // namespace rt
