// The HTML text helpers: pages to plain text, tags and single characters removed,
// words cleaned and counted, received bytes turned into text.
#include "markup/html.h"

#include "markup/htmlcall.h"

#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

namespace {

// The module name that each TrapStep in this file logs beside its procedure name.
const QString kModule = QStringLiteral("cHtml");

// A text counts as blank when nothing is left after rt::Trim; the converters below then leave it
// untouched.
bool BlankOnly(const QString& s) { return rt::Trim(s).isEmpty(); }

}  // namespace

// Copies text into a writable byte buffer, lets call change that buffer, then reads it back up to
// the first NUL. Each of the three steps is trapped on its own. The first one that fails returns
// false and leaves text as it was, since text is only assigned in the last step.
template <class Call>
bool cSharedHTML::CallInPlace(QString& text, const QString& proc, Call call) {
    std::vector<char> ansi;
    if (!TrapStep(proc, kModule, [&] { ansi = htmlcall::Writable(text); })) return false;
    if (!TrapStep(proc, kModule, [&] { call(ansi.data()); })) return false;
    return TrapStep(proc, kModule, [&] { text = htmlcall::UpToNul(ansi); });
}

// The head is cut first, and <BR> becomes a line break before StripHtml removes the remaining
// tags, so those breaks survive as text.
void cSharedHTML::HtmlToPlainText(QString& StringToConvert) {
    if (BlankOnly(StringToConvert)) return;
    TrimHeadTags(StringToConvert);
    ConvertBR(StringToConvert);
    HtmlToChar(StringToConvert);
    HTMLConstToChar(StringToConvert);
    StripHtml(StringToConvert);
    // Each doubled CR and each doubled LF becomes one CR LF, in a single pass: "a\n\nb" gives
    // "a\r\nb", while "\r\r\r\r" gives "\r\n\r\n".
    StringToConvert = rt::Replace(StringToConvert, QStringLiteral("\r\r"), rt::vbCrLf);
    StringToConvert = rt::Replace(StringToConvert, QStringLiteral("\n\n"), rt::vbCrLf);
}

// The same chain as HtmlToPlainText, with ConvertToTORVIKFormatting run while the tags are still
// present, just before StripHtml.
void cSharedHTML::HtmlToTORVIKText(QString& StringToConvert) {
    if (BlankOnly(StringToConvert)) return;
    TrimHeadTags(StringToConvert);
    ConvertBR(StringToConvert);
    HtmlToChar(StringToConvert);
    HTMLConstToChar(StringToConvert);
    ConvertToTORVIKFormatting(StringToConvert);
    StripHtml(StringToConvert);
    StringToConvert = rt::Replace(StringToConvert, QStringLiteral("\r\r"), rt::vbCrLf);
    StringToConvert = rt::Replace(StringToConvert, QStringLiteral("\n\n"), rt::vbCrLf);
}

// Everything up to and including the first "</head>" in any case goes, 7 being the tag's length.
// For "<head>x</head>body", at is 8, and Mid from 15 leaves "body".
void cSharedHTML::TrimHeadTags(QString& LoadedString) {
    const int at = rt::InStr(LoadedString, QStringLiteral("</head>"), rt::vbTextCompare);
    if (at > 0) LoadedString = rt::Mid(LoadedString, at + 7);
}

void cSharedHTML::ConvertBR(QString& LoadedString) {
    // Only the literal "<BR>" in any case matches; "<br/>" and "<br />" are not this text.
    LoadedString = rt::Replace(LoadedString, QStringLiteral("<BR>"), rt::vbCrLf, rt::vbTextCompare);
}

void cSharedHTML::StripHtml(QString& StringToAlter) {
    const QString proc = QStringLiteral("StripHtml");
    if (BlankOnly(StringToAlter)) return;
    // Only text holding both '<' and '>' goes through the style removal and the library; any other
    // text reaches only CutOffNull.
    if (StringToAlter.contains(QLatin1Char('<')) && StringToAlter.contains(QLatin1Char('>'))) {
        // Style blocks go whole, so that their rules do not stay behind as text.
        TrapStep(proc, kModule, [&] {
            int from = 1;
            for (;;) {
                const int open = rt::InStr(from, StringToAlter, QStringLiteral("<style>"), rt::vbTextCompare);
                if (open == 0) break;
                const int close = rt::InStr(open + 1, StringToAlter, QStringLiteral("</style>"), rt::vbTextCompare);
                if (close == 0) break;
                StringToAlter = rt::Left(StringToAlter, open - 1) + rt::Mid(StringToAlter, close + 8);
                // After a cut, the text after the removed block starts at open, so the search
                // resumes there.
                from = open;
            }
        });
        CallInPlace(StringToAlter, proc,
                    [&](char* text) { libraryFunction<htmlcall::TextFn>("cStripHTML")(text); });
    }
    CutOffNull(StringToAlter);
}

void cSharedHTML::ConvertToTORVIKFormatting(QString& LoadedString) {
    const QString proc = QStringLiteral("ConvertToTORVIKFormatting");
    if (BlankOnly(LoadedString)) return;
    TrapStep(proc, kModule, [&] {
        // Each "[pb]" gets a line break in front of it before the library conversion.
        LoadedString = rt::Replace(LoadedString, QStringLiteral("[pb]"), rt::vbCrLf + QStringLiteral("[pb]"),
                                   rt::vbTextCompare);
    });
    QString converted;
    if (!CallWithBuffer("cConvertKnownFormatting", LoadedString, converted, proc)) return;
    // A failed call or a blank result leaves LoadedString unchanged.
    if (!BlankOnly(converted)) LoadedString = converted;
}

