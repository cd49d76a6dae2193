#pragma once
// The program-wide language instance, beside the core's instances in modFW: created at
// first use, released with them.
class cSharedLang;

namespace modFW {
cSharedLang& Lang();
}
