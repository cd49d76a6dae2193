#pragma once
// Pieces of reading numbers out of text, shared by Val and the variant conversions.
#include <QString>
#include <string>

namespace rt::numbertext {

// Copies the ASCII digits at t[i] on to `ascii` and moves i past them; how many there were.
int AppendDigits(const QString& t, qsizetype& i, std::string& ascii);
// The value of a hexadecimal digit (0-9, a-f, A-F), -1 for any other character.
int DigitValue(QChar c);
// An ASCII number text read with "." whatever the user's locale.
double ParseC(const std::string& ascii);

}  // namespace rt::numbertext
