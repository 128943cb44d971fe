#include "patrol/state.h"

#include "base/state_resets.h"
#include "navigation/map_index.h"

namespace corvel::patrol {

// The root is fixed once per process, so this is the same folder every time; asking navigation keeps
// the heat maps beside the wall and spawn files wherever a test puts those.
std::filesystem::path hot_dir() { return navigation::map_data_dir(); }

namespace internal {

State& state() {
    static State& s = *new State;  // never destroyed: daemon threads may still use it at exit
    return s;
}

namespace {
// The hazards, the heat maps with their elite tallies and the hunt ledger are reset where they are kept
// (hazard_zones.cpp, heat_map.cpp, hunt_ledger.cpp); these two are the script's: the elite ground it
// named and a relocation it asked for and no patrol took.
void reset_requests() {
    State& s = state();
    {
        std::lock_guard g(s.elite_mu);
        s.elite_prefer.clear();
    }
    std::string taken;
    std::lock_guard g(s.relocate_mu);
    taken.swap(s.relocate_requested);
}
}  // namespace

CORVEL_STATE_RESETS("patrol", nullptr, reset_requests)

}  // namespace internal
}  // namespace corvel::patrol
