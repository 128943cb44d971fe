// The bag walk that reads every potion pile (potion_scan.h).
#include "health/potion_scan.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "actions/coordination.h"
#include "actions/bag_tabs.h"
#include "actions/fusion.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "config/config.h"
#include "health/bag_lap.h"
#include "health/hooks.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"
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
    double cursor = clock::monotonic();
    bool wrapped = false;
    for (int step = 0; step < SCAN_MAX_STEPS && !wrapped; ++step) {
        keyboard::keypress("down");
        clock::sleep(config::get_float("bag_scan_step_sleep", 0.28));
        shared_state::check_abort();
        const auto lines = speech::utterances_since(cursor);
        cursor = clock::monotonic();
        bool any = false;
        for (const auto& u : lines) {
            if (taken_as_count_line(u.text, u.time)) {  // a drink's count line, not another pile
                if (const auto left = parse_bag_line(u.text)) follow_drink(lap, *left, record);
                continue;
            }
            if (wrapped) continue;  // the rest of this window is past the lap; only its drinks count
            const auto row = parse_bag_line(u.text);
            if (!row) continue;
            any = true;
            note_pile_heard(classify_potion(row->name), row->count, row->restricted);
            if (lap.ends_lap(*row)) {
                wrapped = true;  // the whole list was walked once
                continue;
            }
            if (row->restricted && ignore_banks) continue;
            if (!lap.first_read(*row)) continue;  // the cursor passing again
            const std::string slot = classify_bag_item(row->name);
            if (slot.empty()) continue;
            long long& v = record[slot];
            if (v < 0) v = 0;
            v += row->count;
        }
        if (wrapped) break;
        empty_steps = any ? 0 : empty_steps + 1;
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
