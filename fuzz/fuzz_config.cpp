// The settings files (config.ini and a character's profile) and map_sizes.json.
#include "config/config.h"
#include "fuzz_input.h"
#include "navigation/map_index.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvel::navigation::detail::set_map_data_dir_for_tests(corvel::fuzz::scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    const auto in = fuzz::split(data, size, 3);
    switch (in.selector) {
        case 0: (void)config::read_file(fuzz::scratch_file("config.ini", in.bytes)); break;
        case 1: (void)config::parse_hours(in.bytes); break;
        case 2:
            (void)fuzz::scratch_file("map_sizes.json", in.bytes);
            navigation::detail::reset_map_tables_for_tests();
            (void)navigation::map_size_for("1200");
            (void)navigation::map_size_of_id(7);
            break;
    }
    return 0;
}
