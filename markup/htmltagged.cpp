// Tagged values (a value written between a start tag and an end tag of the caller's
// choice, and read back) and the percent coding that texts travel in.
#include "markup/html.h"

#include "core/datesubs.h"
#include "core/modfw.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <cmath>
#include <limits>

namespace {

bool KeptAsItself(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ':' || u == '.' ||
           u == ',' || u == '?';
}

// What a tag-free reading of a date accepts: the user's own date recognition where the
// run time has one installed, else the run time's own reading.
std::optional<rt::Date> RecogniseDate(const QString& text) {
    const rt::TextToDateFn hook = rt::CurrentTextToDate();
    return hook ? hook(text) : rt::DefaultTextToDate(text);
}

}  // namespace

QString cSharedHTML::EncloseInt(int32_t nNumber, const QString& StartTag, const QString& EndTag) {
    return StartTag + QString::number(nNumber) + EndTag;
}

QString cSharedHTML::EncloseFloat(double nNumber, const QString& StartTag, const QString& EndTag) {
    // The number is written with "." in every locale; in a decimal-comma locale every
    // "," of the joined text becomes "." as well, the tags' own included.
    QString joined = StartTag + rt::NumberToText(nNumber, 15) + EndTag;
    if (modFW::DateSubs().CommaThousandSeparator()) joined.replace(QLatin1Char(','), QLatin1Char('.'));
    return joined;
}

QString cSharedHTML::EncloseString(const QString& sText, const QString& StartTag, const QString& EndTag) {
    return StartTag + HtmlEncode(sText) + EndTag;
}

QString cSharedHTML::EncloseDate(rt::Date dDate, const QString& StartTag, const QString& EndTag) {
    return StartTag +
           QString::asprintf("%04d-%02d-%02d", rt::Year(dDate), rt::Month(dDate), rt::Day(dDate)) + EndTag;
}

QString cSharedHTML::EncloseBool(bool bBool, const QString& StartTag, const QString& EndTag) {
    return StartTag + (bBool ? QStringLiteral("-1") : QStringLiteral("0")) + EndTag;
}

QString cSharedHTML::ExtractTagged(const QString& strData, const QString& StartTag, const QString& EndTag,
                                   bool IncludeTags) {
    const int p = rt::InStr(1, strData, StartTag, rt::vbTextCompare);
    if (p == 0) return {};
    const int q = rt::InStr(p, strData, EndTag, rt::vbTextCompare);
    QString slice;
    if (q == 0) slice = rt::Mid(strData, p);
    else if (IncludeTags) slice = rt::Mid(strData, p, rt::Len(EndTag) + q - p);
    else slice = rt::Mid(strData, p, q - p);
    if (IncludeTags) return slice;
    slice = rt::Replace(slice, StartTag, QString(), rt::vbTextCompare);
    return rt::Replace(slice, EndTag, QString(), rt::vbTextCompare);
}

QString cSharedHTML::ExtractBetweenTags(const QString& strData, const QString& StartTag, const QString& EndTag) {
    return ExtractTagged(strData, StartTag, EndTag, false);
}

QString cSharedHTML::ExtractWithTags(const QString& strData, const QString& StartTag, const QString& EndTag) {
    return ExtractTagged(strData, StartTag, EndTag, true);
}

int32_t cSharedHTML::ExtractInt(const QString& strData, const QString& StartTag, const QString& EndTag) {
    const double v = rt::RoundHalfEven(rt::Val(ExtractBetweenTags(strData, StartTag, EndTag)));
    if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) rt::Raise(6);
    return static_cast<int32_t>(v);
}

double cSharedHTML::ExtractFloat(const QString& strData, const QString& StartTag, const QString& EndTag) {
    QString text = ExtractBetweenTags(strData, StartTag, EndTag);
    if (modFW::DateSubs().CommaThousandSeparator()) text.replace(QLatin1Char(','), QLatin1Char('.'));
    return rt::Val(text);
}

bool cSharedHTML::ExtractBool(const QString& strData, const QString& StartTag, const QString& EndTag) {
    return ExtractBetweenTags(strData, StartTag, EndTag) == QLatin1String("-1");
}

