#include "patrol/state.h"

#include "root/root.h"

namespace corvel::patrol {

const std::filesystem::path& hot_dir() {
    // Fixed on first use: the root never moves once found, and until a heat map is needed nothing
    // should make the root search run.
    static const auto& dir = *new std::filesystem::path(root::bot_root() / "scripts" / "wall");
    return dir;
}

namespace internal {

State& state() {
    static State& s = *new State;  // never destroyed: daemon threads may still use it at exit
    return s;
}

}  // namespace internal
}  // namespace corvel::patrol
