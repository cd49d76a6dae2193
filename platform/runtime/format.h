#pragma once
// The run time's Format for numbers: the placeholders "0" (a digit always written) and
// "#" (a digit written only when it counts), one ".", "," between integer placeholders
// for digit groups, "%" (the value times 100), other characters copied ("\x" and
// "quoted text" literally). Only the first ";" section is used. The decimal and group
// marks are the user's locale's. Rounding is half away from zero on the value's 15
// significant digits, so 2.675 with "0.00" gives "2.68".
#include "platform/runtime/variant.h"

#include <QString>

namespace rt {

// An empty pattern writes the general number form (15 significant digits) with the
// locale's decimal mark. Text that is no number comes back unchanged; Null raises 94.
QString Format(const Variant& value, const QString& pattern = {});
QString FormatNumber(double value, const QString& pattern);

}  // namespace rt
