#include "patrol/relocate_request.h"

#include <mutex>
#include <utility>

#include "patrol/state.h"

namespace corvel::patrol {

void request_relocate(std::string_view reason) {
    std::string text = reason.empty() ? std::string("requested") : std::string(reason);
    auto& s = internal::state();
    std::lock_guard g(s.relocate_mu);
    s.relocate_requested.swap(text);  // the old text is freed after the lock is gone
}

std::string take_relocate_request() {
    std::string taken;
    auto& s = internal::state();
    std::lock_guard g(s.relocate_mu);
    taken.swap(s.relocate_requested);
    return taken;
}

}  // namespace corvel::patrol
