#include "markup/htmlfw.h"

#include "core/modfw.h"
#include "markup/html.h"

namespace {
// Never destroyed by the static teardown: the instances are released at a normal end.
std::unique_ptr<cSharedHTML>& htmlSlot() {
    static auto* slot = new std::unique_ptr<cSharedHTML>();
    return *slot;
}
}  // namespace

cSharedHTML& modFW::HTML() { return modFW::Instance(htmlSlot()); }
