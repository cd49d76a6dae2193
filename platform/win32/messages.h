#pragma once
// The system's message texts for its error numbers.
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// With FORMAT_MESSAGE_FROM_SYSTEM: the text of the error number, ended by CR LF as the
// system writes it, into a buffer of `size` characters (the NUL included). Returns the
// count of characters written, or 0 (with 317) for a number without text and with 122
// when the text does not fit. Only the numbers the calls of this layer set have texts.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, QString* buffer,
                     DWORD size);

}  // namespace win32
