#pragma once
// How the HTML class hands text to the outside helper library: the library's function
// shapes, where it lives, and its text and buffer conventions (writable NUL-terminated
// byte strings in the platform's 8-bit encoding; a buffer is a string of blanks whose
// length is the room the library may write into).
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace htmlcall {

using TextFn = int32_t (*)(char*);
using BufferFn = int32_t (*)(char*, char*);
using ByteFn = int32_t (*)(char*, uint8_t);
using TwoByteFn = int32_t (*)(char*, uint8_t, uint8_t);

// libmossmark.so in the program folder.
QString LibraryPath();
// A text as the library takes it: its bytes and a NUL, in memory of its own (an empty
// text too, where the library writes its NUL).
std::vector<char> Writable(const QString& text);
// The output buffer for a text of `bytes` bytes: blanks and a NUL, room for twice the
// text's characters and for three times its bytes, whichever is more.
std::vector<char> Buffer(const QString& text, std::size_t bytes);
// What the library left in a byte string, up to its first NUL.
QString UpToNul(const std::vector<char>& bytes);

}  // namespace htmlcall
