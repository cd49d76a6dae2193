/*
 * Lang hands out the language instance kept in this file's slot, through Instance.
 */
#include "markup/langfw.h"

#include "core/modfw.h"
#include "markup/lang.h"

namespace modFW {

namespace {
std::unique_ptr<cSharedLang> langSlot;
}

cSharedLang& Lang() { return Instance(langSlot); }

}  // namespace modFW
