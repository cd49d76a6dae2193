/*
 * Small helpers for reading number text: collecting ASCII digits, valuing hexadecimal digits, and
 * reading a "."-decimal text regardless of the global locale.
 */
#include "platform/runtime/numbertext.h"

#include <clocale>
#include <cstdlib>

namespace rt::numbertext {

int AppendDigits(const QString& t, qsizetype& i, std::string& ascii) {
    int n = 0;
    for (; i < t.size() && t[i].unicode() >= '0' && t[i].unicode() <= '9'; ++i, ++n) ascii += char(t[i].unicode());
    return n;
}

int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

double ParseC(const std::string& ascii) {
    // Built once on the first call and kept for the process; strtod_l with it ignores whatever
    // locale Qt has set globally.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(ascii.c_str(), nullptr, c);
}

}  // namespace rt::numbertext
