#pragma once
// The program-wide HTML text instance, created on first use (beside the instances of
// core/modfw.h, which cannot name it: core does not call markup).
class cSharedHTML;

namespace modFW {
cSharedHTML& HTML();
}
