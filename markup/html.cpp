// Entity conversion, the replace primitives and the calls into the outside helper
// library.
#include "markup/html.h"

#include "markup/htmlcall.h"

#include "core/makersettings.h"
#include "core/trap.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The module name that every trapped step here logs under.
const QString kModule = QStringLiteral("cHtml");

// The entity each encoded character becomes. One walk over the text with this table
// gives what the replace steps one after another would: no entity holds a character
// that another step encodes.
struct EntityOf {
    char16_t ch;
    const char* entity;
};
constexpr EntityOf kEncoded[] = {
    {0x22, "&quot;"},
    {0x20, "&nbsp;"},
    {0x3C, "&lt;"},
    {0x3E, "&gt;"},
    {0x2013, "&ndash;"},  // Windows-1252 150
    {0x2014, "&mdash;"},  // Windows-1252 151
    // The Latin-1 characters from 161 on, without the cent sign (162) and the sharp s
    // (223), which stay as they are.
    {0xA1, "&iexcl;"},
    {0xA3, "&pound;"},
    {0xA4, "&curren;"},
    {0xA5, "&yen;"},
    {0xA6, "&brvbar;"},
    {0xA7, "&sect;"},
    {0xA8, "&uml;"},
    {0xA9, "&copy;"},
    {0xAA, "&ordf;"},
    {0xAB, "&laquo;"},
    {0xAC, "&not;"},
    {0xAD, "&shy;"},
    {0xAE, "&reg;"},
    {0xAF, "&macr;"},
    {0xB0, "&deg;"},
    {0xB1, "&plusmn;"},
    {0xB2, "&sup2;"},
    {0xB3, "&sup3;"},
    {0xB4, "&acute;"},
    {0xB5, "&micro;"},
    {0xB6, "&para;"},
    {0xB7, "&middot;"},
    {0xB8, "&cedil;"},
    {0xB9, "&sup1;"},
    {0xBA, "&ordm;"},
    {0xBB, "&raquo;"},
    {0xBC, "&frac14;"},
    {0xBD, "&frac12;"},
    {0xBE, "&frac34;"},
    {0xBF, "&iquest;"},
    {0xC0, "&Agrave;"},
    {0xC1, "&Aacute;"},
    {0xC2, "&Acirc;"},
    {0xC3, "&Atilde;"},
    {0xC4, "&Auml;"},
    {0xC5, "&Aring;"},
    {0xC6, "&AElig;"},
    {0xC7, "&Ccedil;"},
    {0xC8, "&Egrave;"},
    {0xC9, "&Eacute;"},
    {0xCA, "&Ecirc;"},
    {0xCB, "&Euml;"},
    {0xCC, "&Igrave;"},
    {0xCD, "&Iacute;"},
    {0xCE, "&Icirc;"},
    {0xCF, "&Iuml;"},
    {0xD0, "&ETH;"},
    {0xD1, "&Ntilde;"},
    {0xD2, "&Ograve;"},
    {0xD3, "&Oacute;"},
    {0xD4, "&Ocirc;"},
    {0xD5, "&Otilde;"},
    {0xD6, "&Ouml;"},
    {0xD7, "&times;"},
    {0xD8, "&Oslash;"},
    {0xD9, "&Ugrave;"},
    {0xDA, "&Uacute;"},
    {0xDB, "&Ucirc;"},
    {0xDC, "&Uuml;"},
    {0xDD, "&Yacute;"},
    {0xDE, "&THORN;"},
    {0xE0, "&agrave;"},
    {0xE1, "&aacute;"},
    {0xE2, "&acirc;"},
    {0xE3, "&atilde;"},
    {0xE4, "&auml;"},
    {0xE5, "&aring;"},
    {0xE6, "&aelig;"},
    {0xE7, "&ccedil;"},
    {0xE8, "&egrave;"},
    {0xE9, "&eacute;"},
    {0xEA, "&ecirc;"},
    {0xEB, "&euml;"},
    {0xEC, "&igrave;"},
    {0xED, "&iacute;"},
    {0xEE, "&icirc;"},
    {0xEF, "&iuml;"},
    {0xF0, "&eth;"},
    {0xF1, "&ntilde;"},
    {0xF2, "&ograve;"},
    {0xF3, "&oacute;"},
    {0xF4, "&ocirc;"},
    {0xF5, "&otilde;"},
    {0xF6, "&ouml;"},
    {0xF7, "&divide;"},
    {0xF8, "&oslash;"},
    {0xF9, "&ugrave;"},
    {0xFA, "&uacute;"},
    {0xFB, "&ucirc;"},
    {0xFC, "&uuml;"},
    {0xFD, "&yacute;"},
    {0xFE, "&thorn;"},
    {0xFF, "&yuml;"},
};

