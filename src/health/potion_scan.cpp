// The bag walk that reads every potion pile (potion_scan.h).
#include "health/potion_scan.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "actions/coordination.h"
#include "actions/bag_tabs.h"
#include "actions/row_walk.h"
#include "actions/fusion.h"
#include "base/console.h"
#include "base/quiet.h"
#include "config/config.h"
#include "health/bag_lap.h"
#include "health/hooks.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "shared_state/errands.h"

namespace corvel::health {

namespace {

BagItemCounts start_values() {
    return {{"hp", 0}, {"mp", 0}, {"pet_hp", 0}, {"pet_mp", 0}, {"rice_roll", -1}, {"repair", -1}, {"plasma", -1}};
}

BagItemCounts unknown_potions() { return {{"hp", -1}, {"mp", -1}, {"pet_hp", -1}, {"pet_mp", -1}}; }

std::string extra_text(long long v) { return v < 0 ? std::string("?") : std::to_string(v); }

// A drink from a pile the walk counted leaves the bag one less than the walk added up.
void follow_drink(BagLap& lap, const BagLine& left, BagItemCounts& record) {
    if (!lap.follow_drink(left)) return;
    const std::string slot = classify_bag_item(left.name);
    if (!slot.empty() && record[slot] > 0) --record[slot];
}

BagItemCounts walk_bag() {
    BagItemCounts record = start_values();
    if (!actions::nav_to_potions_food_hook()(6.0)) {
        console::print("[health] scan_potions: Potion-and-Food nav failed; falling back to All items.");
        if (!actions::nav_to_items_tab_hook()(4.0)) {
            console::print("[health] scan_potions: could not reach items tab at all; cached counts left untouched.");
            return record;
        }
    }
    const bool ignore_banks = config::get_bool("ignore_personal_banks", false);
    const ScanWindow drinks_apart;
    BagLap lap;
    int empty_steps = 0;
    bool wrapped = false;
    // Every line is looked at once, in the order said, whichever key it answers: a pile said late still
    // counts once (read on from the last line, never from the next press), and a drink's count line
    // follows its pile. A line is a row of the walk when it is a bag line.
    const auto take_line = [&](const speech::Utterance& u) {
        if (taken_as_count_line(u.text, u.time)) {  // a drink's count line, not another pile
            if (const auto left = parse_bag_line(u.text)) follow_drink(lap, *left, record);
            return false;
        }
        if (wrapped) return false;  // past the lap; only drinks count
        const auto row = parse_bag_line(u.text);
        if (!row) return false;
        note_pile_heard(classify_potion(row->name), row->count, row->restricted);
        if (lap.ends_lap(*row)) {
            wrapped = true;  // the whole list was walked once
            return true;
        }
        if (row->restricted && ignore_banks) return true;
        if (!lap.first_read(*row)) return true;  // the cursor passing again
        const std::string slot = classify_bag_item(row->name);
        if (slot.empty()) return true;
        long long& v = record[slot];
        if (v < 0) v = 0;
        v += row->count;
        return true;
    };
    actions::RowWalk walk({.key = "down", .is_row = take_line, .reads_on = true});
    for (int step = 0; step < SCAN_MAX_STEPS && !wrapped; ++step) {
        walk.set_sleep(config::get_float("bag_scan_step_sleep", 0.28));
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down || wrapped) break;
        empty_steps = heard.silent() ? empty_steps + 1 : 0;
        if (empty_steps >= SCAN_EMPTY_STEPS) break;  // past the end: Down no longer moves the cursor
    }
    auto& s = detail::state();
    if (!lap.any()) {
        {
            std::lock_guard g(shared_state::info_lock);
            s.hp_potions_available = s.mp_potions_available = -1;
            s.pet_hp_potions_available = s.pet_mp_potions_available = -1;
            s.rice_roll_available = s.repair_available = s.plasma_available = -1;
        }
        console::print("[health] scan_potions: no bag lines parsed \u2014 leaving counts unknown (-1)");
        return start_values();
    }
    {
        std::lock_guard g(shared_state::info_lock);
        s.hp_potions_available = record["hp"];
        s.mp_potions_available = record["mp"];
        s.pet_hp_potions_available = record["pet_hp"];
        s.pet_mp_potions_available = record["pet_mp"];
        // An extra the list never showed keeps what a binding walk published (the repair tool).
        if (record["rice_roll"] >= 0) s.rice_roll_available = record["rice_roll"];
        if (record["repair"] >= 0) s.repair_available = record["repair"];
        if (record["plasma"] >= 0) s.plasma_available = record["plasma"];
    }
    console::print("[health] scan_potions: HP=" + std::to_string(record["hp"]) + ", MP=" + std::to_string(record["mp"]) +
                   ", PetHP=" + std::to_string(record["pet_hp"]) + ", PetMP=" + std::to_string(record["pet_mp"]) +
                   ", RiceRoll=" + extra_text(record["rice_roll"]) + ", Repair=" + extra_text(record["repair"]) +
                   ", Plasma=" + extra_text(record["plasma"]));
    return record;
}

}  // namespace

BagItemCounts scan_potions() {
    const shared_state::ErrandToken errand;  // its keys end at a death or a relaunch, whoever called it
    bool boss_up = false;
    quietly("health", "boss check before the bag scan", [&] {
        boss_up = actions::boss_check_now_hook()();
        if (boss_up)
            logger::log("health", "the tracked BOSS is up \u2014 skipping the bag scan so the script can leave the map");
    });
    if (boss_up) return {};
    bool refused = false;
    quietly("health", "world check before the bag scan", [&] {
        refused = shared_state::is_death_recovering() || actions::refuse_if_no_world_hook()("the bag scan");
    });
    if (refused) return unknown_potions();
    auto pause = shared_state::background_paused();
    return walk_bag();
}

}  // namespace corvel::health
