// The map files of the map-data folder: wall files, collision maps (the file and the agent's dump),
// learned walls and the heat map.
#include "fuzz_input.h"
#include "navigation/collmap.h"
#include "navigation/wall_files.h"
#include "patrol/heat_file.h"
#include "wall_recorder/wall_recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    const auto in = fuzz::split(data, size, 5);
    switch (in.selector) {
        case 0: (void)navigation::parse_wall_text(in.bytes); break;
        case 1: (void)navigation::parse_collmap_lines(in.bytes); break;
        case 2: (void)navigation::parse_collmap(in.bytes); break;
        case 3: {
            int dropped = 0;
            (void)wall_recorder::detail::decode_learn_file(in.bytes, &dropped);
            break;
        }
        case 4: (void)patrol::parse_hot_text(in.bytes); break;
    }
    return 0;
}