// Slot 256 is the en dash, 257 the em dash. Every entity is kept in eight code units,
// so that it is copied whole in one move and the write position advances by its length.
constexpr int kSlots = 258;
// Eight units fit the longest entities, such as "&frac14;" and "&curren;".
constexpr int kWidest = 8;
// Each slot holds the entity's units, zero-padded to eight, and its length; a length of 0 marks a
// character left unencoded.
struct EncodeTable {
    std::array<std::array<char16_t, kWidest>, kSlots> entity{};
    std::array<uint8_t, kSlots> length{};
    EncodeTable() {
        for (const EntityOf& e : kEncoded) {
            // Characters below 256 index themselves, and the en dash and em dash, the only entries
            // above 255, take slots 256 and 257.
            const int slot = e.ch < 256 ? e.ch : (e.ch == 0x2013 ? 256 : 257);
            const std::size_t n = qstrlen(e.entity);
            // An entity longer than eight units would overrun its slot's array.
            Q_ASSERT(n <= kWidest);
            for (std::size_t i = 0; i < n; ++i) entity[slot][i] = static_cast<char16_t>(e.entity[i]);
            length[slot] = static_cast<uint8_t>(n);
        }
    }
};
// Built once, at the first call, and shared by every instance.
const EncodeTable& Encoding() {
    static const EncodeTable table;
    return table;
}

// Maps a character to its table slot, or to -1 for any other character above 255, which is then
// copied unchanged.
inline int SlotOf(char16_t c) {
    if (c < 256) return c;
    if (c == 0x2013) return 256;
    if (c == 0x2014) return 257;
    return -1;
}

// True for an empty text too; only U+0020 counts as blank, not tabs or line ends.
bool BlankOnly(const QString& s) {
    for (QChar c : s) {
        if (c != QLatin1Char(' ')) return false;
    }
    return true;
}

}  // namespace

namespace htmlcall {

QString LibraryPath() { return rt::App().Path + QStringLiteral("/libmossmark.so"); }

std::vector<char> Writable(const QString& text) {
    const QByteArray ansi = rt::ToAnsi(text);
    // One byte more than the encoded text, zero-filled, so the last byte is the NUL; an empty text
    // gives just that NUL.
    std::vector<char> bytes(static_cast<std::size_t>(ansi.size()) + 1, '\0');
    std::memcpy(bytes.data(), ansi.constData(), static_cast<std::size_t>(ansi.size()));
    return bytes;
}

std::vector<char> Buffer(const QString& text, std::size_t bytes) {
    // The text's bytes can be up to three per character, so twice its length in
    // characters is not always room enough for what comes back.
    const std::size_t room = std::max<std::size_t>(2 * static_cast<std::size_t>(text.size()), 3 * bytes);
    // For example, "abc" as 3 bytes gives room max(6, 9) = 9, so ten bytes: nine blanks and the
    // NUL at the end.
    std::vector<char> buffer(room + 1, ' ');
    buffer[room] = '\0';
    return buffer;
}

QString UpToNul(const std::vector<char>& bytes) {
    // qstrnlen stops at the vector's end, so a buffer left without a NUL is read whole rather than
    // past its end.
    return rt::FromAnsi(bytes.data(), static_cast<qsizetype>(qstrnlen(bytes.data(), bytes.size())));
}

}  // namespace htmlcall

// Looks the function up in the library at the program's path on every call.
template <class F>
F cSharedHTML::libraryFunction(const char* name) {
    return mossmark_.Function<F>(htmlcall::LibraryPath(), name);
}

// Instantiations for the library's two shapes of function and its byte functions.
template htmlcall::TextFn cSharedHTML::libraryFunction<htmlcall::TextFn>(const char*);
template htmlcall::BufferFn cSharedHTML::libraryFunction<htmlcall::BufferFn>(const char*);
template htmlcall::ByteFn cSharedHTML::libraryFunction<htmlcall::ByteFn>(const char*);
template htmlcall::TwoByteFn cSharedHTML::libraryFunction<htmlcall::TwoByteFn>(const char*);

