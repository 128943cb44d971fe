// The forger's enhancement walk and the blacksmith's socket menu.
#include <string>

#include "base/clock.h"
#include "game_strings/game_strings.h"
#include "items/npc_menu.h"
#include "items/trade.h"
#include "shared_state/shared_state.h"
#include "speech/speech.h"

namespace corvel::items {

namespace {

namespace nm = npc_menu;

constexpr double AFTER_RUNE = 0.3, AFTER_FORGING = 1.0;
constexpr const char* BLACKSMITH = "Blacksmith";

std::string forger() { return game_strings::npc_name("forger").value_or("Forger Ganjiang"); }

}  // namespace

namespace unpaused {

bool master_weapons(long long target_level, bool use_boost_rune, bool use_protect_rune) {
    if (!nm::find_npc(forger(), true)) {
        nm::say("Forger Ganjiang not found nearby");
        return false;
    }
    nm::open_plain();
    if (!nm::choose_row("enhance equipment")) {
        nm::say("Could not find enhance equipment option");
        return false;
    }
    nm::open_plain();  // the equipment list
    // Every row is judged afresh each time the walk meets it: an item whose next level still fits
    // is forged again on a later pass.
    long long upgraded = 0;
    nm::RowSteps rows;
    for (int step = 0; step < FORGE_STEPS; ++step) {
        const std::string line = rows.next();
        if (nm::is_worn_equipment(line)) continue;
        const auto item = nm::equipment_row(line);
        if (!item) {
            if (!nm::is_out_of_crystals(line)) continue;
            nm::say("Not enough enhance crystals");
            break;
        }
        if (item->to > target_level) continue;
        // A rune row that is not there fails quietly: the forging is attempted either way.
        if (use_boost_rune) {
            (void)nm::choose_row("Equipment Enhance Boost Rune");
            clock::sleep(AFTER_RUNE);
        }
        if (use_protect_rune) {
            (void)nm::choose_row("Equipment Enhance Protection Rune");
            clock::sleep(AFTER_RUNE);
        }
        if (!nm::choose_row("start forging")) continue;
        clock::sleep(AFTER_FORGING);
        ++upgraded;
    }
    nm::say("Equipment upgrade done. " + std::to_string(upgraded) + " upgrades attempted.");
    nm::press("esc");
    return true;
}

}  // namespace unpaused

bool master_weapons(long long target_level, bool use_boost_rune, bool use_protect_rune) {
    return shared_state::paused_background(unpaused::master_weapons)(target_level, use_boost_rune, use_protect_rune);
}

bool make_socket(const std::string& item_name) {
    if (!nm::find_npc(BLACKSMITH, true)) {
        nm::say("Blacksmith not found nearby (TODO: verify NPC name)");
        return false;
    }
    nm::open_plain();
    if (!nm::choose_row("open socket")) {
        nm::say("Could not find 'open socket' option");
        return false;
    }
    if (item_name.empty()) return true;  // the socket menu stays open for the caller
    nm::RowSteps rows;
    for (int step = 0; step < SOCKET_STEPS; ++step) {
        if (nm::mentions(rows.next(), item_name)) {
            nm::press("enter");
            break;
        }
    }
    return true;
}

}  // namespace corvel::items
