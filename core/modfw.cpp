#include "core/modfw.h"

#include <vector>

namespace modFW {
namespace {
std::vector<std::function<void()>>& releasers() {
    static std::vector<std::function<void()>> list;
    return list;
}
}  // namespace

void detail::Register(std::function<void()> release) { releasers().push_back(std::move(release)); }

void ReleaseAll() {
    // Newest first; a release may create or use another instance, so take them one by one.
    auto& list = releasers();
    while (!list.empty()) {
        auto release = std::move(list.back());
        list.pop_back();
        release();
    }
}

}  // namespace modFW