// Three trapped steps, each ending the call at its failure: build the input and buffer, run the
// library function, then read the buffer back.
bool cSharedHTML::CallWithBuffer(const char* function, const QString& text, QString& result,
                                 const QString& proc) {
    std::vector<char> ansi, buffer;
    // ansi.size() - 1 is the byte count without the NUL that Writable appends.
    if (!TrapStep(proc, kModule, [&] {
            ansi = htmlcall::Writable(text);
            buffer = htmlcall::Buffer(text, ansi.size() - 1);
        }))
        return false;
    if (!TrapStep(proc, kModule, [&] { libraryFunction<htmlcall::BufferFn>(function)(ansi.data(), buffer.data()); }))
        return false;
    // result is assigned only here, so an earlier failure leaves the caller's string unchanged.
    return TrapStep(proc, kModule, [&] { result = htmlcall::UpToNul(buffer); });
}

// The string is assigned only after the replace returns, so an error leaves WorkingString as it
// was.
void cSharedHTML::ReplaceWith(QString& WorkingString, const QString& LookFor, const QString& Replacement) {
    TrapStep(QStringLiteral("ReplaceWith"), kModule,
             [&] { WorkingString = rt::Replace(WorkingString, LookFor, Replacement, rt::vbTextCompare); });
}

void cSharedHTML::ReplaceWith_NC(QString& WorkingString, const QString& LookFor, const QString& Replacement) {
    TrapStep(QStringLiteral("ReplaceWith_NC"), kModule,
             [&] { WorkingString = rt::Replace(WorkingString, LookFor, Replacement, rt::vbBinaryCompare); });
}

// MatchCase picks exact comparison; false compares ignoring case.
void cSharedHTML::MyReplace(QString& StringToAlter, const QString& LookFor, const QString& ReplaceWith,
                            bool MatchCase) {
    TrapStep(QStringLiteral("MyReplace"), kModule, [&] {
        StringToAlter = rt::Replace(StringToAlter, LookFor, ReplaceWith, MatchCase ? rt::vbBinaryCompare : rt::vbTextCompare);
    });
}

// Passes MatchCase true, so the search is exact.
void cSharedHTML::MyReplaceNoCaps(QString& StringToAlter, const QString& LookFor, const QString& ReplaceWith) {
    MyReplace(StringToAlter, LookFor, ReplaceWith, true);
}

// Drops the first NUL character and everything after it; a text without one is unchanged.
void cSharedHTML::CutOffNull(QString& StringToCut) {
    TrapStep(QStringLiteral("CutOffNull"), kModule, [&] {
        const qsizetype nul = StringToCut.indexOf(QChar(0));
        if (nul >= 0) StringToCut.truncate(nul);
    });
}

QString cSharedHTML::EndParaCRLF() const { return QStringLiteral("\r\n\r\n"); }
QString cSharedHTML::EndParaCR() const { return QStringLiteral("\r\r"); }

// Two passes: the first sums how much the text grows, and the second writes each character or its
// entity.
void cSharedHTML::CharToHtml(QString& StringToStrip) {
    // Empty and all-blank texts are returned unchanged; spaces inside other text still become
    // "&nbsp;".
    if (BlankOnly(StringToStrip)) return;
    TrapStep(QStringLiteral("CharToHtml"), kModule, [&] {
        const EncodeTable& table = Encoding();
        // The source pointer stays valid because StringToStrip is replaced only after the output
        // is complete.
        const char16_t* src = reinterpret_cast<const char16_t*>(StringToStrip.utf16());
        const qsizetype n = StringToStrip.size();
        qsizetype grown = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const int slot = SlotOf(src[i]);
            // For example, "a<b" has one '<' with entity length 4, so grown = 3 and the result
            // "a&lt;b" has 6 units.
            if (slot >= 0 && table.length[slot]) grown += table.length[slot] - 1;
        }
        // When there is nothing to encode, the text keeps its storage and no output is built.
        if (grown == 0) return;
        // Room for one whole eight-unit copy past the end; cut off afterwards.
        QString out(n + grown + kWidest, Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = src[i];
            const int slot = SlotOf(c);
            // Characters without an entry, including those with a slot of length 0 such as the
            // cent sign, are copied as they are.
            const int length = slot >= 0 ? table.length[slot] : 0;
            if (length == 0) {
                *d++ = c;
                continue;
            }
            // Copies all eight units, padding included; the padding is overwritten by the next
            // write or cut off at the end, and the eight extra units of room keep the last copy
            // inside the string.
            std::memcpy(d, table.entity[slot].data(), sizeof(char16_t) * kWidest);
            d += length;
        }
        // For "a<b": 3 + 3 + 8 = 14 units are allocated and cut to 6.
        out.truncate(n + grown);
        StringToStrip = std::move(out);
    });
}

