// The learned files written and read back: whatever a file first held, what the system writes of what
// it read must read back as the same thing, and write the same text again (a save that loses or
// changes what was learned shows here). The shop prices, the remembered elite species, a map's kill
// hotspots, its collision map, its learn file, its spawn clock and its NPC atlas.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "navigation/collmap.h"
#include "navigation/map_index.h"
#include "navigation/wall_files.h"
#include "npc_atlas/npc_atlas.h"
#include "patrol/elite_species.h"
#include "patrol/heat_file.h"
#include "purse/purse.h"
#include "respawn/respawn.h"
#include "wall_recorder/wall_recorder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto& root = corvel::fuzz::scratch();
    corvel::fuzz::scratch_file("config.ini", "[bot]\n");
    ::setenv("CORVEL_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root / "maps");
    std::filesystem::create_directories(root / "prices");
    corvel::navigation::detail::set_map_data_dir_for_tests(root / "maps");
    corvel::purse::detail::price_file_hook().set([] { return corvel::fuzz::scratch() / "prices" / "shop_prices.json"; });
    return 0;
}

namespace {

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Only the file itself stays: a broken first text is set aside beside it, once per input.
void keep_only(const std::filesystem::path& file) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path(), ec))
        if (e.path() != file) std::filesystem::remove_all(e.path(), ec);
}

void require(bool held) {
    if (!held) std::abort();
}

corvel::purse::Prices prices_read(const std::filesystem::path& file, std::string_view text) {
    write_file(file, text);
    corvel::purse::reset();
    (void)corvel::purse::load_prices();
    keep_only(file);
    return corvel::purse::detail::prices();
}

std::set<std::string> species_read(const std::filesystem::path& file, std::string_view text) {
    write_file(file, text);
    corvel::patrol::detail::reset_elite_for_tests();
    return corvel::patrol::elite_species();
}

std::string spawns_read(const std::filesystem::path& file, std::string_view text) {
    write_file(file, text);
    corvel::respawn::detail::reset_for_tests();
    const std::string region = corvel::respawn::detail::canon_region("Fuzz Field");
    corvel::respawn::detail::load_region(region);
    keep_only(file);
    return corvel::respawn::detail::encode_spawns(corvel::respawn::detail::slots_of(region));
}

std::string npcs_read(const std::filesystem::path& file, std::string_view text) {
    write_file(file, text);
    corvel::npc_atlas::detail::reset_for_tests();
    const std::string out = corvel::npc_atlas::detail::document_text("Fuzz Field");
    keep_only(file);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    const auto in = fuzz::split(data, size, 7);
    switch (in.selector) {
        case 0: {
            const auto file = purse::detail::price_file_hook()();
            const purse::Prices first = prices_read(file, in.bytes);
            const std::string text = purse::price_file_text(first);
            require(prices_read(file, text) == first);
            require(purse::price_file_text(purse::detail::prices()) == text);
            break;
        }
        case 1: {
            const auto file = navigation::map_data_dir() / "elite_species.json";
            const std::set<std::string> first = species_read(file, in.bytes);
            const std::string text = patrol::elite_file_text(first);
            require(species_read(file, text) == first);
            keep_only(file);
            break;
        }
        case 2: {
            const patrol::HotRead first = patrol::parse_hot_text(in.bytes);
            const std::string text = patrol::hot_text(first.map);
            const patrol::HotRead again = patrol::parse_hot_text(text);
            require(!again.error && again.refused_count == 0);
            require(patrol::hot_text(again.map) == text);
            break;
        }
        case 3: {  // a map's .collmap file
            const std::string text = navigation::collmap_file_text(navigation::parse_collmap_lines(in.bytes));
            require(navigation::collmap_file_text(navigation::parse_collmap_lines(text)) == text);
            break;
        }
        case 4: {  // a map's learn file
            const std::optional<wall_recorder::RegionRecord> first = wall_recorder::detail::decode_learn_file(in.bytes);
            if (!first) break;
            const std::string text = wall_recorder::detail::encode_learn_file("Fuzz Field", *first, 1.0);
            const std::optional<wall_recorder::RegionRecord> again = wall_recorder::detail::decode_learn_file(text);
            // The record, not the text: the learned tiles are sets, written in the order they hold them.
            require(again && *again == *first);
            break;
        }
        case 5: {  // a map's spawn clock
            const auto path = respawn::detail::spawns_path("Fuzz Field");
            require(path.has_value());
            const std::string text = spawns_read(*path, in.bytes);
            require(spawns_read(*path, text) == text);
            break;
        }
        case 6: {  // a map's NPC atlas
            const auto file = npc_atlas::path_for("Fuzz Field");
            const std::string text = npcs_read(file, in.bytes);
            require(npcs_read(file, text) == text);
            break;
        }
    }
    return 0;
}
