/*
 * Implements cSharedText's routines over QString with helpers in the unnamed namespace. The ANSI
 * wrappers first send text through rt::ToAnsi and rt::FromAnsi, so they work on exactly what the
 * 8-bit form holds. They measure byte limits per whole character with charWidth and
 * unitsWithinBytes, and they change case through changeCase. Steps that can fail run inside
 * TrapStep under kModule, which logs the failure and lets the next step run. modFW::Text hands out
 * the instance kept in g_text.
 */
#include "core/text.h"

#include "core/modfw.h"
#include "core/trap.h"
#include "platform/forms/application.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <memory>

namespace {

const QString kModule = QStringLiteral("cText");
const QChar kNul(0);
const QChar kQuote(34);
const QChar kBlank(32);

// Keeps the part before the first NUL, so "ab\0cd" gives "ab"; text with no NUL comes back whole.
QString cutAtNul(const QString& s) {
    const qsizetype at = s.indexOf(kNul);
    return at < 0 ? s : s.left(at);
}

// What a text becomes after a trip through the ANSI form and back.
QString ansiRoundTrip(const QString& s) { return rt::FromAnsi(rt::ToAnsi(s)); }

// The length in code units of the character starting at index i (a surrogate pair is one).
qsizetype charWidth(const QString& s, qsizetype i) {
    // An unpaired surrogate, or a high surrogate in the last slot, counts as one unit, so every
    // loop over characters still moves forward.
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return 2;
    return 1;
}

// An ASCII character is taken as one byte without converting it; every other character is measured
// by its converted form.
qsizetype ansiBytesOf(const QString& character) {
    if (character.size() == 1 && character.at(0).unicode() < 0x80)
        return 1;
    return rt::ToAnsi(character).size();
}

// How many code units of s are whole characters whose ANSI form fits in maxBytes bytes.
qsizetype unitsWithinBytes(const QString& s, qsizetype maxBytes) {
    // Stops at the first character that would overflow, so no character is ever split: with "aé"
    // and maxBytes 2, where é takes two bytes, 'a' fits (1), é would make 3, and the result is 1.
    qsizetype units = 0;
    qsizetype bytes = 0;
    while (units < s.size()) {
        const qsizetype width = charWidth(s, units);
        const qsizetype more = ansiBytesOf(s.mid(units, width));
        if (bytes + more > maxBytes)
            break;
        bytes += more;
        units += width;
    }
    return units;
}

// Characters in [from, to) changed by their simple case mapping, so none splits or grows.
QString changeCase(const QString& s, qsizetype from, qsizetype to, bool upper) {
    // A mapping whose result has a different unit width leaves that character unchanged, so
    // positions after it keep their indexes.
    QString out = s;
    qsizetype i = from;
    while (i < to && i < out.size()) {
        const qsizetype width = charWidth(out, i);
        const char32_t cp = width == 2 ? QChar::surrogateToUcs4(out.at(i), out.at(i + 1))
                                       : char32_t(out.at(i).unicode());
        const char32_t changed = upper ? QChar::toUpper(cp) : QChar::toLower(cp);
        const QString repl = QString::fromUcs4(&changed, 1);
        if (repl.size() == width)
            out.replace(i, width, repl);
        i += width;
    }
    return out;
}

// The ANSI case routines: NChar 0 changes the text up to its first NUL, otherwise the
// characters within the first NChar bytes.
QString caseInPlace(QString& strSrc, int32_t NChar, bool upper) {
    // strSrc is rewritten as the round-tripped text even past the changed range. For example,
    // "ab\0cd" with NChar 0 gives units 2 and the result "AB\0cd".
    QString text = ansiRoundTrip(strSrc);
    // The range check counts bytes of the round-tripped text: "abc" with NChar 4 raises 5, and
    // NChar 3 changes all of it.
    if (NChar < 0 || NChar > rt::ToAnsi(text).size())
        rt::Raise(5);
    const qsizetype units = NChar == 0 ? cutAtNul(text).size() : unitsWithinBytes(text, NChar);
    strSrc = changeCase(text, 0, units, upper);
    return strSrc;
}

QString upperAll(const QString& s) { return changeCase(s, 0, s.size(), true); }

// The first character upper-cased, the rest lower-cased.
QString capitalised(const QString& s) {
    if (s.isEmpty())
        return s;
    const qsizetype width = charWidth(s, 0);
    // Upper-cases the first character and lower-cases the rest, so "hELLO" gives "Hello".
    return changeCase(changeCase(s, 0, width, true), width, s.size(), false);
}

void upperCharAt(QString& s, qsizetype index) { s = changeCase(s, index, index + 1, true); }

// Upper-cases the character after each occurrence of mark, except a mark at the end.
void capitaliseAfter(QString& s, QChar mark, int32_t length) {
    qsizetype p = s.indexOf(mark);
    // The search resumes just after each mark, so in "a  b" the second blank is found and 'b' is
    // raised. The loop ends when a mark sits at the last position, because no character follows
    // it.
    while (p >= 0 && p + 1 != length && p + 1 < s.size()) {
        upperCharAt(s, p + 1);
        p = s.indexOf(mark, p + 1);
    }
}

bool isCrap(QChar c) { return c == QChar('-') || c == kBlank || c == QChar(13) || c == QChar(10); }

// Keeps only ASCII letters, digits and blank, judged by code.
bool keptByAlphaNumeric(int code) {
    return (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57) ||
           code == 32;
}

// A null control raises 91, and a widget that is not one of the three text boxes raises 438.
void selectWholeText(QWidget* control) {
    if (!control)
        rt::Raise(91);
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->setSelection(0, static_cast<int>(line->text().size()));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->selectAll();
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        rich->selectAll();
    } else {
        rt::Raise(438);
    }
}

}  // namespace

