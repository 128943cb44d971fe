// The JSON files and answers: the service's answers (and the cache they fall back to), the saved
// session, the learned shop prices, the map tables (index, classes, portals) and the atlas over
// them, the NPC atlas, the spawn store, the staged update's marker, the remembered elite species and
// the declared spawn rectangles. Files are read from a scratch root folder of this process.
#include <cstdlib>
#include <optional>
#include <string>

#include "atlas/atlas.h"
#include "cloud/account.h"
#include "cloud/client.h"
#include "cloud/transport.h"
#include "fuzz_input.h"
#include "navigation/map_index.h"
#include "npc_atlas/npc_atlas.h"
#include "patrol/elite_species.h"
#include "patrol/spawn_zones.h"
#include "patrol/vision_zones.h"
#include "purse/purse.h"
#include "respawn/respawn.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The root folder is fixed at its first use: the scratch folder, with its marker file.
    const auto& root = corvel::fuzz::scratch();
    corvel::fuzz::scratch_file("config.ini", "[bot]\n");
    std::filesystem::create_directories(root / "scripts" / "wall");
    ::setenv("CORVEL_ROOT", root.c_str(), 1);
    corvel::navigation::detail::set_map_data_dir_for_tests(root / "maps");
    std::filesystem::create_directories(root / "maps");
    // The price file has a folder of its own, emptied of its set-aside copies after each input.
    std::filesystem::create_directories(root / "prices");
    corvel::purse::detail::price_file_hook().set([] { return corvel::fuzz::scratch() / "prices" / "shop_prices.json"; });
    return 0;
}

namespace {

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A broken file is set aside beside itself; a folder that kept every copy would make each next
// set-aside look past all the copies before it.
void drop_broken_copies(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".broken") != std::string::npos) std::filesystem::remove(e.path(), ec);
}

void map_table(const char* name, std::string_view bytes) {
    using namespace corvel::navigation;
    write_file(corvel::fuzz::scratch() / "maps" / name, bytes);
    detail::reset_map_tables_for_tests();
    (void)load_map_index();
    (void)map_class(1200);
    (void)map_size_for("1200");
    (void)portals_load();
    (void)map_id_for("Reed Marsh");
    corvel::atlas::detail::reset_for_tests();
    try {
        corvel::atlas::load();
        (void)corvel::atlas::route(1200, 1201);
    } catch (const std::exception&) {  // a broken portals.json: the atlas's own refusal
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    const auto in = fuzz::split(data, size, 12);
    switch (in.selector) {
        case 0:
            try {
                (void)cloud::detail::answer_of(cloud::parse_answer(in.bytes));
            } catch (const cloud::Failure&) {  // no JSON: the answer's own refusal
            }
            break;
        case 1: (void)cloud::detail::answer_of(cloud::detail::fallback_record(std::string(in.bytes))); break;
        case 2: (void)cloud::detail::read_session_file(fuzz::scratch_file("session.json", in.bytes)); break;
        case 3: {
            const std::filesystem::path prices = purse::detail::price_file_hook()();
            write_file(prices, in.bytes);
            purse::reset();
            (void)purse::load_prices();
            drop_broken_copies(prices.parent_path());
            break;
        }
        case 4: map_table("index.json", in.bytes); break;
        case 5: map_table("map_class.json", in.bytes); break;
        case 6: map_table("portals.json", in.bytes); break;
        case 7:
            write_file(npc_atlas::path_for("Brightwater"), in.bytes);
            npc_atlas::detail::reset_for_tests();
            (void)npc_atlas::expected_tile("Brightwater", "grocer");
            drop_broken_copies(npc_atlas::path_for("Brightwater").parent_path());
            break;
        case 8:
            if (auto p = respawn::detail::spawns_path("Reed Marsh")) {
                write_file(*p, in.bytes);
                respawn::detail::reset_for_tests();
                respawn::detail::load_region("Reed Marsh");
                (void)respawn::detail::slots_of(respawn::detail::canon_region("Reed Marsh"));
            }
            break;
        case 9:
            write_file(updater::staging_dir() / updater::PENDING_NAME, in.bytes);
            (void)updater::pending();
            break;
        case 10:
            write_file(navigation::map_data_dir() / "elite_species.json", in.bytes);
            patrol::detail::reset_elite_for_tests();
            (void)patrol::elite_species();
            break;
        case 11:
            write_file(navigation::map_data_dir() / "spawn_zones.json", in.bytes);
            patrol::detail::reset_spawn_zones_for_tests();
            (void)patrol::spawn_zones("101");
            (void)patrol::spawn_zones("Reed Marsh");
            (void)patrol::exclusive_elite_rects("101");
            break;
    }
    return 0;
}