// Blank texts never reach the library.
void cSharedHTML::HtmlToChar(QString& StringToStrip) {
    if (BlankOnly(StringToStrip)) return;
    QString decoded;
    // A failed call leaves the text as it was (the failure is in the log): the blanks of
    // an unused buffer would lose the text.
    if (CallWithBuffer("cHtmlToChar", StringToStrip, decoded, QStringLiteral("HtmlToChar")))
        StringToStrip = std::move(decoded);
}

// Named entities first, then numeric references: a fixed list of common ones, then every remaining
// one by its code.
void cSharedHTML::HTMLConstToChar(QString& StringToStrip) {
    if (BlankOnly(StringToStrip)) return;
    TrapStep("HTMLConstToChar", kModule, [&] {
        // &hellip; and &bull; are matched ignoring case; &prime; and &Prime; differ only in case,
        // so they need exact matches to stay apart.
        MyReplace(StringToStrip, QStringLiteral("&hellip;"), QStringLiteral("..."), false);
        MyReplace(StringToStrip, QStringLiteral("&bull;"), QStringLiteral("\u2022"), false);
        MyReplace(StringToStrip, QStringLiteral("&prime;"), QStringLiteral("'"), true);
        MyReplace(StringToStrip, QStringLiteral("&Prime;"), QStringLiteral("\""), true);
        // With no numeric reference left, the rest of the work is skipped.
        if (!StringToStrip.contains(QStringLiteral("&#"))) return;

        // The typographic quotes, dashes and ellipsis become plain ASCII; the euro sign and bullet
        // become their own characters.
        static const std::pair<const char*, const char16_t*> kKnown[] = {
            {"&#8230;", u"..."}, {"&#8220;", u"\""}, {"&#8221;", u"\""}, {"&#8216;", u"'"},
            {"&#8217;", u"'"},   {"&#8212;", u"-"},  {"&#8211;", u"-"},  {"&#8243;", u"\""},
            {"&#8242;", u"'"},   {"&#8364;", u"\u20AC"}, {"&#8226;", u"\u2022"},
        };
        for (const auto& [ref, ch] : kKnown)
            StringToStrip = rt::Replace(StringToStrip, QString::fromLatin1(ref), QString::fromUtf16(ch));

        // Every other numeric reference, one reference text at a time; each round takes
        // every occurrence of one reference out, so the text shrinks and the rounds end.
        for (;;) {
            // InStr counts from 1 and returns 0 when nothing is found.
            const int start = rt::InStr(StringToStrip, QStringLiteral("&#"));
            if (start == 0) return;
            const int end = rt::InStr(start + 2, StringToStrip, QStringLiteral(";"));
            // A reference without a following ';' ends the loop, leaving it and anything after it
            // in the text.
            if (end == 0) return;
            const QString reference = rt::Mid(StringToStrip, start, end - start + 1);
            // Takes the digits after "&#": for "&#65;", Len is 5 and Mid(reference, 3, 2) gives
            // "65".
            const double value = rt::Val(rt::Mid(reference, 3, rt::Len(reference) - 3));
            // Values above 0 and below 255 become that character code, rounded half to even, so
            // "&#65;" becomes "A"; any other value, including text that reads as 0, removes the
            // reference.
            const QString with = value > 0 && value < 255
                                     ? rt::Chr(static_cast<int>(rt::RoundHalfEven(value)))
                                     : QString();
            // Replaces every copy of this exact reference at once.
            StringToStrip = rt::Replace(StringToStrip, reference, with);
        }
    });
}

// Loads the library by calling one of its functions on a sample, and tells the user when the
// library is missing.
void cSharedHTML::Initialise() {
    if (initialised_) return;
    // Set before the probe, so a failed probe is not retried by this instance.
    initialised_ = true;
    // The probe: a word count of a fixed sample, which needs the library loaded.
    const auto probe = [&] {
        std::vector<char> sample = htmlcall::Writable(QStringLiteral("the quick brown fox"));
        libraryFunction<htmlcall::TextFn>("cWordCount")(sample.data());
    };
    // The handler replaces the default logging: error 48, a missing library, shows the reinstall
    // message instead of writing a log entry.
    TrapStep("Initialise", kModule, probe, [](const rt::Error& err, const QString& proc, const QString& module) {
        if (err.Number == 48) {
            forms::MsgBox(QStringLiteral("This program requires 'libmossmark.so' to operate correctly. Please reinstall from ") +
                              makersettings::MakerHost() + QStringLiteral(" to fix this problem"),
                          forms::vbOKOnly, rt::App().Title);
            return;
        }
        // Any other failure is logged in the usual trapped-step form.
        LogTrapped(err, proc, module);
    });
}
