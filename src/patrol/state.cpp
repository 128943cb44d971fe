#include "patrol/state.h"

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

}  // namespace internal
}  // namespace corvel::patrol