rt::Date cSharedHTML::ExtractDate(const QString& strData, const QString& StartTag, const QString& EndTag) {
    const std::optional<rt::Date> d = RecogniseDate(ExtractBetweenTags(strData, StartTag, EndTag));
    if (!d) return rt::Date{0.0};
    return rt::DateSerial(rt::Year(*d), rt::Month(*d), rt::Day(*d));
}

QString cSharedHTML::ExtractString(const QString& strData, const QString& StartTag, const QString& EndTag) {
    return HtmlDecode(ExtractBetweenTags(strData, StartTag, EndTag));
}

void cSharedHTML::ExtractXMLArray(const QString& XMLData, const QString& XMLOpenTag, const QString& XMLCloseTag,
                                  const QString& ElementCloseTag, QStringList& DataArray) {
    const QString slice = ExtractWithTags(XMLData, XMLOpenTag, XMLCloseTag);
    if (slice.isEmpty()) DataArray.clear();
    else if (ElementCloseTag.isEmpty()) DataArray = QStringList{slice};
    else DataArray = slice.split(ElementCloseTag, Qt::KeepEmptyParts, Qt::CaseInsensitive);
}

QString cSharedHTML::HtmlEncode(const QString& StringToEncode) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(StringToEncode.size() * 3);
    for (QChar c : StringToEncode) {
        if (KeptAsItself(c)) {
            out += c;
            continue;
        }
        const int code = rt::AnsiCode(c);
        out += QLatin1Char('%');
        if (code >= 0) {
            if (code < 16) out += QLatin1Char('0');
            else out += QLatin1Char(kHex[code >> 4]);
            out += QLatin1Char(kHex[code & 15]);
        } else {
            // Without a one-byte code the character is written as a two-byte code
            // would be: "%0" and four digits, the high byte first.
            const char16_t u = c.unicode();
            out += QLatin1Char('0');
            for (int shift = 12; shift >= 0; shift -= 4) out += QLatin1Char(kHex[(u >> shift) & 15]);
        }
    }
    return out;
}

QString cSharedHTML::HtmlDecode(const QString& StringToDecode) {
    if (!StringToDecode.contains(QLatin1Char('%'))) return StringToDecode;
    QString out;
    out.reserve(StringToDecode.size());
    const qsizetype n = StringToDecode.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = StringToDecode[i];
        if (c != QLatin1Char('%') || i + 2 >= n) {
            out += c;
            ++i;
            continue;
        }
        try {
            const double v = rt::Val(QStringLiteral("&H") + StringToDecode.mid(i + 1, 2));
            out += rt::AnsiChar(static_cast<int>(v));
            i += 3;
        } catch (...) {
            // A sequence that does not convert stays as it is.
            out += c;
            ++i;
        }
    }
    return out;
}

QString cSharedHTML::ReplaceBetweenTags(const QString& TextString, const QString& OpenTag, const QString& CloseTag,
                                        const QString& ReplaceBetweenWith) {
    // Empty tags are found everywhere and would never let the work end.
    if (OpenTag.isEmpty() || CloseTag.isEmpty()) return TextString;
    QString text = TextString;
    int from = 1;
    for (;;) {
        const int a = rt::InStr(from, text, OpenTag, rt::vbTextCompare);
        if (a == 0) return text;
        const int afterOpen = a + rt::Len(OpenTag);
        int b = rt::InStr(a, text, CloseTag, rt::vbTextCompare);
        // A close tag that overlaps the open tag (equal tags) is not this pair's end.
        if (b != 0 && b < afterOpen) b = rt::InStr(afterOpen, text, CloseTag, rt::vbTextCompare);
        if (b == 0) return text;
        text = rt::Left(text, afterOpen - 1) + ReplaceBetweenWith + rt::Mid(text, b);
        // Go on after the inserted text and the close tag, so that tags inside the
        // inserted text are never taken as a pair of their own, and a close tag that
        // reads as an open tag (equal tags) does not open the next pair.
        from = afterOpen + rt::Len(ReplaceBetweenWith) + rt::Len(CloseTag);
    }
}