namespace {
std::unique_ptr<cSharedText> g_text;
}

cSharedText& modFW::Text() { return Instance(g_text); }

// ---- ANSI wrappers ----

QString cSharedText::JoinStrings(const QString& str1, const QString& str2) const {
    // Each part is cut at its own first NUL, so "a\0x" and "b" join as "ab".
    return cutAtNul(ansiRoundTrip(str1)) + cutAtNul(ansiRoundTrip(str2));
}

QString cSharedText::ToUpper(QString& strSrc, int32_t NChar) const {
    return caseInPlace(strSrc, NChar, true);
}

QString cSharedText::ToLower(QString& strSrc, int32_t NChar) const {
    return caseInPlace(strSrc, NChar, false);
}

// For example, "héllo" with NChar 4 keeps "hé" in 3 bytes and pads one NUL. NChar 1 leaves a
// single NUL.
rt::Variant cSharedText::CopyString(const QString& strSrc, QString& strDest, int32_t NChar) const {
    if (NChar < 0)
        rt::Raise(5);
    const QString source = cutAtNul(ansiRoundTrip(strSrc));
    if (NChar == 0) {
        strDest = source;
        return {};
    }
    // One byte is held back for the terminating NUL, so the copied text fills at most NChar - 1
    // bytes.
    const QString copied = source.left(unitsWithinBytes(source, NChar - 1));
    const qsizetype filler = NChar - rt::ToAnsi(copied).size();
    strDest = copied + QString(filler, kNul);
    return {};
}

bool cSharedText::StrEqualAnsi(const QString& First, const QString& Second, bool CaseSensitive) const {
    const QString a = cutAtNul(ansiRoundTrip(First));
    const QString b = cutAtNul(ansiRoundTrip(Second));
    return CaseSensitive ? a == b : rt::TextEqual(a, b);
}

// ---- Quoting ----

QString cSharedText::AddQuotes(const QString& BareString) const { return kQuote + BareString + kQuote; }

QString cSharedText::AddDblQuotes(const QString& BareString) const { return AddQuotes(BareString); }

QString cSharedText::AddDoubleQuotes(const QString& BareString) const { return AddQuotes(BareString); }

// Removes every double quote anywhere in the text, unlike StripDblQuotes, which removes at most
// one at each end.
QString cSharedText::RemoveQuotes(const QString& StringWithQuotes) const {
    return rt::Replace(StringWithQuotes, QString(kQuote), QString());
}

QString cSharedText::AddSingleQuotes(const QString& BareString) const {
    return QChar('\'') + BareString + QChar('\'');
}

// DoEvents runs in its own step, so events are pumped even when the selection failed.
void cSharedText::HighlightText(QWidget* TextControl) const {
    const QString proc = QStringLiteral("HighlightText");
    TrapStep(proc, kModule, [&] { selectWholeText(TextControl); });
    TrapStep(proc, kModule, [] { forms::DoEvents(); });
}

// ---- Comparison and search ----

