#pragma once
// The proxy password's stored form: a reversible scrambling without a key, so that the
// settings file does not hold the password as plain text. It is not encryption: the
// settings file that holds it stays readable by its owner only.
//
// Scrambling entity-encodes the password (named entities, and numeric references for
// what the shift cannot hold), then shifts every character code (Windows-1252, 0 to 255)
// up by a fixed amount; unscrambling shifts back and decodes the entities. A
// stored value whose first character is a 7-bit one was written by hand and is taken as
// plain text.
#include "platform/runtime/variant.h"

#include <QString>

class cSharedEncrypt {
public:
    // The scrambled form. A character that cannot be shifted (no Windows-1252 code, or a
    // code that the shift would take past 255) goes in as its numeric character
    // reference, which Decrypt decodes; only a lone surrogate or a C1 control, which no
    // reference names, raises 5: the stored password must be the one typed.
    QString Encrypt(const QString& StringToEnCrypt);
    rt::Variant Obfusicate(const rt::Variant& StringtoMangle);
};

class cSharedDecrypt {
public:
    // The plain password of a stored value, scrambled or plain; never fails.
    QString Decrypt(const QString& StringToDecrypt);
    // The characters at positions n, 2n, 3n ... where n is the first character's code
    // less a fixed offset. Raises 5 for an empty text or a stride of 0, 6 past 32767.
    QString Unobfusicate(const QString& MangledString);
};

namespace scrambler {
// Added to every code when scrambling.
constexpr int kShift = 96;
// A stored value counts as scrambled when its first code is above this.
constexpr int kThreshold = 127;
// Taken from the first code to give the picking stride.
constexpr int kStrideOffset = 64;
static_assert(kShift >= 1 && kShift <= 128);
static_assert(kThreshold >= 127 && kThreshold < kShift + 33);
}  // namespace scrambler
