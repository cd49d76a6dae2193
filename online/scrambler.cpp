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

int CodeOf(QChar c) {
    const int code = rt::AnsiCode(c);
    // Without a one-byte code the character cannot be stored; no stand-in ("?") is
    // taken for it, or the password kept would not be the one typed.
    if (code < 0) rt::Raise(5);
    return code;
}

}  // namespace

QString cSharedEncrypt::Encrypt(const QString& StringToEnCrypt) {
    try {
        QString encoded = StringToEnCrypt;
        modFW::HTML().CharToHtml(encoded);
        QString result;
        result.reserve(encoded.size());
        for (QChar c : encoded) {
            const int code = CodeOf(c) + kShift;
            if (code > 255) rt::Raise(5);
            result += rt::AnsiChar(code);
        }
        return result;
    } catch (...) {
        // The entry names the error only, never the text.
        const rt::Error err = AsError(std::current_exception());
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