bool cSharedText::StringsEqual(const QString& First, const QString& Second) const {
    return StrEqualAnsi(TrimcTrim(First), TrimcTrim(Second), false);
}

bool cSharedText::StringLower(const QString& First, const QString& Second) const {
    // Both sides are lower-cased and trimmed before comparing, so " Apple" and "apple " are equal
    // and neither is lower.
    return rt::StrComp(rt::Trim(rt::LCase(First)), rt::Trim(rt::LCase(Second))) < 0;
}

bool cSharedText::StringContains(const QString& Parent, const QString& Child) const {
    return rt::InStr(Parent, Child, rt::vbTextCompare) > 0;
}

int32_t cSharedText::MyInstr(const QString& Parent, const QString& Child) const {
    return rt::InStr(Parent, Child, rt::vbTextCompare);
}

int32_t cSharedText::SubstringLocation(const QString& Parent, const QString& Child, int32_t StartPos) const {
    // A StartPos of 0 is taken as 1, the start of Parent.
    return rt::InStr(StartPos == 0 ? 1 : StartPos, Parent, Child, rt::vbTextCompare);
}

int32_t cSharedText::SubstringLocationRev(const QString& Parent, const QString& Child,
                                          int32_t StartPos) const {
    // Only occurrences lying wholly within the first StartPos characters count.
    const QString within = StartPos <= 0 ? Parent : rt::Left(Parent, StartPos);
    // Searching from -1 starts at the end of the cut text. For example, "abcabc" with "bc" and
    // StartPos 4 searches "abca" and finds 2.
    return rt::InStrRev(within, Child, -1, rt::vbTextCompare);
}

bool cSharedText::StringHigher(const QString& First, const QString& Second) const {
    return rt::StrComp(rt::Trim(rt::LCase(First)), rt::Trim(rt::LCase(Second))) > 0;
}

// ---- Case and capitalisation ----

QString cSharedText::SentenceCase(const QString& TextString) const {
    // For example, "hello wORLD-wide" becomes "Hello world-wide" after capitalising, then "Hello
    // World-wide" after blanks and "Hello World-Wide" after hyphens.
    const QString proc = QStringLiteral("SentenceCase");
    QString s = TextString;
    // Positions are full-width here, so blanks and hyphens anywhere in the text count.
    const int32_t length = rt::Len(TextString);
    // Texts of zero or one character are simply upper-cased.
    if (length <= 1) {
        TrapStep(proc, kModule, [&] { s = upperAll(TextString); });
        return s;
    }
    TrapStep(proc, kModule, [&] { s = capitalised(TextString); });
    TrapStep(proc, kModule, [&] { capitaliseAfter(s, kBlank, length); });
    TrapStep(proc, kModule, [&] { capitaliseAfter(s, QChar('-'), length); });
    return s;
}

QString cSharedText::FirstLetterUpperCase(const QString& TextString) const {
    // For example, "aBC" gives "Abc", and a single "x" gives "X".
    if (rt::Len(TextString) <= 1)
        return upperAll(TextString);
    return capitalised(TextString);
}

void cSharedText::EatCrapFromEnd(QString& Content) const {
    TrapStep(QStringLiteral("EatCrapFromEnd"), kModule, [&] {
        // Walks back over hyphens, blanks, CR and LF, so "text -\r\n" becomes "text".
        qsizetype keep = Content.size();
        while (keep > 0 && isCrap(Content.at(keep - 1)))
            --keep;
        Content.truncate(keep);
    });
}

void cSharedText::EatCrapFromStart(QString& Content) const {
    TrapStep(QStringLiteral("EatCrapFromStart"), kModule, [&] {
        qsizetype from = 0;
        // Counts the same characters from the front, so "- \r\nword" becomes "word".
        while (from < Content.size() && isCrap(Content.at(from)))
            ++from;
        Content.remove(0, from);
    });
}

bool cSharedText::Contains(const QString& StringToSearch, const QString& StringToLookFor) const {
    return StringContains(StringToSearch, StringToLookFor);
}

// ---- NUL trimming ----

QString cSharedText::TrimNull(const QString& sStringToTrim) const { return rt::RTrim(cutAtNul(sStringToTrim)); }

QString cSharedText::cTrim(const QString& StringToTrim) const { return TrimNull(StringToTrim); }

QString cSharedText::TrimcTrim(const QString& StringToTrim) const { return rt::Trim(TrimNull(StringToTrim)); }

