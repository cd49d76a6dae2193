#pragma once
// The ANSI code page of this platform: the locale's 8-bit encoding (UTF-8). Bytes that
// do not decode are kept as U+DC80..U+DCFF and written back as the same bytes, so a
// file read and written through the library stays byte-equal.
#include <QByteArray>
#include <QString>
#include <string>

namespace rt {

QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);
QString FromAnsi(const char* data, qsizetype size);
// The same conversion one sequence at a time, without the decoder's fast runs: the
// reference that FromAnsi must equal for every input.
QString FromAnsiByteByByte(const char* data, qsizetype size);

// A path as the operating system takes it: both "\" and "/" separate folders.
std::string NativePath(const QString& path);
// A path's bytes as they are written: a "\" in it is a character of a name (a name that
// came from the file system, such as a listing's entry).
std::string LiteralPath(const QString& path);
QString FromNativePath(const std::string& path);
QString FromNativePath(const char* path);  // a NUL-ended name, as readdir gives it

// Windows-1252 codes for Asc and Chr (0..255). Chr above 255 raises 5.
int AnsiCode(QChar c);            // -1 when the character has no code
QChar AnsiChar(int code);

}  // namespace rt