void cSharedHTML::RemoveChar(QString& Sentence, const QString& CharToRemove) {
    const QString proc = QStringLiteral("RemoveChar");
    // Only the first character of CharToRemove is used.
    if (CharToRemove.isEmpty()) return;
    int code = -1;
    // A character without a one-byte code cannot be handed to the library.
    if (TrapStep(proc, kModule, [&] {
            code = rt::AnsiCode(CharToRemove[0]);
            if (code < 0) rt::Raise(6);
        })) {
        CallInPlace(Sentence, proc, [&](char* text) {
            libraryFunction<htmlcall::ByteFn>("cRemoveChar")(text, static_cast<uint8_t>(code));
        });
    }
    CutOffNull(Sentence);
}

QString cSharedHTML::CleanWord(const QString& Word) {
    if (Word.isEmpty()) return {};
    QString w = Word;
    TrapStep(QStringLiteral("CleanWord"), kModule, [&] {
        // The order matters: "()" turns into "o" before the brackets are removed, so "c()()l"
        // becomes "cool". "_" becomes a blank that the final trim only removes at the ends.
        for (const char* c : {".", ":", "^", "'", ","}) RemoveChar(w, QString::fromLatin1(c));
        MyReplace(w, QStringLiteral("@"), QStringLiteral("a"), false);
        MyReplace(w, QStringLiteral("1"), QStringLiteral("i"), false);
        MyReplace(w, QStringLiteral("()"), QStringLiteral("o"), false);
        MyReplace(w, QStringLiteral("0"), QStringLiteral("o"), false);
        MyReplace(w, QStringLiteral("_"), QStringLiteral(" "), false);
        for (const char* c : {"-", "~", "(", ")", "{", "}"}) RemoveChar(w, QString::fromLatin1(c));
    });
    QString result;
    // If the trim fails, the result stays empty.
    TrapStep(QStringLiteral("CleanWord"), kModule, [&] { result = rt::Trim(w); });
    return result;
}

void cSharedHTML::RemoveExtraSpaces(QString& StringToClean) {
    QString cleaned;
    // A failed call leaves the text as it was (the failure is in the log).
    if (CallWithBuffer("cRemoveExtraSpaces", StringToClean, cleaned, QStringLiteral("RemoveExtraSpaces")))
        StringToClean = std::move(cleaned);
}

QString cSharedHTML::ReplaceUsingC(const QString& MainString, const QString& LookFor, const QString& ReplaceWith) {
    if (MainString.isEmpty()) return {};
    QString text = MainString;
    // Texts of equal length take the byte route, where each must read as a whole number from 0 to
    // 255, or error 13 is raised untrapped. For example, "65" and "97" replace every 'A' with 'a'.
    // Texts of unequal length are replaced as text.
    if (LookFor.size() == ReplaceWith.size()) {
        // Both read as character codes 0 to 255.
        auto code = [](const QString& s) {
            const std::optional<double> v = rt::TextToNumber(s);
            if (!v || *v < 0 || *v > 255 || *v != static_cast<int>(*v)) rt::Raise(13);
            return static_cast<uint8_t>(*v);
        };
        const uint8_t find = code(LookFor);
        const uint8_t put = code(ReplaceWith);
        std::vector<char> ansi = htmlcall::Writable(text);
        libraryFunction<htmlcall::TwoByteFn>("cReplace")(ansi.data(), find, put);
        text = htmlcall::UpToNul(ansi);
    } else {
        MyReplace(text, LookFor, ReplaceWith, false);
    }
    return modFW::Text().cTrim(text);
}

int32_t cSharedHTML::CalcWordCount(const QString& TextString) {
    // Empty text gives 0 without calling the library.
    if (TextString.isEmpty()) return 0;
    std::vector<char> ansi = htmlcall::Writable(TextString);
    return libraryFunction<htmlcall::TextFn>("cWordCount")(ansi.data());
}

QString cSharedHTML::ByteArrayToString(const std::vector<uint8_t>& ByteArray) {
    QString result;
    TrapStep(QStringLiteral("ByteArrayToString"), kModule, [&] {
        // The raise is trapped, so an empty array gives an empty result.
        if (ByteArray.empty()) rt::Raise(9);  // an array without elements has no lower bound
        // Only the bytes before the first zero count; with no zero byte, all of them count.
        std::size_t end = 0;
        while (end < ByteArray.size() && ByteArray[end] != 0) ++end;
        result = rt::FromAnsi(reinterpret_cast<const char*>(ByteArray.data()), static_cast<qsizetype>(end));
    });
    return rt::Trim(result);
}

int32_t cSharedHTML::cInstr(const QString& SearchIn, const QString& LookFor) {
    // An empty LookFor gives 1. Otherwise the result is the 1-based position ignoring case, or 0
    // when LookFor is absent.
    if (LookFor.isEmpty()) return 1;
    return rt::InStr(1, SearchIn, LookFor, rt::vbTextCompare);
}