// ---- Clean-up ----

void cSharedText::RemoveCRLFFromEnd(QString& BodyText) const {
    TrapStep(QStringLiteral("RemoveCRLFFromEnd"), kModule, [&] {
        // Removes every trailing CR LF pair, so "a\r\n\r\n" becomes "a"; a lone CR or LF at the
        // end stays.
        while (BodyText.size() > 1 && BodyText.endsWith(rt::vbCrLf))
            BodyText.chop(2);
    });
}

int32_t cSharedText::TextInstr(const QString& MainString, const QString& LookFor) const {
    return MyInstr(MainString, LookFor);
}

void cSharedText::RemoveNonAlphaNumeric(QString& StringToClean) const {
    const QString proc = QStringLiteral("RemoveNonAlphaNumeric");
    QByteArray kept;
    TrapStep(proc, kModule, [&] {
        kept.reserve(StringToClean.size() + 5);
        for (QChar c : StringToClean) {
            // Each character is judged by the code rt::AnsiCode gives it, and kept characters are
            // stored as that one byte.
            const int code = rt::AnsiCode(c);
            if (keptByAlphaNumeric(code))
                kept.append(static_cast<char>(code));
        }
    });
    // When nothing is kept, the text is emptied and the decoding step is skipped.
    if (kept.isEmpty()) {
        StringToClean.clear();
        return;
    }
    // For example, "a-b 1!" keeps "ab 1", which is then cut at a NUL and trimmed.
    TrapStep(proc, kModule, [&] { StringToClean = rt::Trim(cTrim(rt::FromAnsi(kept))); });
}

void cSharedText::RemoveDoubleSpaces(QString& StringToAlter) const {
    const QString pair(2, kBlank);
    // Repeats until no pair is left, so a run of any length collapses: four blanks become two,
    // then one.
    while (StringToAlter.contains(pair))
        StringToAlter = rt::Replace(StringToAlter, pair, QString(kBlank));
}

void cSharedText::CRLFToSpaces(QString& StringToAlter) const {
    // A CR LF pair becomes two blanks here, while CleanCRLF turns it into one.
    StringToAlter = rt::Replace(StringToAlter, rt::vbLf, QString(kBlank));
    StringToAlter = rt::Replace(StringToAlter, rt::vbCr, QString(kBlank));
}

QString cSharedText::StripDblQuotes(const QString& StringToStrip) const {
    QString s = StringToStrip;
    // Removes at most one quote at each end: "\"\"a\"" gives "\"a", and a lone "\"" gives an empty
    // text.
    if (s.startsWith(kQuote))
        s.remove(0, 1);
    if (s.endsWith(kQuote))
        s.chop(1);
    return s;
}

void cSharedText::RemovePunctuation(QString& StringToClean) const {
    TrapStep(QStringLiteral("RemovePunctuation"), kModule, [&] {
        // These marks are dropped wherever they appear, then the result is trimmed, so "Hi,
        // there!" gives "Hi there".
        static const QString marks = QStringLiteral(",!:.?-'\"");
        QString s;
        s.reserve(StringToClean.size());
        for (QChar c : StringToClean)
            if (!marks.contains(c))
                s.append(c);
        StringToClean = rt::Trim(s);
    });
}

void cSharedText::CleanCRLF(QString& StringToClean) const {
    // The pair is replaced first so that CR LF becomes one blank; the lone CR and LF passes then
    // catch the rest.
    StringToClean = rt::Replace(StringToClean, rt::vbCrLf, QString(kBlank));
    StringToClean = rt::Replace(StringToClean, rt::vbCr, QString(kBlank));
    StringToClean = rt::Replace(StringToClean, rt::vbLf, QString(kBlank));
}

int32_t cSharedText::CountStringInString(const QString& BigString, const QString& ToFind) const {
    // An empty text has no occurrences to count.
    if (ToFind.isEmpty())
        return 0;
    int32_t count = 0;
    int32_t at = rt::InStr(1, BigString, ToFind, rt::vbTextCompare);
    // Each search restarts one past the previous match, so overlapping matches count: "aaa" with
    // "aa" finds 1 and 2 and returns 2.
    while (at > 0) {
        ++count;
        if (at >= rt::Len(BigString))
            break;
        at = rt::InStr(at + 1, BigString, ToFind, rt::vbTextCompare);
    }
    return count;
}
