#include "online/scrambler.h"

#include "core/modfw.h"
#include "core/trap.h"
#include "markup/html.h"
#include "markup/htmlfw.h"
#include "online/onlinefw.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <cstdint>
#include <exception>

using namespace scrambler;

namespace {

// Positions are counted in 16-bit integers: a longer text overflows (error 6).
constexpr int kLongestText = 32767;

// A character that the shift cannot hold (no one-byte code, or one the shift takes past
// 255: "ß", "ł", "п") is stored as its numeric character reference ("&#223;"), which
// the reader decodes with the named ones; no stand-in ("?") is ever taken for it, or
// the password kept would not be the one typed. Only what no reference can name (a
// lone half of a surrogate pair, a C1 control) cannot be stored.
void AppendStorable(QString& out, const QString& text, qsizetype& i) {
    const QChar c = text[i];
    const int code = rt::AnsiCode(c);
    if (code >= 0 && code + kShift <= 255 && !c.isSurrogate()) {
        out += c;
        return;
    }
    char32_t point = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        point = QChar::surrogateToUcs4(c, text[i + 1]);
        ++i;
    } else if (c.isSurrogate() || (point >= 0x80 && point <= 0x9F)) {
        rt::Raise(5);
    }
    out += QStringLiteral("&#") + QString::number(static_cast<uint>(point)) + u';';
}

}  // namespace

QString cSharedEncrypt::Encrypt(const QString& StringToEnCrypt) {
    try {
        QString named = StringToEnCrypt;
        modFW::HTML().CharToHtml(named);
        QString encoded;
        encoded.reserve(named.size());
        for (qsizetype i = 0; i < named.size(); ++i) AppendStorable(encoded, named, i);
        QString result;
        result.reserve(encoded.size());
        for (QChar c : encoded) result += rt::AnsiChar(rt::AnsiCode(c) + kShift);
        return result;
    } catch (...) {
        // The entry names the error only, never the text.
        const rt::Error err = rt::AsError(std::current_exception());
        LogTrapped(err, QStringLiteral("Encrypt"), QStringLiteral("modEncrypt"));
        throw err;
    }
}

rt::Variant cSharedEncrypt::Obfusicate(const rt::Variant&) { return rt::Variant(); }

QString cSharedDecrypt::Decrypt(const QString& StringToDecrypt) {
    const QString proc = QStringLiteral("Decrypt");
    const QString module = QStringLiteral("modDecrypt");
    QString working;
    TrapStep(proc, module, [&] {
        if (StringToDecrypt.isEmpty()) return;
        if (rt::AnsiCode(StringToDecrypt[0]) > kThreshold) {
            working.reserve(StringToDecrypt.size());
            for (QChar c : StringToDecrypt) {
                const int code = rt::AnsiCode(c);
                working += code > kShift ? rt::AnsiChar(code - kShift) : c;
            }
        } else {
            working = StringToDecrypt;
        }
    });
    const QString unscrambled = working;
    TrapStep(proc, module, [&] { modFW::HTML().HtmlToChar(working); });
    TrapStep(proc, module, [&] {
        if (rt::Trim(working).isEmpty()) working = unscrambled;
    });
    return working;
}

QString cSharedDecrypt::Unobfusicate(const QString& MangledString) {
    const int stride = rt::Asc(MangledString) - kStrideOffset;
    if (MangledString.size() > kLongestText) rt::Raise(6);
    const int length = static_cast<int>(MangledString.size());
    QString picked;
    if (stride < 0) return picked;
    if (stride == 0) rt::Raise(5);
    for (int position = stride; position <= length; position += stride) {
        picked += MangledString[position - 1];
        if (position + stride > kLongestText) rt::Raise(6);  // the 16-bit counter's next step
    }
    return picked;
}

namespace {
std::unique_ptr<cSharedEncrypt> encryptSlot;
std::unique_ptr<cSharedDecrypt> decryptSlot;
}  // namespace

cSharedEncrypt& modFW::Encrypt() { return Instance(encryptSlot); }
cSharedDecrypt& modFW::Decrypt() { return Instance(decryptSlot); }
