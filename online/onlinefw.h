#pragma once
// The program-wide instances of the online services, created on first use (beside the
// instances of core/modfw.h, which cannot name them: core does not call online).
class cSharedEncrypt;
class cSharedDecrypt;

namespace modFW {
cSharedEncrypt& Encrypt();
cSharedDecrypt& Decrypt();
}  // namespace modFW
